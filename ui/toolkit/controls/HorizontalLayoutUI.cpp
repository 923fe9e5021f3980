/*
 * Lays out child items in one row, measures that row for wrap-content sizing, and lets the user
 * resize it by dragging an edge strip. SetPos works in two passes: the first totals widths and
 * gaps, the second places the items and reports the content width to the scroll bar. DoEvent runs
 * a drag as press, move and release. Moves change dragRect_ and the fixed width, then either
 * request a new layout at once or show a preview strip through the manager's post-paint list until
 * release. That registration belongs to a non-immediate drag and must be removed when it ends.
 */
#include "ui/toolkit/controls/HorizontalLayoutUI.h"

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

// Stands for "no width limit" while measuring.
constexpr int kRowMeasureUnlimited = 9999;

RECT uniteStrips(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// The maximum is applied last, so it wins if the two limits contradict each other: a minimum of
// 100 with a maximum of 80 gives 80.
int rowClampWidth(const CControlUI* item, int width) {
  return std::min(std::max(width, item->GetMinWidth()), item->GetMaxWidth());
}

int rowClampHeight(const CControlUI* item, int height) {
  return std::min(std::max(height, item->GetMinHeight()), item->GetMaxHeight());
}

}  // namespace

// A non-immediate drag has this object registered for post-painting, and the manager must not be
// left with a pointer to a destroyed layout.
CHorizontalLayoutUI::~CHorizontalLayoutUI() {
  if (manager_ && IsDragging() && !immediate_) manager_->RemovePostPaint(this);
}

const char16_t* CHorizontalLayoutUI::GetClass() const { return u"HorizontalLayoutUI"; }

void* CHorizontalLayoutUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"HorizontalLayout")) return this;
  return CContainerUI::GetInterface(name);
}

uint32_t CHorizontalLayoutUI::GetControlFlags() const {
  uint32_t flags = CContainerUI::GetControlFlags();
  if (IsEnabled() && sepWidth_ != 0) flags |= kControlSetCursor;
  return flags;
}

// An estimated width of 0 marks an item as stretchable. Floating items are positioned separately
// and take no room in the row, and invisible ones are skipped in both passes. Sums are kept in 64
// bits and saturated when turned back into coordinates, so huge widths cannot overflow.
void CHorizontalLayoutUI::SetPos(RECT rect) {
  CControlUI::SetPos(rect);
  const CUIRect rc = contentRect(true);
  if (items_.GetSize() == 0) {
    ProcessScrollBar(rc, 0, 0);
    return;
  }
  int available = rc.GetWidth();
  // With the scroll bar showing, the row may use the full scrollable width and not just the
  // visible part.
  if (barShown(horizontalBar_)) available += horizontalBar_->GetScrollRange();
  const int contentHeight = rc.GetHeight();

  // First pass: what the fixed items take and how many share the rest.
  int64_t fixedTotal = 0;
  int64_t needed = 0;
  int stretchable = 0;
  int counted = 0;
  CControlUI* matchParent = nullptr;
  int matchParentWidth = 0;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    if (!item->IsVisible() || item->IsFloat()) continue;
    // If several items are marked match-parent, the last visible one that does not float is the
    // one that may shrink.
    if (item->IsMatchParent()) matchParent = item;
    int width = item->EstimateSize(CUISize(available, contentHeight)).cx;
    int neededWidth = width;
    if (width != 0) {
      width = rowClampWidth(item, width);
      neededWidth = width;
      if (item == matchParent) matchParentWidth = width;
    } else {
      ++stretchable;
      // A stretchable item adds only its padding to fixedTotal, but its minimum width counts
      // towards needed, which decides whether the row is too wide.
      neededWidth = item->GetMinWidth();
    }
    const CUIRect pad = item->GetPadding();
    fixedTotal += int64_t{pad.left} + width + pad.right;
    needed += int64_t{neededWidth} + pad.left + pad.right;
    ++counted;
  }
  fixedTotal += int64_t{counted - 1} * childPadding_;
  needed += int64_t{counted - 1} * childPadding_;
  // Equal share for each stretchable item. With 300 available, one item of 100, two stretchable
  // ones and two gaps of 10, fixedTotal is 120 and each share is (300 - 120) / 2 = 90. An overfull
  // row gives 0, and item minimums then apply.
  const int stretch = stretchable > 0 ? SaturatedInt(std::max<int64_t>(0, (available - fixedTotal) / stretchable)) : 0;

  // Scrolling works by starting the row further left by the scroll position.
  int64_t x = rc.left - (barShown(horizontalBar_) ? horizontalBar_->GetScrollPos() : 0);
  int64_t remaining = available;
  int64_t remainingFixed = fixedTotal;
  int64_t placed = 0;
  int stretchSeen = 0;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    const CUIRect pad = item->GetPadding();
    remaining -= pad.left;
    int width = item->EstimateSize(CUISize(SaturatedInt(remaining), contentHeight)).cx;
    if (width != 0) {
      // The match-parent item absorbs the whole excess: if 350 is needed, 300 is available and it
      // measured 120, it gets 120 + 300 - 350 = 70. The clamp below may raise that to its minimum
      // width.
      if (needed > available && item == matchParent)
        width = SaturatedInt(std::max<int64_t>(0, matchParentWidth + available - needed));
      width = rowClampWidth(item, width);
      remainingFixed -= int64_t{width} + pad.left + pad.right;
    } else {
      ++stretchSeen;
      width = stretchSeen == stretchable ? SaturatedInt(std::max<int64_t>(0, remaining + pad.left - remainingFixed))
                                         : stretch;
      width = rowClampWidth(item, width);
    }
    int height = item->GetFixedHeight();
    // A fixed height of 0 means the item fills the row's height less its own padding.
    if (height == 0) height = contentHeight - pad.top - pad.bottom;
    height = rowClampHeight(item, std::max(height, 0));
    item->SetPos(RECT{SaturatedInt(x + pad.left), rc.top + pad.top, SaturatedInt(x + pad.left + width),
                      rc.top + pad.top + height});
    x += int64_t{pad.left} + width + pad.right + childPadding_;
    placed += int64_t{pad.left} + width + pad.right;
    remaining -= int64_t{width} + pad.right + childPadding_;
  }
  ProcessScrollBar(rc, SaturatedInt(int64_t{counted - 1} * childPadding_ + placed), 0);
}

