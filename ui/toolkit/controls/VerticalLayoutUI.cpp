/*
 * Stacks a container's visible, non-floating items in one column and lets the user drag a
 * separator band to change the column's own height. SetPos totals the heights known up front,
 * shares what is left among items that estimate to 0, then places them and hands the total to the
 * scroll bars; MeasureContent answers size queries with its own two-step walk. A drag runs through
 * DoEvent as press, moves and release, sharing dragRect_, lastMouse_ and sepState_. In deferred
 * mode only a preview band follows the mouse and item_ changes on release; in immediate mode each
 * accepted move updates item_ and requests a parent layout.
 */
#include "ui/toolkit/controls/VerticalLayoutUI.h"

#include <algorithm>

#include "platform/window/WindowConstants.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/core/SaturatedInt.h"
#include "ui/toolkit/core/ScaledInt.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {
namespace {

// Room offered when height must not restrict an item: under a vertical scroll bar, in wrap-content
// mode, and in both directions for floating items.
constexpr int kMeasureUnlimitedHeight = 9999;

// Empty rectangles get no special treatment: uniting with an all-zero one would stretch the result
// to the origin.
RECT unite(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// The maximum is applied last, so it wins if an item's minimum is larger.
int clampHeight(const CControlUI* item, int height) {
  height = std::max(height, item->GetMinHeight());
  return std::min(height, item->GetMaxHeight());
}

}  // namespace

CVerticalLayoutUI::~CVerticalLayoutUI() {
  // Only a deferred drag registers for post-painting, so only a layout destroyed in the middle of
  // one has to take its pointer back from the manager.
  if (manager_ && dragging() && !immediate_) manager_->RemovePostPaint(this);
}

const char16_t* CVerticalLayoutUI::GetClass() const { return u"VerticalLayoutUI"; }

void* CVerticalLayoutUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"VerticalLayout")) return this;
  return CContainerUI::GetInterface(name);
}

uint32_t CVerticalLayoutUI::GetControlFlags() const {
  uint32_t flags = CContainerUI::GetControlFlags();
  // Same conditions as the set-cursor branch of DoEvent: enabled, with a separator.
  if (IsEnabled() && sepHeight_ != 0) flags |= kControlSetCursor;
  return flags;
}

void CVerticalLayoutUI::SetPos(RECT rect) {
  CControlUI::SetPos(rect);
  const CUIRect rc = contentRect(true);
  if (items_.GetSize() == 0) {
    neededHeight_ = 0;
    ProcessScrollBar(rc, 0, 0);
    return;
  }
  int aw = rc.GetWidth();
  // With a horizontal bar, items are laid out over the whole scrollable width; x below is then
  // shifted left by the scroll position.
  if (barShown(horizontalBar_)) aw += horizontalBar_->GetScrollRange();
  const int ah = rc.GetHeight();
  int64_t fixedTotal = 0;
  int flexible = 0;
  int estimated = 0;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    if (!item->IsVisible() || item->IsFloat()) continue;
    const CUISize size = item->EstimateSize(CUISize(aw, ah));
    int height = size.cy;
    if (height == 0) {
      ++flexible;
    } else {
      height = clampHeight(item, height);
    }
    const CUIRect pad = item->GetPadding();
    // Flexible items add their padding here with a height of 0, so their share is computed from
    // what remains after all paddings.
    fixedTotal += pad.top + height + pad.bottom;
    ++estimated;
  }
  fixedTotal += int64_t{estimated - 1} * childPadding_;
  // With ah 100, fixedTotal 40 and two flexible items, each share is 30. If the fixed part is
  // already taller than the area, the share is 0, not negative.
  const int expand = flexible > 0 ? SaturatedInt(std::max<int64_t>(0, (ah - fixedTotal) / flexible)) : 0;

  const int x = rc.left - (barShown(horizontalBar_) ? horizontalBar_->GetScrollPos() : 0);
  int64_t y = rc.top - (barShown(verticalBar_) ? verticalBar_->GetScrollPos() : 0);
  int64_t remainingHeight = ah;
  int64_t remainingFixed = fixedTotal;
  int64_t needed = 0;
  int flexibleSeen = 0;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    const CUIRect pad = item->GetPadding();
    remainingHeight -= pad.top;
    // Estimated again, this time against the height still left below the items already placed.
    const CUISize size = item->EstimateSize(CUISize(aw, SaturatedInt(remainingHeight)));
    int height = size.cy;
    if (height != 0) {
      height = clampHeight(item, height);
      remainingFixed -= height + pad.top + pad.bottom;
    } else {
      ++flexibleSeen;
      height = expand;
      // The last flexible item takes the remainder that integer division dropped: with ah 100,
      // three flexible items and no padding or gaps, the shares are 33, 33 and 34.
      if (flexibleSeen == flexible)
        height = SaturatedInt(std::max<int64_t>(0, pad.top + remainingHeight - remainingFixed));
      height = clampHeight(item, height);
    }
    int width = item->GetFixedWidth();
    if (width == 0) width = aw - pad.left - pad.right;
    width = std::max(width, 0);
    width = std::min(std::max(width, item->GetMinWidth()), item->GetMaxWidth());
    item->SetPos(
        RECT{x + pad.left, SaturatedInt(y + pad.top), x + pad.left + width, SaturatedInt(y + pad.top + height)});
    y += int64_t{pad.top} + height + pad.bottom + childPadding_;
    // Unlike y, this sum starts at 0 and not at the scroll offset, so neededHeight_ does not
    // depend on how far the user has scrolled.
    needed += int64_t{pad.top} + height + pad.bottom;
    remainingHeight -= int64_t{height} + pad.bottom + childPadding_;
  }
  needed += int64_t{estimated - 1} * childPadding_;
  neededHeight_ = SaturatedInt(needed);
  // The bars are placed just outside the area the items had (right of it,
  // below it), so that area, without the bars' room, is what they are
  // sized against; with their room given back they would lie outside the
  // layout.
  ProcessScrollBar(rc, 0, needed);
}

