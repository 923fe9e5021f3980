/*
 * Holds a list of child controls and carries layout, painting, searching, events and visibility
 * from the container to them. Binding to a manager and parent reaches the items and both scroll
 * bars, which are kept outside the item list and so are handled separately throughout. Ordinary
 * items share one content rectangle, while floating items are placed against the container's full
 * rectangle. Input is tried in a fixed order: touch panning, moves within a group, scrolling, then
 * the base control. Two flags, autoDestroy_ and delayedDestroy_, decide what happens to an item
 * that is removed.
 */
#include "ui/toolkit/controls/ContainerUI.h"

#include <algorithm>

#include "platform/window/WindowConstants.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/ClipScopeUI.h"

namespace UiLib {
namespace {

// Room offered to floating items when they are measured, since the content area does not bound
// them.
constexpr int kMeasureUnlimited = 9999;
constexpr int kAxActionScrollToPoint = 3;

bool isTrueValue(const char16_t* value) { return SameText(value, u"true"); }

bool meets(const RECT& a, const RECT& b) { return !rects::empty(rects::intersection(a, b)); }

// Reads an optional minus sign and digits up to the first other character: "-12px" gives -12 and
// an empty text gives 0. The limit on n stops the loop at nine significant digits, so the result
// stays within int. The text must not be null.
int parseDecimal(const char16_t* value) {
  int sign = 1;
  if (*value == u'-') {
    sign = -1;
    ++value;
  }
  int n = 0;
  while (*value >= u'0' && *value <= u'9' && n < 100000000) n = n * 10 + (*value++ - u'0');
  return sign * n;
}

}  // namespace

CContainerUI::CContainerUI() : panThreshold_(CDPI::GetInstance().ScaleY(20)) { focusRectStep_ = false; }

CContainerUI::~CContainerUI() {
  // Items go with their container, at once.
  delayedDestroy_ = false;
  RemoveAll();
  delete verticalBar_;
  delete horizontalBar_;
  // The manager must not keep a filter that points to a deleted container.
  if (manager_) manager_->RemoveControlMessageFilter(this);
}

CControlUI* CContainerUI::GetItemAt(int index) const { return static_cast<CControlUI*>(items_.GetAt(index)); }

int CContainerUI::GetItemIndex(CControlUI* control) const { return items_.Find(control); }

// The index counts in the list without the control, because it is taken out first: moving A to 2
// in A B C D gives B C A D.
bool CContainerUI::SetItemIndex(CControlUI* control, int index) {
  const int at = items_.Find(control);
  if (at < 0) return false;
  NeedUpdate();
  items_.Remove(at);
  return items_.InsertAt(index, control);
}

int CContainerUI::GetCount() const { return items_.GetSize(); }

bool CContainerUI::Add(CControlUI* control) { return AddAt(control, items_.GetSize()); }

// On false the control was neither bound nor taken over and remains the caller's. Without a
// manager the binding waits for SetManager. A control may be in the list only once, since each
// entry is released by itself when the list is emptied.
bool CContainerUI::AddAt(CControlUI* control, int index) {
  if (!control || index < 0 || index > items_.GetSize()) return false;
  if (manager_) manager_->BindControls(control, this);
  if (IsVisible()) {
    NeedUpdate();
  } else {
    control->SetInternVisible(false);
  }
  return index == items_.GetSize() ? items_.Add(control) : items_.InsertAt(index, control);
}

// Uninitialises the item and then leaves it, queues it with the manager or deletes it, as the two
// flags say. Taking it out of the list is the caller's job.
void CContainerUI::releaseItem(CControlUI* control) {
  control->Uninit();
  if (!autoDestroy_) return;
  if (delayedDestroy_ && manager_) {
    manager_->AddDelayedCleanup(control);
  } else {
    delete control;
  }
}

bool CContainerUI::Remove(CControlUI* control) {
  const int at = items_.Find(control);
  if (at < 0) return false;
  NeedUpdate();
  releaseItem(control);
  return items_.Remove(at);
}

bool CContainerUI::RemoveAt(int index) {
  CControlUI* control = ownItemAt(index);
  return control && Remove(control);
}

// With autoDestroy_ off the items are merely forgotten: they are not uninitialised and keep their
// manager and parent until someone binds them anew. The combo's pop-up relies on this to return
// its rows.
void CContainerUI::RemoveAll() {
  if (autoDestroy_) {
    // Taken out of the list first: a deleted item's destructor must not
    // find itself among the items.
    CUIPtrArray items(items_);
    items_.Empty();
    for (int i = 0; i < items.GetSize(); ++i) releaseItem(static_cast<CControlUI*>(items[i]));
  }
  items_.Empty();
  NeedUpdate();
}

LRESULT CContainerUI::MessageHandler(UINT message, WPARAM, LPARAM lParam, bool&) {
  // The filter is registered only for containers with scroll bars, which
  // come with the scrolling; it tracks whether the mouse is over them.
  if (message == platform::window::WM_MOUSEMOVE) {
    // Both halves are signed: a low word of 0xFFFB is -5, a point left of the window's edge, and
    // not 65531.
    const POINT p{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
    const bool over = rects::contains(item_, p);
    // Repaints only when the mouse enters or leaves, as DoPaint shows auto-hidden bars by this
    // state.
    if (over != mouseOver_) {
      mouseOver_ = over;
      Invalidate();
    }
  }
  return 0;
}

const char16_t* CContainerUI::GetClass() const { return u"ContainerUI"; }

// The casts matter because the result is a void pointer: each base may lie at a different address
// in the object, so a caller must cast back to exactly the type that belongs to the name.
void* CContainerUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"Container")) return this;
  if (SameText(name, u"IContainer")) return static_cast<IContainerUI*>(this);
  if (SameText(name, kTabGroupInterface)) return static_cast<ITabGroupUI*>(this);
  return CControlUI::GetInterface(name);
}

