/*
 * Shows a short text in a popup that takes neither activation nor focus. CreateRectToast builds
 * the hidden window, the caller may then adjust the public placement fields, and Show places it,
 * makes it visible and starts the closing timer. The size comes from the measured text, and the
 * position from the alignment flags applied to the screen, the parent's rectangle or a reference
 * rectangle. A registry keyed by the parent's manager links the toasts: Show replaces the entry,
 * the destructor removes it and CurrentFor reads it.
 */
#include "apps/docviewer/window/RectToastWnd.h"

#include <map>

#include "platform/gdi/Gdi.h"
#include "platform/window/Monitors.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowPainting.h"
#include "ui/toolkit/controls/LabelUI.h"
#include "ui/toolkit/core/DPI.h"

namespace pagrin {

namespace win = platform::window;
namespace gdi = platform::gdi;

namespace {

// Measures as an edit control would: a last partly visible character counts.
constexpr uint32_t kDtEditControl = 0x2000;

// Only the UI thread touches it.
std::map<UiLib::CWindowManagerUI*, RectToastWnd*>& toastRegistry() {
  static std::map<UiLib::CWindowManagerUI*, RectToastWnd*> registry;
  return registry;
}

// Folds only A to Z, so "Timer" equals "timer", while letters outside ASCII must match exactly.
bool sameName(const UiLib::CUIString& a, const char16_t* b) {
  std::u16string left(a.GetData());
  std::u16string right(b);
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    if (lower(left[i]) != lower(right[i])) return false;
  }
  return true;
}

}  // namespace

RectToastWnd::RectToastWnd(const std::u16string& text, UiLib::CWindowManagerUI* parentManager)
    : AttachParentWndBase(parentManager), text_(text) {}

RectToastWnd::~RectToastWnd() {
  auto& registry = toastRegistry();
  const auto found = registry.find(GetParentManager());
  // A replaced toast may be destroyed after its successor has registered under the same parent, so
  // the entry goes only if it still points to this object.
  if (found != registry.end() && found->second == this) registry.erase(found);
}

RectToastWnd* RectToastWnd::CurrentFor(UiLib::CWindowManagerUI* parentManager) {
  const auto found = toastRegistry().find(parentManager);
  return found == toastRegistry().end() ? nullptr : found->second;
}

// Adds to the caller's flags instead of replacing them, so repositioning neither restacks nor
// activates the toast.
void RectToastWnd::AdjustWindowPosFlags(UiLib::UINT* flags) { *flags |= win::SWP_NOZORDER | win::SWP_NOACTIVATE; }

UiLib::LRESULT RectToastWnd::HandleMessage(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam) {
  // A click on the toast would otherwise activate it and take the keyboard from the document
  // window.
  if (message == win::WM_MOUSEACTIVATE) return win::MA_NOACTIVATE;
  return AttachParentWndBase::HandleMessage(message, wParam, lParam);
}

void RectToastWnd::Notify(UiLib::TNotifyRecordUI& notification) {
  if (notification.type == u"windowinit") {
    // Controls can be looked up only once the skin is loaded; until then the pointers stay null,
    // and SetIcon and CalcRectFromParent check for that.
    content_ = manager_.FindControlByName(u"content");
    if (content_) content_->SetText(text_.c_str());
    iconLayout_ = manager_.FindControlByName(u"iconLayout");
    icon_ = manager_.FindControlByName(u"icon");
    loadingLayout_ = manager_.FindControlByName(u"loadingLayout");
    if (iconLayout_) iconLayout_->SetVisible(false);
    if (loadingLayout_) loadingLayout_->SetVisible(false);
  } else if (!sameName(notification.type, u"click") && sameName(notification.type, u"timer") &&
             notification.wParam == kCloseTimerId) {
    // The timer repeats until it is killed, so it is stopped before closing.
    manager_.KillTimer(manager_.GetRoot(), kCloseTimerId);
    Close(1);
  }
  AttachParentWndBase::Notify(notification);
}

RectToastWnd* RectToastWnd::SetIcon(const char16_t* image, int width, int height) {
  if (!icon_ || !iconLayout_) return this;
  icon_->SetBkImage(image);
  icon_->SetFixedWidth(width);
  icon_->SetFixedHeight(height);
  // Equal padding above and below centres the icon: a layout height of 40 and an icon height of 24
  // give 8 on each side.
  const int c = (iconLayout_->GetFixedHeight() - icon_->GetFixedHeight()) / 2;
  icon_->SetPadding(0, c, 0, c);
  icon_->SetVisible(true);
  iconLayout_->SetVisible(true);
  return this;
}