CUISize CVerticalLayoutUI::MeasureContent(int cx, int cy) {
  const int aw = cx - inset_.left - inset_.right;
  int64_t ah = cy - inset_.top - inset_.bottom;
  bool limited = true;
  // Without a limit, ah also stays constant, so every item is offered the same height instead of
  // what its predecessors left.
  if (verticalBar_ || heightMode_ == kWrapContent) {
    ah = kMeasureUnlimitedHeight;
    limited = false;
  }
  int64_t width = 0;
  int64_t height = 0;
  int counted = 0;
  int flexible = 0;
  const auto measure = [&](CControlUI* item, bool isFlexible) {
    const CUIRect pad = item->GetPadding();
    const int iw = aw - pad.left - pad.right;
    const int ih = SaturatedInt(ah - pad.top - pad.bottom);
    CUISize s = item->MeasureWrapSize(iw, ih);
    if (isFlexible && s.cy == 0) s.cy = item->EstimateSize(CUISize(iw, ih)).cy;
    const int64_t w = int64_t{s.cx} + pad.left + pad.right;
    const int64_t h = int64_t{s.cy} + pad.top + pad.bottom;
    if (limited) ah -= h;
    width = std::max(width, w);
    height += h;
  };
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    if (!item->IsVisible()) continue;
    // A wrap-content item not measured yet has a fixed height of 0 too: its
    // height mode tells it from a flexible one.
    const bool wrap = item->GetHeightMode() == kWrapContent;
    // Flexible items wait for the second loop, so that the others have already taken their part of
    // a limited height.
    if (item->GetFixedHeight() == 0 && !wrap) {
      ++flexible;
      continue;
    }
    if (item->IsFloat()) {
      // The returned size is dropped: a floating item is measured for its own sake and adds
      // nothing to this layout's size.
      item->MeasureWrapSize(kMeasureUnlimitedHeight, kMeasureUnlimitedHeight);
      continue;
    }
    measure(item, false);
    ++counted;
  }
  for (int i = 0; i < items_.GetSize() && flexible > 0; ++i) {
    CControlUI* item = ownItemAt(i);
    if (!item->IsVisible() || item->GetFixedHeight() != 0 || item->GetHeightMode() == kWrapContent) continue;
    // Counted down before the float test, because the first loop counted flexible floating items
    // too.
    --flexible;
    if (item->IsFloat()) continue;
    measure(item, true);
  }
  CUISize result(SaturatedInt(width + inset_.left + inset_.right),
                 SaturatedInt(height + int64_t{counted - 1} * childPadding_ + inset_.top + inset_.bottom));
  // A scrolling layout need not be taller than the room offered: content of 500 in a cy of 300
  // reports 300, and the bar reaches the rest.
  if (verticalBar_ && heightMode_ == kWrapContent) result.cy = std::max(0, std::min(result.cy, cy));
  return result;
}

