/*
 * Holds the state and default behaviour shared by controls: parent links, sizes, visibility,
 * focus, styles, events and the accessibility owner. Changes of looks end in Invalidate, while
 * changes of size go through layOut or RequestParentLayout, which mark a control with NeedUpdate
 * and wake the manager. Layout comes back through SetPos, which fixes the item_ rectangle that
 * painting and hit tests use. SetManager supplies the manager and parent and may start Init. Until
 * then values are stored, but no window area is invalidated, no notification sent and no
 * accessibility owner made.
 */
#include "ui/toolkit/manager/ControlUI.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/gdiplus/Bitmap.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/AxTreeHooks.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/theme/UITheme.h"

namespace UiLib {
namespace {

// The accessibility events a control raises (their meaning is the
// accessibility tree's).
constexpr int kAxEventHidden = 8;
constexpr int kAxEventShown = 26;
constexpr int kAxEventNameChanged = 28;
constexpr int kAxEventValueChanged = 31;

// Applies a named style of the current theme; false when there is none.
bool applyThemeStyle(const char16_t* name, IStyleTarget* target) {
  CUITheme* theme = CUITheme::GetCurrentTheme();
  return theme && theme->ApplyStyle(name, target);
}

}  // namespace

CControlUI::CControlUI() = default;

void CControlUI::ApplyStyleAttribute(const char16_t* name, const char16_t* value) { SetAttribute(name, value); }

CControlUI::~CControlUI() {
  // Comes first because it needs manager_ to drop the control's key.
  if (axControl_) ReleaseAxControl();
  if (snapshotDc_) {
    // The original bitmap goes back into the DC, since a bitmap that is still selected cannot be
    // deleted.
    platform::gdi::SelectObject(snapshotDc_, snapshotReplaced_);
    platform::gdi::DeleteDC(snapshotDc_);
  }
  if (snapshotBitmap_) platform::gdi::DeleteObject(snapshotBitmap_);
  delete static_cast<platform::gdiplus::Bitmap*>(snapshotGdiplus_);
  // Derived parts of the object are already destroyed when these handlers run, so they may use the
  // pointer only as a plain CControlUI.
  if (DestroyHandlers) DestroyHandlers.Invoke(this);
  if (manager_) manager_->ReleaseControl(this);
}

CUIString CControlUI::GetName() const { return name_; }

void CControlUI::SetName(const char16_t* name) { name_ = name; }

const char16_t* CControlUI::GetClass() const { return u"ControlUI"; }

void* CControlUI::GetInterface(const char16_t* name) {
  // The result is a CControlUI pointer turned into void*, so the caller must cast it back to
  // exactly that type.
  return SameText(name, u"Control") ? static_cast<void*>(this) : nullptr;
}

// The search begins with the control itself, so the nearest match wins.
void* CControlUI::GetInterfaceInAncestors(const char16_t* name) {
  for (CControlUI* c = this; c; c = c->GetParent())
    if (void* found = c->GetInterface(name)) return found;
  return nullptr;
}

uint32_t CControlUI::GetControlFlags() const { return 0; }

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

CWindowManagerUI* CControlUI::GetManager() const { return manager_; }

void CControlUI::SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init) {
  manager_ = manager;
  parent_ = parent;
  // A control without a parent is attached but not initialised, even when init is set.
  if (init && parent_) Init();
}

CControlUI* CControlUI::GetParent() const { return parent_; }

void CControlUI::GetAccessibleNodeData(AxNodeData* data) {
  // An explicit accessible name takes precedence over the visible text; if both are empty, the
  // record gets no name.
  const CUIString name = accessibleName_.IsEmpty() ? GetText() : accessibleName_;
  if (!name.IsEmpty()) data->SetName(name.GetData());
  data->role = kAxRolePane;
  // Focus is read from the manager and not from focused_, which changes only as events arrive and
  // is also reset by SetVisible.
  if (manager_ && manager_->GetFocus() == this) data->SetStateBit(kAxStateFocused);
  if (IsEnabled()) data->SetStateBit(kAxStateFocusable);
}