// Measures in two passes. Items with a fixed or wrap-content width go first, so that the others
// are offered only the width they leave over. The result includes the layout's insets, and its
// height is that of the tallest item with padding.
CUISize CHorizontalLayoutUI::MeasureContent(int cx, int cy) {
  int64_t availableWidth = cx - inset_.left - inset_.right;
  const int availableHeight = cy - inset_.top - inset_.bottom;
  bool limited = true;
  // A row that can scroll or that sizes to its content puts no limit on its items, so their widths
  // are not deducted from what later items are offered.
  if (horizontalBar_ || widthMode_ == kWrapContent) {
    availableWidth = kRowMeasureUnlimited;
    limited = false;
  }
  const int count = items_.GetSize();
  // Right-to-left changes only the order of measuring: under a width limit the last items then
  // claim their space first.
  const auto itemAt = [&](int n) { return ownItemAt(wrapContentRtl_ ? count - 1 - n : n); };
  int64_t total = 0;
  int maxHeight = 0;
  int counted = 0;
  const auto measure = [&](CControlUI* item, bool waiting) {
    const CUIRect pad = item->GetPadding();
    const int iw = SaturatedInt(availableWidth - pad.left - pad.right);
    const int ih = availableHeight - pad.top - pad.bottom;
    CUISize s = item->MeasureWrapSize(iw, ih);
    // An item from the second pass may report no wrapped width, in which case its ordinary
    // estimate is used.
    if (waiting && s.cx == 0) s.cx = item->EstimateSize(CUISize(iw, ih)).cx;
    const int64_t w = int64_t{s.cx} + pad.left + pad.right;
    total += w;
    if (limited) availableWidth -= w;
    maxHeight = std::max(maxHeight, s.cy + pad.top + pad.bottom);
  };
  bool anyWaiting = false;
  for (int n = 0; n < count; ++n) {
    CControlUI* item = itemAt(n);
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      // The size of a floating item is ignored here, since it adds nothing to the row.
      item->MeasureWrapSize(kRowMeasureUnlimited, kRowMeasureUnlimited);
      continue;
    }
    if (item->GetFixedWidth() == 0 && item->GetWidthMode() != kWrapContent) {
      anyWaiting = true;
      continue;
    }
    measure(item, false);
    ++counted;
  }
  for (int n = 0; n < count && anyWaiting; ++n) {
    CControlUI* item = itemAt(n);
    if (!item->IsVisible() || item->IsFloat() || item->GetFixedWidth() != 0 || item->GetWidthMode() == kWrapContent)
      continue;
    measure(item, true);
  }
  return CUISize(SaturatedInt(int64_t{counted - 1} * childPadding_ + total + inset_.left + inset_.right),
                 maxHeight + inset_.top + inset_.bottom);
}