void CVerticalLayoutUI::DoEvent(TEventRecordUI& event) {
  if (sepHeight_ == 0) {
    CContainerUI::DoEvent(event);
    return;
  }
  const POINT p = event.mousePoint;
  if (event.type == kEventButtonDown && IsEnabled() && rects::contains(GetSepRect(false), p)) {
    sepState_ |= kSepDragging;
    lastMouse_ = p;
    dragRect_ = item_;
    if (!immediate_ && manager_) manager_->AddPostPaint(this);
    return;
  }
  if (event.type == kEventButtonUp && dragging()) {
    sepState_ &= ~kSepDragging;
    item_ = dragRect_;
    if (!immediate_ && manager_) manager_->RemovePostPaint(this);
    RequestParentLayout();
    return;
  }
  if (event.type == kEventMouseMove && dragging()) {
    const int dy = p.y - lastMouse_.y;
    // Stored before any of the early returns below, so dy is the step since the previous move even
    // if that move was rejected.
    lastMouse_ = p;
    CUIRect r = dragRect_;
    const int minHeight = GetMinHeight();
    const int maxHeight = GetMaxHeight();
    if (sepHeight_ < 0) {
      if ((dy > 0 && p.y < r.top) || (dy < 0 && p.y > r.top + sepHeight_)) return;
      int top = r.top + dy;
      if (minHeight >= r.bottom - top) {
        if (r.GetHeight() <= minHeight) return;
        top = r.bottom - minHeight;
      }
      if (r.bottom - top >= maxHeight) {
        if (r.GetHeight() >= maxHeight) return;
        top = r.bottom - maxHeight;
      }
      r.top = top;
    } else {
      if ((dy > 0 && p.y < r.bottom + sepHeight_) || (dy < 0 && p.y > r.bottom)) return;
      int bottom = r.bottom + dy;
      // A step past the minimum stops exactly on it: height 120, minimum 100 and dy -50 would give
      // 70, so bottom is set for 100. A layout already at or below the minimum ignores the move.
      if (minHeight >= bottom - r.top) {
        if (r.GetHeight() <= minHeight) return;
        bottom = r.top + minHeight;
      }
      if (bottom - r.top >= maxHeight) {
        if (r.GetHeight() >= maxHeight) return;
        bottom = r.top + maxHeight;
      }
      r.bottom = bottom;
    }
    // Taken before dragRect_ changes, so that the repainted area covers the band's old place as
    // well as its new one.
    const CUIRect oldBand = GetSepRect(true);
    dragRect_ = r;
    fixedSize_.cy = r.GetHeight();
    if (!immediate_) {
      if (manager_) {
        RECT area = unite(oldBand, GetSepRect(true));
        area = unite(area, GetSepRect(false));
        manager_->Invalidate(area);
      }
    } else {
      // Deferred mode leaves item_ alone until the button is released.
      item_ = dragRect_;
      RequestParentLayout();
    }
    return;
  }
  if (event.type == kEventSetCursor && IsEnabled() && rects::contains(GetSepRect(false), p)) {
    platform::window::SetCursor(platform::window::LoadCursorW(nullptr, platform::window::IDC_SIZENS));
    return;
  }
  CContainerUI::DoEvent(event);
}

void CVerticalLayoutUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (SameText(name, u"sepheight")) {
    SetSepHeight(ParseScaledIntX(value));
  } else if (SameText(name, u"sepimm")) {
    SetSepImmediate(SameText(value, u"true"));
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

void CVerticalLayoutUI::DoPostPaint(HDC dc, const RECT&) {
  if (dragging() && !immediate_) CRenderKitUI::FillColor(dc, GetSepRect(true), kSepPreviewColor, manager_);
}

// In a vertical stack, up and down are simply the previous and next tab stop.
int CVerticalLayoutUI::FindUpItem() { return GetPrevTabStopIndex(); }

int CVerticalLayoutUI::FindDownItem() { return GetNextTabStopIndex(); }

void CVerticalLayoutUI::SetSepHeight(int height) { sepHeight_ = height; }

void CVerticalLayoutUI::SetSepImmediate(bool immediate) {
  if (immediate == immediate_) return;
  // Must happen before the mode changes: on release, DoEvent skips the removal in immediate mode,
  // and the registration would remain.
  if (dragging() && !immediate_ && manager_) manager_->RemovePostPaint(this);
  immediate_ = immediate;
}

CUIRect CVerticalLayoutUI::GetSepRect(bool draggingRect) const {
  const CUIRect& r = draggingRect && dragging() ? dragRect_ : item_;
  // The sign picks the edge and the band never leaves the rectangle. For a top of 0 and a bottom
  // of 200, 6 gives 194 to 200 and -6 gives 0 to 6.
  if (sepHeight_ > 0) return CUIRect(r.left, std::max(r.top, r.bottom - sepHeight_), r.right, r.bottom);
  if (sepHeight_ < 0) return CUIRect(r.left, r.top, r.right, std::min(r.top - sepHeight_, r.bottom));
  return CUIRect();
}

}  // namespace UiLib