CControlUI* CControlUI::GetNodeParent() { return parent_; }

int CControlUI::GetNodeChildCount() { return 0; }

CControlUI* CControlUI::GetNodeChildAt(int) { return nullptr; }

bool CControlUI::DoAccessibleAction(const AxActionData&) { return false; }

CUIString CControlUI::GetText() const { return text_; }

void CControlUI::SetText(const char16_t* text) {
  if (text_ == text) return;
  text_ = text;
  // New text can change the size of a wrapping control, so its parent must lay out again. With
  // fixed sizes a repaint is enough.
  if (widthMode_ == kWrapContent || heightMode_ == kWrapContent)
    RequestParentLayout();
  else
    Invalidate();
}

const CUIRect& CControlUI::GetPaintRect() const { return paintRect_; }

const CUIRect& CControlUI::GetPos() const { return item_; }

void CControlUI::SetPos(RECT rect) {
  // Called for its side effects: it refreshes fixedSize_ and clears the flag. The rectangle passed
  // in is still the one used.
  if (wrapMeasureNeeded_) MeasureWrapContent(rect);
  // An inverted rectangle collapses to zero size at its left or top edge: left 50 and right 40
  // become 50 and 50.
  rect.right = std::max(rect.right, rect.left);
  rect.bottom = std::max(rect.bottom, rect.top);
  // The old area is remembered so that the repaint also covers the place the control leaves. A
  // previously empty item contributes nothing, so the new rectangle stands in for it.
  CUIRect invalid = rects::empty(item_) ? CUIRect(rect) : item_;
  item_ = rect;
  if (!manager_) return;
  // A size handler may call SetPos again. The guard lets that inner call move the control without
  // invoking the handlers a second time, and the code below then works with the item_ it left.
  if (!sizeHandlersGuard_) {
    sizeHandlersGuard_ = true;
    if (SizeHandlers) SizeHandlers.Invoke(this);
    sizeHandlersGuard_ = false;
  }
  if (float_ && parent_) {
    const CUIRect& p = parent_->GetPos();
    // The sign of the old offset selects the edge a floating control is tied to. With a parent
    // from 10 to 300 and an item from 30 to 280, a non-negative offset becomes 20 and a negative
    // one becomes -20.
    fixedXY_.cx = fixedXY_.cx >= 0 ? item_.left - p.left : item_.right - p.right;
    fixedXY_.cy = fixedXY_.cy >= 0 ? item_.top - p.top : item_.bottom - p.bottom;
    fixedSize_.cx = item_.GetWidth();
    fixedSize_.cy = item_.GetHeight();
  }
  updateNeeded_ = false;
  invalid.Union(item_);
  for (CControlUI* p = parent_; p; p = p->GetParent()) {
    // Only what each ancestor leaves visible is repainted; if nothing remains, the new position is
    // already stored and the work is done.
    invalid = rects::intersection(invalid, p->GetPos());
    if (rects::empty(invalid)) return;
  }
  manager_->Invalidate(invalid);
}

// The base has no content to measure, so it answers with the size it already has.
CUISize CControlUI::MeasureContent(int, int) { return fixedSize_; }

CUISize CControlUI::MeasureWrapContent(RECT rect) {
  return MeasureWrapSize(rect.right - rect.left, rect.bottom - rect.top);
}

int CControlUI::GetWidth() const { return item_.GetWidth(); }

int CControlUI::GetHeight() const { return item_.GetHeight(); }

int CControlUI::GetX() const { return item_.left; }

int CControlUI::GetY() const { return item_.top; }

CUIRect CControlUI::GetPadding() const { return padding_; }

void CControlUI::SetPadding(int left, int top, int right, int bottom) {
  padding_ = CUIRect(left, top, right, bottom);
  RequestParentLayout();
}

CUISize CControlUI::GetFixedXY() const { return fixedXY_; }