// The container is a tab stop itself when Tab may not go into its items or when they form a group;
// otherwise the items are the stops.
uint32_t CContainerUI::GetControlFlags() const {
  return !tabFindChild_ || groupChild_ ? uint32_t{kControlTabStop} : 0u;
}

void CContainerUI::SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init) {
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    // An item already bound to this manager under this container was bound
    // with its subtree, and without initialising there is nothing more to
    // give it: the markup builder binds each control as it is made, so
    // walking the subtrees again would repeat the walk once per level.
    if (!init && item->GetManager() == manager && item->GetParent() == this) continue;
    item->SetManager(manager, this, init);
  }
  // The bars are not in items_, so the loop above does not reach them.
  if (verticalBar_) verticalBar_->SetManager(manager, this, init);
  if (horizontalBar_) horizontalBar_->SetManager(manager, this, init);
  CControlUI::SetManager(manager, parent, init);
}

void CContainerUI::GetAccessibleNodeData(AxNodeData* data) {
  CControlUI::GetAccessibleNodeData(data);
  const CUISize range = GetScrollRange();
  const CUISize pos = GetScrollPos();
  // An axis without a shown bar has a range of 0 and is left out, so a reader is not told of
  // scrolling that cannot happen.
  if (range.cy > 0) {
    data->SetInt(kAxScrollYMin, 0);
    data->SetInt(kAxScrollYMax, range.cy);
    data->SetInt(kAxScrollY, pos.cy);
  }
  if (range.cx >= 1) {
    data->SetInt(kAxScrollXMin, 0);
    data->SetInt(kAxScrollXMax, range.cx);
    data->SetInt(kAxScrollX, pos.cx);
  }
}

int CContainerUI::GetNodeChildCount() { return items_.GetSize(); }

CControlUI* CContainerUI::GetNodeChildAt(int index) { return ownItemAt(index); }

