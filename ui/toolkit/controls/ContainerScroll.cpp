// The scrolling half of the container: its bars, the scroll position and
// how it moves the items, the scroll steps of keys and the wheel, bringing
// an item into view, and the touch pan.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/window/WindowConstants.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/core/SaturatedInt.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {
namespace {

// Values in the low word of a wheel event's wParam; the combo's pop-up sends the same two.
constexpr int kWheelUp = 0;
constexpr int kWheelDown = 1;

}  // namespace

// A hidden or absent bar counts as position 0, so the step methods can calculate from the result
// without checking the bars.
CUISize CContainerUI::GetScrollPos() const {
  return CUISize(barShown(horizontalBar_) ? horizontalBar_->GetScrollPos() : 0,
                 barShown(verticalBar_) ? verticalBar_->GetScrollPos() : 0);
}

CUISize CContainerUI::GetScrollRange() const {
  return CUISize(barShown(horizontalBar_) ? horizontalBar_->GetScrollRange() : 0,
                 barShown(verticalBar_) ? verticalBar_->GetScrollRange() : 0);
}

// Moves the bars first, then shifts the items by what the bars really moved, so that a request a
// bar does not follow in full cannot put the items out of step. If the position goes from 30 to
// 50, an item with its top at 100 goes to 80. Floating items keep their place.
void CContainerUI::SetScrollPos(CUISize pos) {
  int dx = 0, dy = 0;
  if (barShown(verticalBar_)) {
    const int old = verticalBar_->GetScrollPos();
    verticalBar_->SetScrollPos(pos.cy);
    dy = verticalBar_->GetScrollPos() - old;
  }
  if (barShown(horizontalBar_)) {
    const int old = horizontalBar_->GetScrollPos();
    horizontalBar_->SetScrollPos(pos.cx);
    dx = horizontalBar_->GetScrollPos() - old;
  }
  if (dx == 0 && dy == 0) return;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    if (!item->IsVisible() || item->IsFloat()) continue;
    CUIRect r = item->GetPos();
    r.Offset(-dx, -dy);
    item->SetPos(r);
  }
  Invalidate();
  if (manager_) manager_->SendNotify(this, u"scroll");
}

// A step is at least one line of the default font: with a lineSize_ of 8 and a font 16 high it is
// 16. The sideways steps use lineSize_ alone.
void CContainerUI::LineUp() {
  int step = lineSize_;
  if (manager_) step = std::max(step, static_cast<int>(manager_->GetDefaultFontRecord()->metrics.tmHeight));
  const CUISize pos = GetScrollPos();
  SetScrollPos(CUISize(pos.cx, pos.cy - step));
}

void CContainerUI::LineDown() {
  int step = lineSize_;
  if (manager_) step = std::max(step, static_cast<int>(manager_->GetDefaultFontRecord()->metrics.tmHeight));
  const CUISize pos = GetScrollPos();
  SetScrollPos(CUISize(pos.cx, pos.cy + step));
}

// A page is the height between the insets less a shown bar: 200 high with insets of 5 and a bar of
// 16 gives 200 - 5 - 5 - 16 = 174.
void CContainerUI::PageUp() {
  int page = item_.GetHeight() - inset_.top - inset_.bottom;
  if (barShown(horizontalBar_)) page -= horizontalBar_->GetFixedHeight();
  const CUISize pos = GetScrollPos();
  SetScrollPos(CUISize(pos.cx, pos.cy - page));
}

void CContainerUI::PageDown() {
  int page = item_.GetHeight() - inset_.top - inset_.bottom;
  if (barShown(horizontalBar_)) page -= horizontalBar_->GetFixedHeight();
  const CUISize pos = GetScrollPos();
  SetScrollPos(CUISize(pos.cx, pos.cy + page));
}

void CContainerUI::HomeUp() { SetScrollPos(CUISize(GetScrollPos().cx, 0)); }

void CContainerUI::EndDown() { SetScrollPos(CUISize(GetScrollPos().cx, GetScrollRange().cy)); }

void CContainerUI::LineLeft() {
  const CUISize pos = GetScrollPos();
  SetScrollPos(CUISize(pos.cx - lineSize_, pos.cy));
}