void CControlUI::SetFixedXY(int cx, int cy) {
  fixedXY_ = CUISize(cx, cy);
  layOut();
}

int CControlUI::GetFixedWidth() const { return fixedSize_.cx; }

// The argument carries two meanings. Zero or more is a size and ends any mode; a negative value is
// stored as the mode and leaves the last size in place, which in wrap mode MeasureWrapSize later
// replaces. SetFixedHeight works alike.
void CControlUI::SetFixedWidth(int cx) {
  if (cx < 0) {
    widthMode_ = cx;
  } else {
    widthMode_ = 0;
    fixedSize_.cx = cx;
  }
  layOut();
}

int CControlUI::GetFixedHeight() const { return fixedSize_.cy; }

void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0) {
    heightMode_ = cy;
  } else {
    heightMode_ = 0;
    fixedSize_.cy = cy;
  }
  layOut();
}

int CControlUI::GetMinWidth() const { return minSize_.cx; }

void CControlUI::SetMinWidth(int cx) {
  // Negative limits are ignored here and in the other three limit setters, so the earlier limit
  // stays.
  if (cx == minSize_.cx || cx < 0) return;
  minSize_.cx = cx;
  layOut();
}

int CControlUI::GetMaxWidth() const { return maxSize_.cx; }

void CControlUI::SetMaxWidth(int cx) {
  if (cx == maxSize_.cx || cx < 0) return;
  maxSize_.cx = cx;
  layOut();
}

int CControlUI::GetMinHeight() const { return minSize_.cy; }

void CControlUI::SetMinHeight(int cy) {
  if (cy == minSize_.cy || cy < 0) return;
  minSize_.cy = cy;
  layOut();
}

int CControlUI::GetMaxHeight() const { return maxSize_.cy; }

void CControlUI::SetMaxHeight(int cy) {
  if (cy == maxSize_.cy || cy < 0) return;
  maxSize_.cy = cy;
  layOut();
}

// Only stores the values; no layout is requested, so they take effect when a later one reads them.
void CControlUI::SetRelativePos(int moveX, int moveY, int zoomX, int zoomY) {
  relativePos_.relative = true;
  relativePos_.moveX = moveX;
  relativePos_.moveY = moveY;
  relativePos_.zoomX = zoomX;
  relativePos_.zoomY = zoomY;
}

void CControlUI::SetRelativeParentSize(int cx, int cy) { relativePos_.parentSize = CUISize(cx, cy); }

TRelativePosUI CControlUI::GetRelativePos() const { return relativePos_; }

bool CControlUI::IsRelativePos() const { return relativePos_.relative; }

// Shifts the rectangle and nothing else: no repaint, no size handlers and no update of a floating
// control's offset. A caller that needs those must see to them or use SetPos.
void CControlUI::Move(int dx, int dy) { item_.Offset(dx, dy); }

CUIString CControlUI::GetToolTip() const { return toolTip_; }

void CControlUI::SetToolTip(const char16_t* text) {
  toolTip_ = text;
  // Attribute text can write a line break as "<n>".
  toolTip_.Replace(u"<n>", u"\r\n");
}

void CControlUI::SetToolTipWidth(int width) { toolTipWidth_ = width; }

int CControlUI::GetToolTipWidth() const { return toolTipWidth_; }

char16_t CControlUI::GetShortcut() const { return shortcut_; }

void CControlUI::SetShortcut(char16_t ch) { shortcut_ = ch; }

bool CControlUI::IsContextMenuUsed() const { return menuUsed_; }

void CControlUI::SetContextMenuUsed(bool used) { menuUsed_ = used; }

const CUIString& CControlUI::GetUserData() const { return userData_; }

void CControlUI::SetUserData(const char16_t* text) { userData_ = text; }

uintptr_t CControlUI::GetUserTag() const { return userTag_; }

void CControlUI::SetUserTag(uintptr_t tag) { userTag_ = tag; }