bool CContainerUI::DoAccessibleAction(const AxActionData& action) {
  if (action.action == kAxActionScrollToPoint) {
    // The action's point is taken as an absolute scroll position, not as a distance.
    SetScrollPos(CUISize(action.x, action.y));
    return true;
  }
  return CControlUI::DoAccessibleAction(action);
}

// Floating bars lie over the items and take no room. With a right edge at 200, an inset of 4 and a
// fixed bar 16 wide, the content ends at 200 - 4 - 16 = 180.
CUIRect CContainerUI::contentRect(bool withBars) const {
  CUIRect r(item_.left + inset_.left, item_.top + inset_.top, item_.right - inset_.right, item_.bottom - inset_.bottom);
  if (withBars) {
    if (barShown(verticalBar_) && !verticalBar_->IsScrollBarFloat()) r.right -= verticalBar_->GetFixedWidth();
    if (barShown(horizontalBar_) && !horizontalBar_->IsScrollBarFloat()) r.bottom -= horizontalBar_->GetFixedHeight();
  }
  return r;
}

bool CContainerUI::barShown(const CScrollBarUI* bar) const { return bar && bar->IsVisible(); }

void CContainerUI::SetPos(RECT rect) {
  CControlUI::SetPos(rect);
  const CUIRect content = contentRect();
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(i);
    } else {
      // Each ordinary item gets the same rectangle, so they lie on top of one another in list
      // order.
      item->SetPos(content);
    }
  }
}

// As the items overlap, the result is the largest width and the largest height, not a sum: widths
// of 80 with 5 + 5 padding and 60 without give 90. Floating items are measured but do not count,
// and the container's own insets are not added.
CUISize CContainerUI::MeasureContent(int cx, int cy) {
  const int aw = cx - inset_.left - inset_.right;
  const int ah = cy - inset_.top - inset_.bottom;
  CUISize size;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    if (item->IsFloat()) {
      item->MeasureWrapSize(kMeasureUnlimited, kMeasureUnlimited);
      continue;
    }
    const CUISize s = item->MeasureWrapSize(aw, ah);
    const CUIRect pad = item->GetPadding();
    size.cx = std::max(size.cx, s.cx + pad.left + pad.right);
    size.cy = std::max(size.cy, s.cy + pad.top + pad.bottom);
  }
  return size;
}

void CContainerUI::Move(int dx, int dy) {
  CControlUI::Move(dx, dy);
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    if (!item->IsFloat()) item->Move(dx, dy);
  }
}

void CContainerUI::ReapplyStyle() {
  CControlUI::ReapplyStyle();
  for (int i = 0; i < items_.GetSize(); ++i) ownItemAt(i)->ReapplyStyle();
}

void CContainerUI::SetVisible(bool visible) {
  if (visible == visible_) return;
  CControlUI::SetVisible(visible);
  // The items get the container's resulting visibility rather than the argument, which can differ
  // while a parent keeps the container hidden.
  for (int i = 0; i < items_.GetSize(); ++i) ownItemAt(i)->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  for (int i = 0; i < items_.GetSize(); ++i) ownItemAt(i)->SetInternVisible(IsVisible());
}

void CContainerUI::SetMouseEnabled(bool enabled) {
  if (verticalBar_) verticalBar_->SetMouseEnabled(enabled);
  if (horizontalBar_) horizontalBar_->SetMouseEnabled(enabled);
  CControlUI::SetMouseEnabled(enabled);
}