void CContainerUI::LineRight() {
  const CUISize pos = GetScrollPos();
  SetScrollPos(CUISize(pos.cx + lineSize_, pos.cy));
}

void CContainerUI::PageLeft() {
  int page = item_.GetWidth() - inset_.left - inset_.right;
  if (barShown(verticalBar_)) page -= verticalBar_->GetFixedWidth();
  const CUISize pos = GetScrollPos();
  SetScrollPos(CUISize(pos.cx - page, pos.cy));
}

void CContainerUI::PageRight() {
  int page = item_.GetWidth() - inset_.left - inset_.right;
  if (barShown(verticalBar_)) page -= verticalBar_->GetFixedWidth();
  const CUISize pos = GetScrollPos();
  SetScrollPos(CUISize(pos.cx + page, pos.cy));
}

void CContainerUI::HomeLeft() { SetScrollPos(CUISize(0, GetScrollPos().cy)); }

void CContainerUI::EndRight() { SetScrollPos(CUISize(GetScrollRange().cx, GetScrollPos().cy)); }

// Can be called repeatedly: an existing bar is kept with its settings, a missing one is made, and
// an unwanted one is deleted at once, which ends the pointers the getters gave out. To change one
// bar, pass the present state of the other.
void CContainerUI::EnableScrollBar(bool vertical, bool horizontal) {
  const auto make = [this](bool isHorizontal) {
    auto* bar = new CScrollBarUI;
    if (isHorizontal) bar->SetHorizontal(true);
    bar->SetOwner(this);
    bar->SetManager(manager_, nullptr, false);
    if (manager_) {
      const char16_t* defaults = manager_->GetClassDefaults(isHorizontal ? u"HScrollBar" : u"VScrollBar");
      if (defaults) bar->ApplyAttributeText(defaults);
    }
    return bar;
  };
  if (!vertical) {
    delete verticalBar_;
    verticalBar_ = nullptr;
  } else if (!verticalBar_) {
    verticalBar_ = make(false);
  }
  if (!horizontal) {
    delete horizontalBar_;
    horizontalBar_ = nullptr;
  } else if (!horizontalBar_) {
    horizontalBar_ = make(true);
  }
  NeedUpdate();
}

void CContainerUI::SetScrollAutoHidden(bool hidden) { scrollAutoHidden_ = hidden; }

CScrollBarUI* CContainerUI::GetVerticalScrollBar() const { return verticalBar_; }

CScrollBarUI* CContainerUI::GetHorizontalScrollBar() const { return horizontalBar_; }

bool CContainerUI::HasVerticalScrollBar() const { return verticalBar_ != nullptr; }

bool CContainerUI::HasHorizontalScrollBar() const { return horizontalBar_ != nullptr; }

// The arguments say how far the content moves, so the position goes the other way: dragging down
// by 15 at position 40 asks for 25.
void CContainerUI::ScrollBy(int dx, int dy) {
  const CUISize pos = GetScrollPos();
  SetScrollPos(CUISize(pos.cx - dx, pos.cy - dy));
}

// Works vertically only. With a view from 0 to 100, an item at 90 to 130 gives a shift of 30 and
// one at -20 to 10 gives -20. An item ending exactly on the lower edge gets 0 and stays.
void CContainerUI::ScrollToItem(int index) {
  CControlUI* item = ownItemAt(index);
  if (!item) return;
  const CUIRect& r = item->GetPos();
  const int top = item_.top + inset_.top;
  int bottom = item_.bottom - inset_.bottom;
  if (barShown(horizontalBar_)) bottom -= horizontalBar_->GetFixedHeight();
  if (r.top >= top && r.bottom < bottom) return;
  int d = r.top < top ? r.top - top : 0;
  if (r.bottom > bottom) d = r.bottom - bottom;
  if (d == 0) return;
  const CUISize pos = GetScrollPos();
  SetScrollPos(CUISize(pos.cx, pos.cy + d));
}