void CControlUI::SetStyle(const char16_t* name) {
  // The name is kept so that ReapplyStyle can apply it again.
  styleName_ = name;
  ApplyStyle(false);
}

const char16_t* CControlUI::GetDefaultStyleName() const { return nullptr; }

void CControlUI::ApplyDefaultStyle() {
  if (defaultStyleApplied_) return;
  // Set before the attempt, so a style that is absent from the theme is not looked up again and a
  // repeated Init does not overwrite later changes.
  defaultStyleApplied_ = true;
  const char16_t* name = GetDefaultStyleName();
  if (name && *name && applyThemeStyle(name, this)) Invalidate();
}

void CControlUI::ApplyStyle(bool reapply) {
  // Without a named style nothing happens, even on reapply, so the default style is not repeated
  // either.
  if (styleName_.IsEmpty()) return;
  if (reapply) {
    const char16_t* name = GetDefaultStyleName();
    if (name && *name) {
      // The default style goes first so that the named one wins wherever both set the same
      // attribute.
      applyThemeStyle(name, this);
      Invalidate();
    }
  }
  if (applyThemeStyle(styleName_, this)) Invalidate();
}

void CControlUI::ReapplyStyle() { ApplyStyle(true); }

void CControlUI::SetThemeImage(const char16_t* name) {
  themeImageName_ = name;
  // The name is kept even if no manager or matching image is at hand, so ApplyThemeImage can be
  // called again later.
  if (!themeImageName_.IsEmpty()) ApplyThemeImage();
}

// The current theme's multi-status image of that name passes its stored
// attributes (the state images) to the control.
void CControlUI::ApplyThemeImage() {
  if (themeImageName_.IsEmpty() || !manager_) return;
  CUITheme* theme = CUITheme::GetCurrentTheme();
  const std::shared_ptr<CThemeMultiStatusImage> image = theme ? theme->GetMultiStatusImage(themeImageName_) : nullptr;
  if (!image) return;
  image->ApplyTo(this);
  Invalidate();
}

// Two independent switches must both be on: visible_ is set by SetVisible, internVisible_ by
// SetInternVisible.
bool CControlUI::IsVisible() const { return visible_ && internVisible_; }

bool CControlUI::IsSelfVisible() const { return visible_; }

void CControlUI::SetVisible(bool visible) {
  if (visible == visible_) return;
  // Taken before the change, so that layout is requested only if the combined visibility really
  // differs. The handlers and the accessibility event follow every change of visible_, even while
  // internVisible_ hides the control.
  const bool wasVisible = IsVisible();
  visible_ = visible;
  focused_ = false;
  // The manager must let go of a hidden control too, or it would keep the focus; clearing focused_
  // affects only this object.
  if (!visible && manager_ && manager_->GetFocus() == this) manager_->SetFocus(nullptr, false);
  // The request goes to the parent because a hidden control's own NeedUpdate and Invalidate return
  // at once.
  if (IsVisible() != wasVisible) RequestParentLayout();
  if (VisibilityHandlers) VisibilityHandlers.Invoke(&visible_);
  RaiseAccessibilityEvent(visible ? kAxEventShown : kAxEventHidden);
}

// Beyond dropping the focus this has no side effects: no layout, handlers or accessibility event,
// so the caller must request any layout it needs.
void CControlUI::SetInternVisible(bool visible) {
  internVisible_ = visible;
  if (!visible && manager_ && manager_->GetFocus() == this) manager_->SetFocus(nullptr, false);
}

bool CControlUI::IsEnabled() const { return enabled_; }

void CControlUI::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Invalidate();
}

bool CControlUI::IsMouseEnabled() const { return mouseEnabled_; }

void CControlUI::SetMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }

bool CControlUI::IsKeyboardEnabled() const { return keyboardEnabled_; }

void CControlUI::SetKeyboardEnabled(bool enabled) { keyboardEnabled_ = enabled; }

bool CControlUI::IsFocusRectShown() const { return manager_ && manager_->IsFocusRectShown(); }