// Searches the bars, then the items, with the container itself before or after the items as the
// flags ask. In a hit test data must point to a POINT, and a point outside the container ends the
// search at once.
CControlUI* CContainerUI::FindControl(FindControlProc proc, void* data, uint32_t flags) {
  if ((flags & kFindVisible) && !IsVisible()) return nullptr;
  if ((flags & kFindEnabled) && !IsEnabled()) return nullptr;
  const bool hitTest = (flags & kFindHitTest) != 0;
  const POINT point = hitTest ? *static_cast<POINT*>(data) : POINT{};
  if (hitTest) {
    if (!rects::contains(item_, point)) return nullptr;
    // With the items closed to the mouse, a hit can be only a bar or the container itself.
    if (!mouseChildEnabled_) {
      CControlUI* bar = verticalBar_ ? verticalBar_->FindControl(proc, data, flags) : nullptr;
      if (!bar && horizontalBar_) bar = horizontalBar_->FindControl(proc, data, flags);
      return bar ? bar : CControlUI::FindControl(proc, data, flags);
    }
  }
  if (verticalBar_) {
    if (CControlUI* found = verticalBar_->FindControl(proc, data, flags)) return found;
  }
  if (horizontalBar_) {
    if (CControlUI* found = horizontalBar_->FindControl(proc, data, flags)) return found;
  }
  const bool meFirst = (flags & kFindMeFirst) != 0;
  if (meFirst) {
    if (CControlUI* found = CControlUI::FindControl(proc, data, flags)) return found;
  }
  // For Tab a group or closed container counts as one stop, so its items are not searched.
  if ((flags & kFindTab) && (!tabFindChild_ || groupChild_))
    return meFirst ? nullptr : CControlUI::FindControl(proc, data, flags);
  const int count = items_.GetSize();
  for (int k = 0; k < count; ++k) {
    // Later items are painted over earlier ones, so the topmost is found by going backwards.
    const int i = (flags & kFindTopFirst) ? count - 1 - k : k;
    CControlUI* found = ownItemAt(i)->FindControl(proc, data, flags);
    if (!found) continue;
    // An item can reach beyond the content area, where it is clipped and cannot be seen. A hit
    // there is dropped and the search goes on, except for floating controls, which are painted
    // outside that area too.
    if (!hitTest || found->IsFloat() || rects::contains(contentRect(true), point)) return found;
  }
  return meFirst ? nullptr : CControlUI::FindControl(proc, data, flags);
}

void CContainerUI::DoInit() {
  // Only bars that exist at this moment lead to a filter; it follows the mouse for auto-hiding
  // them.
  if (manager_ && (verticalBar_ || horizontalBar_)) manager_->AddControlMessageFilter(this);
}

void CContainerUI::DoUninit() {
  for (int i = 0; i < items_.GetSize(); ++i) ownItemAt(i)->Uninit();
}

void CContainerUI::DoEvent(TEventRecordUI& event) {
  // With the mouse switched off the event goes up to the parent, so that what lies behind can
  // react.
  if (IsMouseEvent(event.type) && !mouseEnabled_) {
    if (parent_) {
      parent_->DoEvent(event);
    } else {
      CControlUI::DoEvent(event);
    }
    return;
  }
  if (event.type == kEventSetFocus || event.type == kEventKillFocus) {
    focused_ = event.type == kEventSetFocus;
    if (IsFocusRectShown()) Invalidate();
    return;
  }
  // The range test depends on the touch events standing next to each other in the enumeration,
  // from the first down to the last up.
  if (event.type >= kEventTouchDown && event.type <= kEventTouchUpMore && (verticalBar_ || horizontalBar_)) {
    if (panByTouch(event)) return;
  }
  // A group uses up every key press, also keys it has no use for, so its keys do not scroll it. An
  // index of -1 leaves the focus where it is.
  if (event.type == kEventKeyDown && groupChild_) {
    int index = -1;
    switch (event.key) {
      case platform::window::VK_END: index = GetLastTabStopIndex(); break;
      case platform::window::VK_HOME: index = GetFirstTabStopIndex(); break;
      case platform::window::VK_LEFT: index = FindLeftItem(); break;
      case platform::window::VK_UP: index = FindUpItem(); break;
      case platform::window::VK_RIGHT: index = FindRightItem(); break;
      case platform::window::VK_DOWN: index = FindDownItem(); break;
      default: return;
    }
    CControlUI* item = ownItemAt(index);
    if (index != -1 && item) {
      if (manager_) manager_->SetFocus(item);
      ScrollToItem(index);
    }
    return;
  }
  if ((event.type == kEventKeyDown || event.type == kEventScrollWheel) && scrollByKeys(event)) return;
  CControlUI::DoEvent(event);
}

void CContainerUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (SameText(name, u"inset")) {
    const CUIRect r = ParseScaledRect(value);
    SetInset(r.left, r.top, r.right, r.bottom);
  } else if (SameText(name, u"mousechild")) {
    SetMouseChildEnabled(isTrueValue(value));
  } else if (SameText(name, u"invalidateonfocus")) {
    SetInvalidateOnFocus(isTrueValue(value));
  } else if (SameText(name, u"tabfindchild")) {
    SetTabFindChild(isTrueValue(value));
  } else if (SameText(name, u"groupchild")) {
    SetGroupChild(isTrueValue(value));
  } else if (SameText(name, u"scroll_auto_hidden")) {
    SetScrollAutoHidden(isTrueValue(value));
  } else if (SameText(name, u"vscrollbar")) {
    // Through the getters: a container that keeps its bars elsewhere (the
    // list, in its body) forwards them, and its own fields stay empty.
    EnableScrollBar(isTrueValue(value), GetHorizontalScrollBar() != nullptr);
  } else if (SameText(name, u"vscrollbarstyle")) {
    // Giving a style also creates the bar. It is applied after the class defaults, so it overrides
    // them, and the other bar's present state is passed along because EnableScrollBar would delete
    // it otherwise.
    EnableScrollBar(true, GetHorizontalScrollBar() != nullptr);
    if (CScrollBarUI* bar = GetVerticalScrollBar()) bar->ApplyAttributeText(value);
  } else if (SameText(name, u"hscrollbar")) {
    EnableScrollBar(GetVerticalScrollBar() != nullptr, isTrueValue(value));
  } else if (SameText(name, u"hscrollbarstyle")) {
    EnableScrollBar(GetVerticalScrollBar() != nullptr, true);
    if (CScrollBarUI* bar = GetHorizontalScrollBar()) bar->ApplyAttributeText(value);
  } else if (SameText(name, u"childpadding")) {
    // Written in pixels: not scaled.
    SetChildPadding(parseDecimal(value));
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

// The order sets what covers what: the container's own painting, the items, the bars over them,
// and the focus rectangle last. The clip is set first, so that it holds for all of these.
void CContainerUI::DoPaint(HDC dc, const RECT& paint) {
  const RECT area = rects::intersection(paint, item_);
  if (rects::empty(area)) return;
  CClipScopeUI clip;
  if (borderRound_.cx > 0 || borderRound_.cy > 0) {
    CClipScopeUI::GenerateRound(dc, area, item_, borderRound_.cx, borderRound_.cy, clip);
  } else {
    CClipScopeUI::Generate(dc, area, clip);
  }
  CControlUI::DoPaint(dc, paint);
  paintItems(dc, paint);
  for (CScrollBarUI* bar : {verticalBar_, horizontalBar_}) {
    // An auto-hidden bar is painted only with the mouse over the container or while its handle is
    // hot.
    if (barShown(bar) && meets(bar->GetPos(), paint) && (mouseOver_ || !scrollAutoHidden_ || bar->IsHandleHot()))
      bar->DoPaint(dc, paint);
  }
  PaintFocusRect(dc);
}

void CContainerUI::paintItems(HDC dc, const RECT& paint) {
  if (items_.GetSize() == 0) return;
  const CUIRect content = contentRect(true);
  // Ordinary items are clipped to the content area, so a half-scrolled item does not run into the
  // insets or under a fixed bar.
  const RECT inner = rects::intersection(paint, content);
  const auto paintFloat = [&](CControlUI* item) { return meets(item->GetPos(), item_); };
  if (!rects::empty(inner)) {
    CClipScopeUI childClip;
    CClipScopeUI::Generate(dc, inner, childClip);
    for (int i = 0; i < items_.GetSize(); ++i) {
      CControlUI* item = ownItemAt(i);
      if (!item->IsVisible() || !meets(item->GetPos(), paint)) continue;
      if (item->IsFloat()) {
        if (!paintFloat(item)) continue;
        // Floating items are bounded by the whole container, so the narrower clip is lifted for
        // each one and put back for the items after it.
        CClipScopeUI::UseOuterBegin(dc, childClip);
        item->DoPaint(dc, paint);
        CClipScopeUI::UseOuterEnd(dc, childClip);
      } else if (meets(item->GetPos(), content)) {
        item->DoPaint(dc, paint);
      }
    }
  } else {
    // Here the area to paint misses the content, for instance when it lies within an inset, so
    // only floating items can show.
    for (int i = 0; i < items_.GetSize(); ++i) {
      CControlUI* item = ownItemAt(i);
      if (item->IsVisible() && item->IsFloat() && meets(item->GetPos(), paint) && paintFloat(item))
        item->DoPaint(dc, paint);
    }
  }
}

void CContainerUI::ReleaseAxControl() {
  CControlUI::ReleaseAxControl();
  for (int i = 0; i < items_.GetSize(); ++i) ownItemAt(i)->ReleaseAxControl();
}

CUIRect CContainerUI::GetInset() const { return inset_; }

void CContainerUI::SetInset(int left, int top, int right, int bottom) {
  inset_ = CUIRect(left, top, right, bottom);
  NeedUpdate();
}

int CContainerUI::GetChildPadding() const { return childPadding_; }

void CContainerUI::SetChildPadding(int padding) {
  childPadding_ = padding;
  NeedUpdate();
}

bool CContainerUI::IsAutoDestroy() const { return autoDestroy_; }
// Switch it off when the items belong to someone else; removal and the destructor then leave them
// undeleted.
void CContainerUI::SetAutoDestroy(bool autoDestroy) { autoDestroy_ = autoDestroy; }
bool CContainerUI::IsDelayedDestroy() const { return delayedDestroy_; }
void CContainerUI::SetDelayedDestroy(bool delayed) { delayedDestroy_ = delayed; }
bool CContainerUI::IsMouseChildEnabled() const { return mouseChildEnabled_; }
void CContainerUI::SetMouseChildEnabled(bool enabled) { mouseChildEnabled_ = enabled; }
bool CContainerUI::IsGroupChild() const { return groupChild_; }
void CContainerUI::SetGroupChild(bool group) { groupChild_ = group; }
bool CContainerUI::IsTabFindChild() const { return tabFindChild_; }
void CContainerUI::SetTabFindChild(bool find) { tabFindChild_ = find; }
bool CContainerUI::IsInvalidateOnFocus() const { return invalidateOnFocus_; }
void CContainerUI::SetInvalidateOnFocus(bool invalidate) { invalidateOnFocus_ = invalidate; }

// Going forward, the search ends with -1 at the last item. Going backward, it falls back to the
// first selectable item of the whole list: from 3, with only item 5 selectable, the result is 5.
int CContainerUI::FindSelectable(int start, bool forward) const {
  const int count = items_.GetSize();
  if (count == 0) return -1;
  // The empty list has to be ruled out before this, as clamp needs an upper bound that is not
  // below the lower one.
  start = std::clamp(start, 0, count - 1);
  const auto selectable = [this](int i) {
    CControlUI* item = ownItemAt(i);
    return item->GetInterface(u"ListItem") != nullptr && item->IsVisible() && item->IsEnabled();
  };
  if (forward) {
    for (int i = start; i < count; ++i)
      if (selectable(i)) return i;
    return -1;
  }
  for (int i = start; i >= 0; --i)
    if (selectable(i)) return i;
  return FindSelectable(0, true);
}

bool CContainerUI::qualifiesAsTabStop(int index) const {
  CControlUI* item = ownItemAt(index);
  return item && item->IsVisible() && item->IsEnabled() && (item->GetControlFlags() & kControlTabStop);
}

int CContainerUI::GetFirstTabStopIndex() {
  for (int i = 0; i < items_.GetSize(); ++i)
    if (qualifiesAsTabStop(i)) return i;
  return -1;
}

int CContainerUI::GetLastTabStopIndex() {
  for (int i = items_.GetSize() - 1; i >= 0; --i)
    if (qualifiesAsTabStop(i)) return i;
  return -1;
}

// Only a direct item counts as the current place; if the focus is elsewhere, even deeper inside an
// item, the last stop is returned. Without an earlier stop the result is -1, so the caller decides
// about going round.
int CContainerUI::GetPrevTabStopIndex() {
  CControlUI* focus = manager_ ? manager_->GetFocus() : nullptr;
  const int at = focus ? items_.Find(focus) : -1;
  if (at < 0) return GetLastTabStopIndex();
  int found = -1;
  for (int i = 0; i < at; ++i)
    if (qualifiesAsTabStop(i)) found = i;
  return found;
}

int CContainerUI::GetNextTabStopIndex() {
  CControlUI* focus = manager_ ? manager_->GetFocus() : nullptr;
  const int at = focus ? items_.Find(focus) : -1;
  if (at < 0) return GetFirstTabStopIndex();
  int found = -1;
  // Runs backwards and overwrites, so what remains is the stop closest after the focus.
  for (int i = items_.GetSize() - 1; i > at; --i)
    if (qualifiesAsTabStop(i)) found = i;
  return found;
}

// Ordinary items here share one rectangle, so none has a neighbour in any direction; DoEvent takes
// -1 as no move.
int CContainerUI::FindLeftItem() { return -1; }
int CContainerUI::FindRightItem() { return -1; }
int CContainerUI::FindUpItem() { return -1; }
int CContainerUI::FindDownItem() { return -1; }

void CContainerUI::SetFloatPos(int index) {
  CControlUI* item = ownItemAt(index);
  if (!item || !item->IsVisible() || !item->IsFloat()) return;
  const CUISize xy = item->GetFixedXY();
  const int w = item->GetFixedWidth();
  const int h = item->GetFixedHeight();
  const CUIRect& c = item_;
  RECT r{};
  // A negative offset is measured from the far edge: with the right edge at 300, an x of -10 and a
  // width of 50, the item spans 240 to 290.
  if (xy.cx < 0) {
    r.left = c.right + xy.cx - w;
    r.right = c.right + xy.cx;
  } else {
    r.left = c.left + xy.cx;
    r.right = r.left + w;
  }
  if (xy.cy < 0) {
    r.top = c.bottom + xy.cy - h;
    r.bottom = c.bottom + xy.cy;
  } else {
    r.top = c.top + xy.cy;
    r.bottom = r.top + h;
  }
  if (item->IsRelativePos()) {
    const TRelativePosUI rel = item->GetRelativePos();
    const int cw = c.GetWidth();
    const int ch = c.GetHeight();
    // A stored width of zero means no parent size has been recorded yet, so there is no change to
    // apply and the size is only noted below.
    if (rel.parentSize.cx != 0) {
      // The values are percentages of the change in the container's size. Growing from 200 to 300
      // with moveX 50 and zoomX 100, an item at 10 and 40 wide moves to 10 + 50 = 60 and ends at
      // 60 + 100 + 40 = 200.
      r.left += (cw - rel.parentSize.cx) * rel.moveX / 100;
      r.top += (ch - rel.parentSize.cy) * rel.moveY / 100;
      r.right = r.left + (cw - rel.parentSize.cx) * rel.zoomX / 100 + w;
      r.bottom = r.top + (ch - rel.parentSize.cy) * rel.zoomY / 100 + h;
    }
    item->SetRelativeParentSize(cw, ch);
  }
  item->SetPos(r);
}

}  // namespace UiLib
