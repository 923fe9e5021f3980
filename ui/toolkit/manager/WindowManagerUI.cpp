/*
 * Keeps the state that ties one native window to its control tree, from construction to teardown.
 * Init supplies the window and its DC, AttachRoot then installs a tree, and BindControls hands
 * each control the manager and enters its name in the lookup map. A control on its way out passes
 * through ReleaseControl, which clears the pointers, timers and name held for it, while deletion
 * that must wait goes through the delayed cleanup list and a posted message. Notifications flow
 * from the sender's own handlers to container routes and then to the window's general receivers.
 * Filters, translators and receivers are kept as plain pointers and are not deleted here, so their
 * owners must remove them in time.
 */
#include "ui/toolkit/manager/WindowManagerUI.h"

#include <utility>

#include "platform/module/Module.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowGeometry.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/ResourceModule.h"
#include "ui/toolkit/manager/AxTreeHooks.h"
#include "ui/toolkit/manager/ManagerGlobals.h"
#include "ui/toolkit/theme/UITheme.h"

namespace UiLib {
namespace {

namespace gdi = platform::gdi;
namespace win = platform::window;

CControlUI* bindName(CControlUI* control, void* data) {
  auto* names = static_cast<CUIStringPtrMap*>(data);
  const CUIString name = control->GetName();
  // Unnamed controls are skipped, as FindControlByName could not tell them apart.
  if (!name.IsEmpty()) names->Set(name, control);
  return nullptr;  // walk on through the whole tree
}

CControlUI* controlAtPoint(CControlUI* control, void* data) {
  const POINT& p = *static_cast<const POINT*>(data);
  const CUIRect& r = control->GetPos();
  // The right and bottom edges are outside, so two controls that touch never both claim a point:
  // with left 0 and right 10, x = 9 hits and x = 10 does not.
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom ? control : nullptr;
}

// The stock GUI font, as the window's default font when the theme has none.
TFontRecordUI stockDefaultFont() {
  TFontRecordUI font;
  gdi::LOGFONTW lf{};
  gdi::GetObjectW(gdi::GetStockObject(gdi::DEFAULT_GUI_FONT), sizeof lf, &lf);
  font.faceName = lf.lfFaceName;
  // The stock height is taken as a negative character height, so -11 becomes size 11;
  // CreateFontRecord negates it again.
  font.size = -lf.lfHeight;
  font.bold = lf.lfWeight >= 700;
  font.underline = lf.lfUnderline != 0;
  font.italic = lf.lfItalic != 0;
  return font;
}

}  // namespace

// Describes the default font without creating it; GetDefaultFontRecord makes the handle on first
// use. A theme's default font replaces the stock description as a whole.
CWindowManagerUI::CWindowManagerUI() {
  defaultFont_ = stockDefaultFont();
  // The current theme's default font, scaled to the screen, when it has one.
  if (CUITheme* theme = CUITheme::GetCurrent()) {
    if (const std::shared_ptr<CThemeFont> font = theme->GetDefaultFont()) {
      defaultFont_.faceName = font->faceName;
      defaultFont_.size = CDPI::GetInstance().ScaleY(font->size);
      defaultFont_.bold = font->bold;
      defaultFont_.underline = font->underline;
      defaultFont_.italic = font->italic;
    }
  }
  // The first manager makes what every manager shares.
  if (!ManagerGlobals::updateRectPen) {
    ManagerGlobals::updateRectPen = gdi::CreatePen(gdi::PS_SOLID, 1, gdi::RGB(220, 0, 0));
    win::InitCommonControls();
    msimg32_ = platform::module::LoadLibrary("msimg32.dll");
  }
  windowTheme_ = std::make_unique<CUITheme>(CUITheme::GetCurrentTheme());
}

// The order matters: controls go first, while the fonts, images, timers and paint DC they may
// refer to still exist. The DC is released near the end, after the fonts that were measured with
// it.
CWindowManagerUI::~CWindowManagerUI() {
  windowTheme_.reset();
  paintLayer_.reset();
  // Controls still waiting for the cleanup message are deleted here, since no later message will
  // be handled by this manager.
  for (int i = 0; i < delayedCleanup_.GetSize(); ++i) delete static_cast<CControlUI*>(delayedCleanup_[i]);
  delayedCleanup_.Empty();
  names_.Resize(CUIStringPtrMap::kDefaultBuckets);
  delete root_;
  root_ = nullptr;
  // The member is cleared before the client is destroyed, so a call back into the manager no
  // longer finds it.
  if (accessibilityClient_) IAxTree::Installed()->DestroyClient(std::exchange(accessibilityClient_, nullptr));
  if (defaultFont_.font) gdi::DeleteObject(defaultFont_.font);
  RemoveAllFonts();
  RemoveAllImages();
  RemoveAllClassDefaults();
  RemoveAllOptionGroups();
  KillAllTimers();
  if (toolTipWindow_) win::DestroyWindow(toolTipWindow_);
  deleteSurfaces();
  if (paintDc_) gdi::ReleaseDC(window_, paintDc_);
  if (msimg32_) platform::module::FreeLibrary(static_cast<platform::module::ModuleHandle>(msimg32_));
}

// Must run before anything that needs the window or its DC, such as timers, posted cleanup or font
// measuring.
void CWindowManagerUI::Init(HWND window) {
  window_ = window;
  paintDc_ = gdi::GetDC(window);
  using RegisterTouch = bool (*)(HWND, UINT);
  // RegisterTouchWindow is looked up at run time because it is absent from older Windows versions;
  // there the window simply gets no touch registration.
  if (auto registerTouch = reinterpret_cast<RegisterTouch>(ManagerGlobals::user32Export("RegisterTouchWindow")))
    registerTouch(window, 0);
}

// Replaces the tree and takes ownership of the new root; null just detaches the old one. The root
// already attached must not be passed again, because it would be queued for deletion while still
// in use.
bool CWindowManagerUI::AttachRoot(CControlUI* root) {
  // Focus is taken away while the old tree is still intact, so the control losing it still exists.
  SetFocus(nullptr, false);
  key_ = hover_ = click_ = nullptr;
  if (root_) {
    // The post-paint entries may point into the old tree and must not outlive it.
    postPaint_.Empty();
    // The call may come from an event handler of a control in the old tree, so that tree is
    // deleted later, not under the running handler.
    AddDelayedCleanup(root_);
  }
  root_ = root;
  layoutOutdated_ = true;
  focusMovePending_ = true;
  if (root_) {
    root_->ReleaseAxControl();
    BindControls(root_);
  }
  return true;
}

// Also serves for a subtree added later. Without an explicit parent the control keeps the one it
// has, and the walk then registers the names below it as well.
void CWindowManagerUI::BindControls(CControlUI* control, CControlUI* parent) {
  if (!control) return;
  if (!parent) parent = control->GetParent();
  control->SetManager(this, parent, true);
  control->FindControl(&bindName, &names_, kFindAll);
}

// Must be called before a control is deleted: it removes the raw pointers the manager holds to it
// for input, its timers and its name. Option groups, post-paint entries and container routes are
// not touched and need their own removal calls.
void CWindowManagerUI::ReleaseControl(CControlUI* control) {
  if (key_ == control) key_ = nullptr;
  if (hover_ == control) hover_ = nullptr;
  if (focus_ == control) focus_ = nullptr;
  // The touch slot too: the next touch frame must not reach a deleted control.
  if (touch_ == control) {
    touch_ = nullptr;
    touchIdCount_ = 0;
  }
  if (click_ == control) {
    click_ = nullptr;
    ReleaseCapture();
  }
  KillTimersOf(control);
  const CUIString name = control->GetName();
  // The name is removed just when it still leads to this control; another control may have taken
  // the same name since, and must stay findable.
  if (!name.IsEmpty() && names_.Find(name, false) == control) names_.Remove(name);
}

// Takes ownership of the control and cuts it from its parent. Deletion waits for the posted
// message, or for the destructor if that comes first.
void CWindowManagerUI::AddDelayedCleanup(CControlUI* control) {
  control->SetManager(this, nullptr, false);
  delayedCleanup_.Add(control);
  win::PostMessageW(window_, kCleanupMessage, 0, 0);
}

CControlUI* CWindowManagerUI::FindControlByName(const char16_t* name) {
  return static_cast<CControlUI*>(names_.Find(name));
}

CControlUI* CWindowManagerUI::FindControlAt(POINT point) const {
  if (!root_) return nullptr;
  return root_->FindControl(&controlAtPoint, &point, kFindVisible | kFindHitTest | kFindTopFirst);
}

void CWindowManagerUI::SendNotify(CControlUI* sender, const char16_t* type, WPARAM wParam, LPARAM lParam) {
  TNotifyRecordUI notification;
  notification.type = type;
  notification.sender = sender;
  notification.wParam = wParam;
  notification.lParam = lParam;
  DispatchNotify(notification);
}

// The mouse point, time and, if enabled, virtual window are filled in here and overwrite what the
// caller set. The sender is read again after its own handlers have run, so a handler that discards
// it should use AddDelayedCleanup rather than delete it.
void CWindowManagerUI::DispatchNotify(TNotifyRecordUI& notification) {
  notification.mousePoint = lastMousePoint_;
  notification.timestamp = win::GetTickCount();
  CControlUI* sender = notification.sender;
  if (useVirtualWindow_) notification.virtualWindow = sender ? sender->GetVirtualWindow() : CUIString();
  if (sender && sender->NotifyHandlers) sender->NotifyHandlers.Invoke(&notification);
  const bool focusChange = notification.type == u"setfocus" || notification.type == u"killfocus";
  // A copy: a receiver may change the routes while it is told.
  const std::map<CControlUI*, INotifyUI*> routes = containerRoutes_;
  // A route hears about senders inside its container, but focus changes go to every route, even
  // when the sender lies elsewhere or is null.
  for (const auto& [container, receiver] : routes)
    if (focusChange || (sender && sender->IsDescendantOf(container, false))) receiver->Notify(notification);
  for (int i = 0; i < notifiers_.GetSize(); ++i) static_cast<INotifyUI*>(notifiers_[i])->Notify(notification);
}

bool CWindowManagerUI::AddNotifier(INotifyUI* receiver) { return notifiers_.Add(receiver); }

bool CWindowManagerUI::RemoveNotifier(INotifyUI* receiver) {
  const int index = notifiers_.Find(receiver);
  return index >= 0 && notifiers_.Remove(index);
}

// A container has one receiver: a second call for the same container replaces the first.
void CWindowManagerUI::AddContainerNotifier(CControlUI* container, INotifyUI* receiver) {
  containerRoutes_[container] = receiver;
}

void CWindowManagerUI::RemoveContainerNotifier(CControlUI* container) { containerRoutes_.erase(container); }

bool CWindowManagerUI::AddControlMessageFilter(IMessageFilterUI* filter) { return controlFilters_.Add(filter); }

bool CWindowManagerUI::RemoveControlMessageFilter(IMessageFilterUI* filter) {
  const int index = controlFilters_.Find(filter);
  return index >= 0 && controlFilters_.Remove(index);
}

bool CWindowManagerUI::AddWindowMessageFilter(IMessageFilterUI* filter) { return windowFilters_.Add(filter); }

bool CWindowManagerUI::RemoveWindowMessageFilter(IMessageFilterUI* filter) {
  const int index = windowFilters_.Find(filter);
  return index >= 0 && windowFilters_.Remove(index);
}

bool CWindowManagerUI::AddTranslateAccelerator(ITranslateAccelerator* translator) {
  return translators_.Add(translator);
}

bool CWindowManagerUI::RemoveTranslateAccelerator(ITranslateAccelerator* translator) {
  const int index = translators_.Find(translator);
  return index >= 0 && translators_.Remove(index);
}

bool CWindowManagerUI::TranslateAccelerator(MSG* message) {
  // A zero result means the message was consumed, like S_OK in COM. The first translator to return
  // it ends the search, so the order of registration is the priority.
  for (int i = 0; i < translators_.GetSize(); ++i)
    if (static_cast<ITranslateAccelerator*>(translators_[i])->TranslateAccelerator(message) == 0) return true;
  return false;
}

bool CWindowManagerUI::AddPostPaint(CControlUI* control) { return postPaint_.Add(control); }

bool CWindowManagerUI::RemovePostPaint(CControlUI* control) {
  const int index = postPaint_.Find(control);
  return index >= 0 && postPaint_.Remove(index);
}

// The first member creates the group's array. Adding a control that is already in the group
// returns false and changes nothing.
bool CWindowManagerUI::AddOptionGroup(const char16_t* group, CControlUI* control) {
  auto* members = static_cast<CUIPtrArray*>(optionGroups_.Find(group));
  if (members) {
    if (members->Find(control) >= 0) return false;
    return members->Add(control);
  }
  members = new CUIPtrArray(6);
  members->Add(control);
  if (!optionGroups_.Insert(group, members)) {
    delete members;
    return false;
  }
  return true;
}

CUIPtrArray* CWindowManagerUI::GetOptionGroup(const char16_t* group) {
  return static_cast<CUIPtrArray*>(optionGroups_.Find(group));
}

void CWindowManagerUI::RemoveOptionGroup(const char16_t* group, CControlUI* control) {
  auto* members = static_cast<CUIPtrArray*>(optionGroups_.Find(group));
  if (!members) return;
  const int index = members->Find(control);
  if (index >= 0) members->Remove(index);
  // An empty group is dropped at once, so an array from GetOptionGroup must not be kept across
  // removals; afterwards that name yields null until a member is added again.
  if (members->IsEmpty()) {
    delete members;
    optionGroups_.Remove(group);
  }
}

void CWindowManagerUI::RemoveAllOptionGroups() {
  // The arrays are deleted while their keys stay in the map, which keeps position i steady during
  // the walk; the map is emptied in one go afterwards.
  for (int i = 0; const char16_t* key = optionGroups_.GetAt(i); ++i)
    delete static_cast<CUIPtrArray*>(optionGroups_.Find(key, false));
  optionGroups_.Resize(CUIStringPtrMap::kDefaultBuckets);
}

bool CWindowManagerUI::SetControlKey(int id, void* owner) { return accessibilityRegistry_.emplace(id, owner).second; }

bool CWindowManagerUI::RemoveControlKey(int id) { return accessibilityRegistry_.erase(id) > 0; }

AxNode* CWindowManagerUI::GetAccessibleClient() {
  IAxTree* tree = IAxTree::Installed();
  if (!tree) return nullptr;
  if (!accessibilityClient_) accessibilityClient_ = tree->CreateClient(this);
  accessibilityInUse_ = true;
  return tree->RootNodeOf(accessibilityClient_);
}

void* CWindowManagerUI::FindControlKey(int id) const {
  auto it = accessibilityRegistry_.find(id);
  return it == accessibilityRegistry_.end() ? nullptr : it->second;
}

bool CWindowManagerUI::AddLayeredChild(CControlUI* control) { return extraControls_.Add(control); }

bool CWindowManagerUI::RemoveLayeredChild(CControlUI* control) {
  const int index = extraControls_.Find(control);
  return index >= 0 && extraControls_.Remove(index);
}

// Refuses a parent whose chain already leads back here: if A has parent B, giving B the parent A
// returns false. The resource lookups climb until they meet a null parent and would never end in a
// ring. Null detaches, and the parent is not owned, so it must outlive this link.
bool CWindowManagerUI::SetParentResource(CWindowManagerUI* parent) {
  for (CWindowManagerUI* p = parent; p; p = p->GetParentResource())
    if (p == this) return false;
  parentResource_ = parent;
  return true;
}

// The size is always remembered, but the window is resized just while it has no root and both
// values are non-zero.
void CWindowManagerUI::SetInitSize(int cx, int cy) {
  initSize_ = CUISize(cx, cy);
  if (!root_ && window_ && cx != 0 && cy != 0)
    win::SetWindowPos(window_, 0, 0, 0, cx, cy, win::SWP_NOZORDER | win::SWP_NOMOVE | win::SWP_NOACTIVATE);
}

// Finds killed records too, so callers must check the flag. The control is part of the key, which
// lets two controls use the same timer id.
TTimerRecordUI* CWindowManagerUI::findTimer(CControlUI* control, UINT_PTR id) {
  for (int i = 0; i < timers_.GetSize(); ++i) {
    auto* t = static_cast<TTimerRecordUI*>(timers_[i]);
    if (t->control == control && t->window == window_ && t->id == id) return t;
  }
  return nullptr;
}

bool CWindowManagerUI::SetTimer(CControlUI* control, UINT_PTR id, UINT elapse) {
  if (TTimerRecordUI* t = findTimer(control, id)) {
    // A running timer is left alone, with its old interval: to change it, kill it and set it
    // again. A killed one is revived in its existing record with the new interval.
    if (!t->killed) return false;
    if (!win::SetTimer(window_, t->nativeId, elapse, nullptr)) return false;
    t->killed = false;
    return true;
  }
  timerCounter_ = (timerCounter_ + 1) % 255;
  if (!win::SetTimer(window_, timerCounter_, elapse, nullptr)) return false;
  auto* record = new TTimerRecordUI{control, id, window_, timerCounter_, false};
  if (!timers_.Add(record)) {
    delete record;
    return false;
  }
  return true;
}

// Stops the native timer but keeps the record, so a second call returns false. The record itself
// is freed by KillTimersOf or KillAllTimers.
bool CWindowManagerUI::KillTimer(CControlUI* control, UINT_PTR id) {
  TTimerRecordUI* t = findTimer(control, id);
  if (!t || t->killed) return false;
  if (win::IsWindow(window_)) win::KillTimer(t->window, t->nativeId);
  t->killed = true;
  return true;
}

void CWindowManagerUI::KillTimersOf(CControlUI* control) {
  // Walks backwards because each removal shifts the later entries down; going forwards would skip
  // the one after a removed timer.
  for (int i = timers_.GetSize() - 1; i >= 0; --i) {
    auto* t = static_cast<TTimerRecordUI*>(timers_[i]);
    if (t->control != control) continue;
    if (!t->killed) win::KillTimer(t->window, t->nativeId);
    delete t;
    timers_.Remove(i);
  }
}

// Frees every record, killed or not. During teardown the window may already be gone, so the native
// timers are stopped just while it exists.
void CWindowManagerUI::KillAllTimers() {
  for (int i = 0; i < timers_.GetSize(); ++i) {
    auto* t = static_cast<TTimerRecordUI*>(timers_[i]);
    if (!t->killed && win::IsWindow(window_)) win::KillTimer(t->window, t->nativeId);
    delete t;
  }
  timers_.Empty();
}

HINSTANCE CWindowManagerUI::GetResourceInstance() { return UiLib::GetResourceInstance(); }

void CWindowManagerUI::SetResourceInstance(HINSTANCE instance) { UiLib::SetResourceInstance(instance); }

}  // namespace UiLib