bool CControlUI::IsFocused() const { return focused_; }

void CControlUI::SetFocus() {
  // focused_ is not touched here; DoEvent sets it when the focus event arrives. Without a manager
  // the call does nothing.
  if (manager_) manager_->SetFocus(this);
}

bool CControlUI::IsFloat() const { return float_; }

void CControlUI::SetFloat(bool isFloat) {
  if (float_ == isFloat) return;
  float_ = isFloat;
  RequestParentLayout();
}

void CControlUI::SetMatchParent(bool match) { matchParent_ = match; }

bool CControlUI::IsMatchParent() const { return matchParent_; }

// The control itself counts only if includeSelf is set; otherwise the parent chain is searched up
// to its end.
bool CControlUI::IsDescendantOf(const CControlUI* control, bool includeSelf) const {
  if (control == this) return includeSelf;
  for (const CControlUI* p = parent_; p; p = p->GetParent())
    if (p == control) return true;
  return false;
}

bool CControlUI::IsInited() const { return inited_; }

void CControlUI::SetAccessibleNameFrom(CControlUI* control) {
  // Takes the text as it is now; later changes of the other control do not follow.
  if (control) SetAccessibleName(control->GetText());
}

void CControlUI::SetAccessibleValueFrom(CControlUI* control) {
  if (control) SetAccessibleValue(control->GetText());
}

void CControlUI::SetAccessibleName(const char16_t* text) {
  if (accessibleName_ == text) return;
  accessibleName_ = text;
  RaiseAccessibilityEvent(kAxEventNameChanged);
}

CUIString CControlUI::GetAccessibleName() const { return accessibleName_; }

void CControlUI::SetAccessibleValue(const char16_t* text) {
  if (accessibleValue_ == text) return;
  accessibleValue_ = text;
  RaiseAccessibilityEvent(kAxEventValueChanged);
}

CUIString CControlUI::GetAccessibleValue() const { return accessibleValue_; }

void CControlUI::SetAccessibleRole(const char16_t* text) {
  if (accessibleRole_ != text) accessibleRole_ = text;
}

CUIString CControlUI::GetAccessibleRole() const { return accessibleRole_; }

// The flags filter before proc is asked, and proc's answer is the result. With kFindHitTest, data
// must point to a POINT, since it is read as one here.
CControlUI* CControlUI::FindControl(FindControlProc proc, void* data, uint32_t flags) {
  if ((flags & kFindVisible) && !IsVisible()) return nullptr;
  if ((flags & kFindEnabled) && !IsEnabled()) return nullptr;
  if ((flags & kFindHitTest) && (!IsMouseEnabled() || !rects::contains(item_, *static_cast<const POINT*>(data))))
    return nullptr;
  return proc(this, data);
}

void CControlUI::NeedUpdate() {
  if (!IsVisible()) return;
  // A wrapping control may change its parent's layout as well, so the request climbs to the first
  // ancestor with neither axis wrapping, or to the top. Only that control is flagged for layout,
  // and a hidden one on the way ends the climb.
  if ((widthMode_ != kWrapContent && heightMode_ != kWrapContent) || !parent_) {
    updateNeeded_ = true;
    wrapMeasureNeeded_ = true;
    Invalidate();
    if (manager_) manager_->NeedUpdate();
  } else {
    parent_->NeedUpdate();
  }
}

// The order matters: the default style comes after the handlers, so its attributes replace what
// they set, and IsInited still answers false during all three steps.
void CControlUI::Init() {
  DoInit();
  if (InitHandlers) InitHandlers.Invoke(this);
  ApplyDefaultStyle();
  inited_ = true;
}

void CControlUI::DoInit() {}

// Dropping the parent cuts the control off from event forwarding and from layout requests to it.
void CControlUI::DoUninit() { parent_ = nullptr; }

void CControlUI::Event(TEventRecordUI& event) {
  // A false result from the handlers keeps the event from DoEvent, and so from the parents too.
  if (EventHandlers.Invoke(&event)) DoEvent(event);
}