// The rect is the area the items have, the needed sizes are what they take up, and the difference
// decides whether a bar is shown, ranged or hidden. As that changes the area, SetPos runs again
// and can lead back here. The horizontal bar comes first, because its height affects the room the
// vertical one is ranged by.
void CContainerUI::ProcessScrollBar(RECT rect, int neededWidth, int neededHeight) {
  // The ranges are worked out in 64 bits: a needed size saturated at INT_MAX
  // less a negative or huge rect size would overflow int.
  const int64_t rectWidth = int64_t{rect.right} - rect.left;
  const int64_t rectHeight = int64_t{rect.bottom} - rect.top;
  // Re-lays out once more after the bar changed what the items get.
  const auto relayout = [this] { SetPos(item_); };
  if (horizontalBar_) {
    bool next = false;
    if (neededWidth > rectWidth && !horizontalBar_->IsVisible()) {
      horizontalBar_->SetVisible(true);
      horizontalBar_->SetScrollRange(SaturatedInt(neededWidth - rectWidth));
      horizontalBar_->SetScrollPos(0);
      // While the flag is up, the nested layout may not hide the bar for a range of zero or less;
      // without it, showing and hiding could set each other off without end. This pass then
      // returns, as its sizes are out of date.
      scrollBarProcessing_ = true;
      relayout();
      scrollBarProcessing_ = false;
      return;
    }
    if (!horizontalBar_->IsVisible()) {
      next = true;
    }
    if (!next) {
      const int range = SaturatedInt(neededWidth - rectWidth);
      if (range <= 0 && !scrollBarProcessing_) {
        horizontalBar_->SetVisible(false);
        horizontalBar_->SetScrollPos(0);
        horizontalBar_->SetScrollRange(0);
        // The layout that runs now has the room the bar gave back and
        // processes the vertical bar itself; going on with this pass's
        // smaller area would range the vertical bar by the bar's height
        // too much.
        relayout();
        return;
      } else {
        const int h = horizontalBar_->GetFixedHeight();
        // A floating bar lies over the lower edge of the area; any other sits just below it,
        // outside rect.
        horizontalBar_->SetPos(horizontalBar_->IsScrollBarFloat()
                                   ? RECT{rect.left, rect.bottom - h, rect.right, rect.bottom}
                                   : RECT{rect.left, rect.bottom, rect.right, rect.bottom + h});
        if (horizontalBar_->GetScrollRange() != range) {
          // A smaller range may pull the position back. The items were placed for the old
          // position, so in that case they are laid out again.
          const int remembered = horizontalBar_->GetScrollPos();
          // Widened first, because the absolute value of INT_MIN does not fit an int.
          horizontalBar_->SetScrollRange(SaturatedInt(std::abs(int64_t{range})));
          if (horizontalBar_->GetScrollRange() == 0) {
            horizontalBar_->SetVisible(false);
            horizontalBar_->SetScrollPos(0);
          }
          if (remembered > horizontalBar_->GetScrollPos()) relayout();
        }
      }
    }
  }
  if (!verticalBar_) return;
  if (neededHeight > rectHeight && !verticalBar_->IsVisible()) {
    verticalBar_->SetVisible(true);
    verticalBar_->SetScrollRange(SaturatedInt(neededHeight - rectHeight));
    verticalBar_->SetScrollPos(0);
    scrollBarProcessing_ = true;
    relayout();
    scrollBarProcessing_ = false;
    return;
  }
  if (!verticalBar_->IsVisible()) return;
  const int range = SaturatedInt(neededHeight - rectHeight);
  if (range <= 0 && !scrollBarProcessing_) {
    verticalBar_->SetVisible(false);
    verticalBar_->SetScrollPos(0);
    verticalBar_->SetScrollRange(0);
    relayout();
    return;
  }
  const int w = verticalBar_->GetFixedWidth();
  verticalBar_->SetPos(verticalBar_->IsScrollBarFloat() ? RECT{rect.right - w, rect.top, rect.right, rect.bottom}
                                                        : RECT{rect.right, rect.top, rect.right + w, rect.bottom});
  if (verticalBar_->GetScrollRange() != range) {
    const int remembered = verticalBar_->GetScrollPos();
    verticalBar_->SetScrollRange(SaturatedInt(std::abs(int64_t{range})));
    if (verticalBar_->GetScrollRange() == 0) {
      verticalBar_->SetVisible(false);
      verticalBar_->SetScrollPos(0);
    }
    if (remembered > verticalBar_->GetScrollPos()) relayout();
  }
}