int RectToastWnd::measureTextWidth() {
  gdi::HDC dc = manager_.GetPaintDC();
  if (!dc) return 0;
  gdi::HGDIOBJ old = nullptr;
  // The label's own font must be selected before measuring, or the width would be that of whatever
  // font the context holds.
  if (auto* label = static_cast<UiLib::CLabelUI*>(content_->GetInterface(u"Label")))
    if (gdi::HFONT font = manager_.GetFont(label->GetFont())) old = gdi::SelectObject(dc, font);
  const UiLib::CUIString text = content_->GetText();
  win::RECT rect{};
  // DT_CALCRECT only computes the rectangle and draws nothing; DT_NOPREFIX makes an ampersand
  // count as a character.
  gdi::DrawTextW(dc, text.GetData(), -1, &rect,
                 gdi::DT_SINGLELINE | gdi::DT_CALCRECT | gdi::DT_NOPREFIX | kDtEditControl);
  // The context belongs to the manager, so its previous font is put back.
  if (old) gdi::SelectObject(dc, old);
  return rect.right - rect.left;
}

bool RectToastWnd::CalcRectFromParent(int left, int top, int right, int bottom, int* x, int* y, int* width,
                                      int* height) {
  if (!content_) return false;
  const UiLib::CDPI& dpi = UiLib::CDPI::GetInstance();
  // Unscaled, a text 100 wide gives 106, while one 50 wide gives 56 and is raised to the minimum
  // of 84.
  int w = std::max(dpi.ScaleX(kBaseSize), measureTextWidth() + dpi.ScaleX(kTextMargin));
  int h = dpi.ScaleY(kBaseSize);
  if (fixedWidth > 0) w = fixedWidth;
  if (fixedHeight > 0) h = fixedHeight;
  if (!relativeToParent) {
    left = top = 0;
    right = win::GetSystemMetrics(win::SM_CXSCREEN);
    bottom = win::GetSystemMetrics(win::SM_CYSCREEN);
  }
  // An all-zero rectangle means unset; any other replaces both the parent's and the screen's
  // bounds.
  if (referenceRect.left || referenceRect.top || referenceRect.right || referenceRect.bottom) {
    left = referenceRect.left;
    top = referenceRect.top;
    right = referenceRect.right;
    bottom = referenceRect.bottom;
  }
  int px = *x, py = *y;
  // The flags are tested in order: keep, right, centre, and left when none is set. Centring a
  // width of 106 on a screen 1920 wide gives (1920 - 106) / 2 = 907.
  if (!(alignFlags & kKeepLeft)) {
    if (alignFlags & kAlignRight)
      px = right - w;
    else if (alignFlags & kCentreHorizontally)
      px = left + (right - w - left) / 2;
    else
      px = left;
  }
  if (!(alignFlags & kKeepTop)) {
    if (alignFlags & kAlignBottom)
      py = bottom - h;
    else if (alignFlags & kCentreVertically)
      py = top + (bottom - h - top) / 2;
    else
      py = top;
  }
  *x = px + xOffset;
  *y = py + yOffset;
  *width = w;
  *height = h;
  return true;
}

void RectToastWnd::Show() {
  auto& registry = toastRegistry();
  if (auto found = registry.find(GetParentManager()); found != registry.end() && found->second != this)
    found->second->Close(1);
  // Registered only after the old toast was told to close, so its cleanup cannot remove the new
  // entry.
  registry[GetParentManager()] = this;
  UpdateFromParent();
  // The window was created with zero size and this call neither moves nor resizes it, so the
  // placement has to come first.
  win::SetWindowPos(window_, 0, 0, 0, 0, 0,
                    win::SWP_NOOWNERZORDER | win::SWP_SHOWWINDOW | win::SWP_NOACTIVATE | win::SWP_NOZORDER |
                        win::SWP_NOMOVE | win::SWP_NOSIZE);
  // With a duration of zero or less no timer starts, and the toast stays until something else
  // closes it.
  if (durationMs > 0) manager_.SetTimer(manager_.GetRoot(), kCloseTimerId, static_cast<UiLib::UINT>(durationMs));
  if (GetParentWindow()) win::SetFocus(GetParentWindow());
  win::InvalidateRect(window_, nullptr, false);
}

RectToastWnd* CreateRectToast(const std::u16string& text, UiLib::CWindowManagerUI* parentManager) {
  auto* toast = new RectToastWnd(text, parentManager);
  toast->GetManager().SetLayered();
  toast->GetManager().SetActivateOnClick(false);
  toast->GetManager().SetActivateOwnerOnClose(false);
  toast->Create(toast->GetParentWindow(), u"", win::WS_POPUP,
                win::WS_EX_NOACTIVATE | win::WS_EX_LAYERED | win::WS_EX_TOOLWINDOW, 0, 0, 0, 0);
  // Qualified because the toast's own SetIcon, which sets the picture beside the text, hides the
  // base class's name.
  toast->CWindowWnd::SetIcon(RectToastWnd::kIconResource);
  toast->alignFlags = RectToastWnd::kCentreHorizontally | RectToastWnd::kCentreVertically;
  toast->relativeToParent = false;
  return toast;
}

}  // namespace pagrin