// Cases that return consume the event, and the others pass it on to the parent. Focus events must
// stop here, or each ancestor would mark itself as focused.
void CControlUI::DoEvent(TEventRecordUI& event) {
  switch (event.type) {
    case kEventSetCursor:
      platform::window::SetCursor(platform::window::LoadCursorW(nullptr, platform::window::IDC_ARROW));
      return;
    case kEventSetFocus:
      focused_ = true;
      Invalidate();
      return;
    case kEventKillFocus:
      focused_ = false;
      Invalidate();
      return;
    case kEventTimer:
      if (manager_) manager_->SendNotify(this, u"timer", event.wParam, event.lParam);
      return;
    case kEventContextMenu:
      // A control without a menu lets the request climb, so the notification names the nearest
      // ancestor that has one.
      if (menuUsed_) {
        if (manager_) manager_->SendNotify(this, u"menu", event.wParam, event.lParam);
        return;
      }
      break;
    default: break;
  }
  // The parent's DoEvent is called directly, so its EventHandlers do not see events that climb
  // from a child.
  if (parent_) parent_->DoEvent(event);
}

void CControlUI::OnBeforeApplyAttributes() {}

// The attribute table is the attribute parser's; the base ignores what it
// does not know, and so far that is every name.

CUISize CControlUI::EstimateSize(CUISize) { return fixedSize_; }

void CControlUI::SetPaintFocusRect(bool paint) {
  if (paintFocusRect_ == paint) return;
  paintFocusRect_ = paint;
  Invalidate();
}

bool CControlUI::IsPaintFocusRect() const { return paintFocusRect_; }

void CControlUI::DoPostPaint(HDC, const RECT&) {}

// The Scaled setters take unscaled units and convert them once. Values that are already scaled,
// such as those from the attribute parser, belong in the plain setters, or they would be scaled
// twice.
void CControlUI::SetPosScaled(RECT rect) {
  CDPI::GetInstance().ScaleRect(&rect.left, &rect.top, &rect.right, &rect.bottom);
  SetPos(rect);
}

void CControlUI::SetPaddingScaled(int left, int top, int right, int bottom) {
  int32_t l = left, t = top, r = right, b = bottom;
  CDPI::GetInstance().ScaleRect(&l, &t, &r, &b);
  SetPadding(l, t, r, b);
}

void CControlUI::SetFixedXYScaled(int cx, int cy) {
  int32_t x = cx, y = cy;
  CDPI::GetInstance().ScalePoint(&x, &y);
  SetFixedXY(x, y);
}

void CControlUI::SetFixedWidthScaled(int cx) { SetFixedWidth(CDPI::GetInstance().ScaleX(cx)); }

void CControlUI::SetFixedHeightScaled(int cy) { SetFixedHeight(CDPI::GetInstance().ScaleY(cy)); }

void CControlUI::SetMinWidthScaled(int cx) { SetMinWidth(CDPI::GetInstance().ScaleX(cx)); }

void CControlUI::SetMaxWidthScaled(int cx) { SetMaxWidth(CDPI::GetInstance().ScaleX(cx)); }

void CControlUI::SetMinHeightScaled(int cy) { SetMinHeight(CDPI::GetInstance().ScaleY(cy)); }

void CControlUI::SetMaxHeightScaled(int cy) { SetMaxHeight(CDPI::GetInstance().ScaleY(cy)); }

void CControlUI::SetPointPairScaled(int x1, int y1, int x2, int y2) {
  int32_t a = x1, b = y1, c = x2, d = y2;
  CDPI::GetInstance().ScalePoint(&a, &b);
  CDPI::GetInstance().ScalePoint(&c, &d);
  scaledPoints_[0] = CUISize(a, b);
  scaledPoints_[1] = CUISize(c, d);
}