// Returns false if the event is of no use here, so that DoEvent passes it on. The vertical bar has
// precedence; with only a horizontal one the same keys and the wheel move sideways, so Down goes a
// line to the right.
bool CContainerUI::scrollByKeys(const TEventRecordUI& event) {
  namespace win = platform::window;
  const bool vertical = barShown(verticalBar_) && verticalBar_->IsEnabled();
  const bool horizontal = barShown(horizontalBar_) && horizontalBar_->IsEnabled();
  if (!vertical && !horizontal) return false;
  int step = -1;  // 0 page back, 1 page on, 2 end, 3 home, 4 line back, 5 line on
  if (event.type == kEventKeyDown) {
    switch (event.key) {
      case win::VK_PRIOR: step = 0; break;
      case win::VK_NEXT: step = 1; break;
      case win::VK_END: step = 2; break;
      case win::VK_HOME: step = 3; break;
      case win::VK_UP: step = 4; break;
      case win::VK_DOWN: step = 5; break;
      default: return false;
    }
  } else {
    // Whatever is not a key press is read as a wheel event; DoEvent lets no other types in.
    const int wheel = static_cast<int>(event.wParam & 0xFFFF);
    if (wheel == kWheelUp) {
      step = 4;
    } else if (wheel == kWheelDown) {
      step = 5;
    } else {
      return false;
    }
  }
  if (vertical) {
    switch (step) {
      case 0: PageUp(); break;
      case 1: PageDown(); break;
      case 2: EndDown(); break;
      case 3: HomeUp(); break;
      case 4: LineUp(); break;
      default: LineDown(); break;
    }
  } else {
    switch (step) {
      case 0: PageLeft(); break;
      case 1: PageRight(); break;
      case 2: EndRight(); break;
      case 3: HomeLeft(); break;
      case 4: LineLeft(); break;
      default: LineRight(); break;
    }
  }
  return true;
}

// Returns true when the event is used up. One finger is followed, by its id, and it scrolls from
// its first move on, even before the threshold is reached.
bool CContainerUI::panByTouch(const TEventRecordUI& event) {
  const auto* touch = reinterpret_cast<const TTouchRecordUI*>(event.lParam);
  switch (event.type) {
    case kEventTouchDown:
      if (touching_ || !touch) return true;
      panDistance_ = POINT{0, 0};
      lastTouch_ = POINT{touch->x, touch->y};
      trackedPointer_ = static_cast<int>(touch->id);
      touching_ = true;
      return true;
    case kEventTouchMove:
      if (touching_ && touch && static_cast<int>(touch->id) == trackedPointer_) {
        const int dx = touch->x - lastTouch_.x;
        const int dy = touch->y - lastTouch_.y;
        ScrollBy(dx, dy);
        // Distances add up without sign, so 12 out and 12 back make 24. Once past the threshold,
        // each further move sends the cancel again, as the sums are cleared only when a new pan
        // starts.
        panDistance_.x += std::abs(dx);
        panDistance_.y += std::abs(dy);
        if ((panDistance_.x > panThreshold_ || panDistance_.y > panThreshold_) && manager_)
          manager_->SendCaptureCancel();
        lastTouch_ = POINT{touch->x, touch->y};
      }
      return true;
    case kEventTouchUp:
      lastTouch_ = POINT{-1, -1};
      trackedPointer_ = -1;
      touching_ = false;
      // False lets DoEvent carry on with its usual handling of the release.
      return false;
    case kEventTouchDownMore: return true;
    case kEventTouchUpMore:
      // When the followed finger lifts and others stay, the pan passes to the manager's second
      // touch if the lifted one was first, else to the first. Another finger lifting changes
      // nothing.
      if (!touch || static_cast<int>(touch->id) != trackedPointer_ || !manager_) return false;
      trackedPointer_ =
          manager_->IndexOfTouchId(trackedPointer_) == 0 ? manager_->TouchIdAt(1) : manager_->TouchIdAt(0);
      return true;
    default: return false;
  }
}

}  // namespace UiLib