// A separator width of 0 turns all drag handling off. Otherwise presses on the strip, and moves
// and releases during a drag, are consumed here and do not reach the container.
void CHorizontalLayoutUI::DoEvent(TEventRecordUI& event) {
  if (sepWidth_ == 0) {
    CContainerUI::DoEvent(event);
    return;
  }
  const POINT p = event.mousePoint;
  if (event.type == kEventButtonDown && IsEnabled() && rects::contains(GetSepRect(false), p)) {
    sepState_ |= kSepDragging;
    lastMouse_ = p;
    // The drag works on a copy, so in non-immediate mode item_ keeps the old rectangle until the
    // button is released.
    dragRect_ = item_;
    if (!immediate_ && manager_) manager_->AddPostPaint(this);
    return;
  }
  if (event.type == kEventButtonUp && IsDragging()) {
    sepState_ &= ~kSepDragging;
    item_ = dragRect_;
    if (!immediate_ && manager_) manager_->RemovePostPaint(this);
    RequestParentLayout();
    return;
  }
  if (event.type == kEventMouseMove && IsDragging()) {
    const int dx = p.x - lastMouse_.x;
    lastMouse_ = p;
    CUIRect r = dragRect_;
    const int minWidth = GetMinWidth();
    const int maxWidth = GetMaxWidth();
    if (sepWidth_ < 0) {
      // After the edge stops at a limit the pointer can run ahead of it. Movement back is ignored
      // until the pointer is over the strip again, which keeps the two together. With a strip from
      // 100 to 106, a move to the right with the pointer at 90 does nothing.
      if ((dx > 0 && p.x < r.left) || (dx < 0 && p.x > r.left - sepWidth_)) return;
      int left = r.left + dx;
      // Stops the edge at the minimum width. For a rectangle from 100 to 160, a minimum of 50 and
      // a move of +20, the new width would be 40, so left becomes 160 - 50 = 110. If the width is
      // already at the minimum, nothing changes.
      if (minWidth >= r.right - left) {
        if (r.GetWidth() <= minWidth) return;
        left = r.right - minWidth;
      }
      if (r.right - left >= maxWidth) {
        if (r.GetWidth() >= maxWidth) return;
        left = r.right - maxWidth;
      }
      r.left = left;
    } else {
      // Same rule for a strip on the right edge, which lies between right - sepWidth_ and right.
      if ((dx > 0 && p.x < r.right - sepWidth_) || (dx < 0 && p.x > r.right)) return;
      int right = r.right + dx;
      if (minWidth >= right - r.left) {
        if (r.GetWidth() <= minWidth) return;
        right = r.left + minWidth;
      }
      if (right - r.left >= maxWidth) {
        if (r.GetWidth() >= maxWidth) return;
        right = r.left + maxWidth;
      }
      r.right = right;
    }
    // Must be read before dragRect_ changes, or the old preview strip would not be repainted.
    const CUIRect oldStrip = GetSepRect(true);
    dragRect_ = r;
    // The new width is stored as the fixed width, so the parent's next layout can pick it up.
    fixedSize_.cx = r.GetWidth();
    if (immediate_) {
      item_ = dragRect_;
      RequestParentLayout();
    } else if (manager_) {
      // One rectangle covers the old preview, the new preview and the strip at the layout's
      // current edge.
      manager_->Invalidate(uniteStrips(uniteStrips(oldStrip, GetSepRect(true)), GetSepRect(false)));
    }
    return;
  }
  if (event.type == kEventSetCursor && IsEnabled() && rects::contains(GetSepRect(false), p)) {
    platform::window::SetCursor(platform::window::LoadCursorW(nullptr, platform::window::IDC_SIZEWE));
    return;
  }
  CContainerUI::DoEvent(event);
}

void CHorizontalLayoutUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (SameText(name, u"sepwidth")) {
    SetSepWidth(ParseScaledIntX(value));
  } else if (SameText(name, u"sepimm")) {
    SetSepImmediate(SameText(value, u"true"));
  } else if (SameText(name, u"resolvewrapcontentrtl")) {
    SetWrapContentRtl(SameText(value, u"true"));
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

void CHorizontalLayoutUI::DoPostPaint(HDC dc, const RECT&) {
  if (IsDragging() && !immediate_) CRenderKitUI::FillColor(dc, GetSepRect(true), kSepPreviewColor, manager_);
}

int CHorizontalLayoutUI::FindLeftItem() { return GetPrevTabStopIndex(); }

int CHorizontalLayoutUI::FindRightItem() { return GetNextTabStopIndex(); }

// Leaving preview mode in the middle of a drag has to unregister here, because the release handler
// and the destructor skip the removal once immediate_ is true.
void CHorizontalLayoutUI::SetSepImmediate(bool immediate) {
  if (immediate == immediate_) return;
  if (IsDragging() && !immediate_ && manager_) manager_->RemovePostPaint(this);
  immediate_ = immediate;
}

// A positive width puts the strip on the right edge, a negative one on the left: for a rectangle
// from 0 to 100, a width of 4 gives 96 to 100 and -4 gives 0 to 4. The strip never extends past
// the opposite edge of a narrower layout, and a width of 0 yields a default rectangle.
CUIRect CHorizontalLayoutUI::GetSepRect(bool dragging) const {
  const CUIRect& r = dragging && IsDragging() ? dragRect_ : item_;
  if (sepWidth_ > 0) return CUIRect(std::max(r.left, r.right - sepWidth_), r.top, r.right, r.bottom);
  if (sepWidth_ < 0) return CUIRect(r.left, r.top, std::min(r.left - sepWidth_, r.right), r.bottom);
  return CUIRect();
}

}  // namespace UiLib