void CControlUI::SetPointScaled(int x, int y) {
  int32_t a = x, b = y;
  CDPI::GetInstance().ScalePoint(&a, &b);
  // Replaces the first point only; the second keeps what SetPointPairScaled gave it.
  scaledPoints_[0] = CUISize(a, b);
}

int CControlUI::GetAccessibleUniqueId() {
  EnsureAxControl();
  // The owner is made on the first request; 0 means that it could not be made.
  return axControl_ ? IAxTree::Installed()->UniqueIdOf(axControl_) : 0;
}

AxControl* CControlUI::GetAxControl() {
  EnsureAxControl();
  return axControl_;
}

void CControlUI::ReleaseAxControl() {
  if (!axControl_) return;
  IAxTree* tree = IAxTree::Installed();
  // The id has to be read and its key removed while the owner still exists, since the next call
  // deletes it.
  if (manager_) manager_->RemoveControlKey(tree->UniqueIdOf(axControl_));
  // The member is cleared before the owner is destroyed, so a call that comes back during
  // destruction finds no owner to release twice.
  tree->DestroyControlOwner(std::exchange(axControl_, nullptr));
}

void CControlUI::Invalidate() {
  if (!IsVisible()) return;
  if (manager_ && manager_->IsPaintLayerEnabled() && leafLayer_) {
    // The dirty flag is read first and written back afterwards, so this repaint leaves the paint
    // layer's state as it was.
    const bool dirty = manager_->IsPaintLayerDirty();
    manager_->Invalidate(item_);
    manager_->SetPaintLayerDirty(dirty);
    return;
  }
  // The area shrinks to what each ancestor shows: an item from 0 to 100 in a parent from 0 to 60
  // repaints 0 to 60. Nothing is requested once it is empty.
  RECT area = item_;
  for (CControlUI* p = parent_; p; p = p->GetParent()) {
    area = rects::intersection(area, p->GetPos());
    if (rects::empty(area)) return;
  }
  if (manager_) manager_->Invalidate(area);
}

void CControlUI::RequestParentLayout() {
  if (parent_) {
    parent_->NeedUpdate();
    // Siblings may move as well, so the whole parent is repainted and not just this control.
    parent_->Invalidate();
  } else {
    NeedUpdate();
  }
  if (manager_) manager_->NeedUpdate();
}

void CControlUI::layOut() {
  // A floating control asks for its own update first, while a control in the normal flow leaves it
  // to its parent to arrange the children anew.
  if (float_)
    NeedUpdate();
  else
    RequestParentLayout();
}

void CControlUI::Uninit() {
  // Makes a repeated call harmless; only Init sets the flag again.
  if (!inited_) return;
  DoUninit();
  inited_ = false;
}

CUISize CControlUI::MeasureWrapSize(int cx, int cy) {
  // Leaves wrapMeasureNeeded_ set, so the measurement is still due when the control is shown.
  if (!IsVisible()) return CUISize(0, 0);
  // A fixed size on an axis replaces the space offered there. With a fixed width of 120, a
  // wrapping height and 300 by 200 offered, the content is measured in 120 by 200. A measured
  // height of 45 under a maximum of 40 becomes 40, and the result is 120 by 40.
  const int availableWidth = widthMode_ == 0 && fixedSize_.cx > 0 ? fixedSize_.cx : cx;
  const int availableHeight = heightMode_ == 0 && fixedSize_.cy > 0 ? fixedSize_.cy : cy;
  CUISize size = MeasureContent(availableWidth, availableHeight);
  // The minimum is applied last, so it wins if it exceeds the maximum.
  if (widthMode_ == kWrapContent) size.cx = std::max(std::min(size.cx, maxSize_.cx), minSize_.cx);
  if (heightMode_ == kWrapContent) size.cy = std::max(std::min(size.cy, maxSize_.cy), minSize_.cy);
  wrapMeasureNeeded_ = false;
  StoreWrapSize(size);
  return fixedSize_;
}

void CControlUI::StoreWrapSize(CUISize size) {
  // Only wrapping axes are written, so a fixed size set by the caller survives measuring.
  if (widthMode_ == kWrapContent) fixedSize_.cx = size.cx;
  if (heightMode_ == kWrapContent) fixedSize_.cy = size.cy;
}

void CControlUI::SetVirtualWindow(const char16_t* name) {
  virtualWindow_ = name;
  // Switches the feature on for the whole window; clearing the name here does not switch it off
  // again.
  if (manager_) manager_->SetUseVirtualWindow(true);
}

CUIString CControlUI::GetVirtualWindow() const {
  // The nearest name wins, so a container's name covers all descendants without one of their own.
  if (!virtualWindow_.IsEmpty()) return virtualWindow_;
  return parent_ ? parent_->GetVirtualWindow() : CUIString();
}

void CControlUI::SetTopRightGravity() {
  // Replaces the whole gravity, unlike the layout_gravity attribute, which merges with it.
  gravity_ = kGravityRight | kGravityTop;
  RequestParentLayout();
}

void CControlUI::RaiseAccessibilityEvent(int code) {
  // These tests come before EnsureAxControl so that no owner is created while accessibility is
  // unused or the control is outside the window's tree.
  if (!manager_ || !manager_->IsAccessibilityInUse()) return;
  CControlUI* root = manager_->GetRoot();
  if (!root || !IsDescendantOf(root, true)) return;
  EnsureAxControl();
  if (axControl_) IAxTree::Installed()->RaiseEvent(axControl_, code);
}

// Owners exist only once the accessibility tree is installed; a control
// without manager gets none (its unique id answers 0).
void CControlUI::EnsureAxControl() {
  IAxTree* tree = IAxTree::Installed();
  if (!manager_ || axControl_ || !tree) return;
  axControl_ = tree->CreateControlOwner(this);
  // Registers the owner under its id; ReleaseAxControl removes the same key.
  manager_->SetControlKey(tree->UniqueIdOf(axControl_), axControl_);
}

void CControlUI::SetBkColor(uint32_t argb) {
  if (bkColor_ == ThemeColorValue(argb)) return;
  bkColor_.SetValue(argb);
  Invalidate();
}

void CControlUI::SetBkColor2(uint32_t argb) {
  if (bkColor2_ == ThemeColorValue(argb)) return;
  bkColor2_.SetValue(argb);
  Invalidate();
}

void CControlUI::SetBkColor3(uint32_t argb) {
  if (bkColor3_ == ThemeColorValue(argb)) return;
  bkColor3_.SetValue(argb);
  Invalidate();
}

void CControlUI::SetBorderColor(uint32_t argb) {
  if (borderColor_ == ThemeColorValue(argb)) return;
  borderColor_.SetValue(argb);
  Invalidate();
}

void CControlUI::SetFocusBorderColor(uint32_t argb) {
  if (focusBorderColor_ == ThemeColorValue(argb)) return;
  focusBorderColor_.SetValue(argb);
  Invalidate();
}

void CControlUI::SetBkImage(const char16_t* image) {
  // After a failed draw PaintBkImage has emptied the name, so setting the same image again passes
  // this test and is tried once more.
  if (bkImage_ == image) return;
  bkImage_ = image;
  Invalidate();
}

void CControlUI::SetForeImage(const char16_t* image) {
  if (foreImage_ == image) return;
  foreImage_ = image;
  Invalidate();
}

void CControlUI::SetBorderSize(int size) {
  if (borderSize_ == size) return;
  borderSize_ = size;
  Invalidate();
}

void CControlUI::SetBorderRound(CUISize round) {
  // Values below 1 on both axes switch the rounded clipping in DoPaint off.
  borderRound_ = round;
  Invalidate();
}

void CControlUI::SetColorHSL(bool hsl) {
  if (colorHsl_ == hsl) return;
  // The stored colours stay as they are; AdjustColor applies the shift at each paint, so switching
  // this off restores them.
  colorHsl_ = hsl;
  Invalidate();
}

}  // namespace UiLib
