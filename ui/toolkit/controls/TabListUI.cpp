/*
 * Holds the tab strip's selection, keeps its items numbered and lays them out in a row or a
 * column. Keys and the wheel go through DoEvent to SelectItem, and so do clicks, by way of the
 * item's own Select. curSel_ and each tab item's index must match the child order, so the methods
 * that insert, move or remove children repair both. Layout runs from SetPos in two passes, one to
 * measure and one to place, and ends by reporting the needed length to the scroll bars.
 */
#include "ui/toolkit/controls/TabListUI.h"

#include <algorithm>
#include <cstdint>

#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/core/SaturatedInt.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/FontRecordUI.h"

namespace UiLib {
namespace {

// Compared with the low word of the wheel event's wParam; other values there count as up.
constexpr WPARAM kTabWheelDown = 1;
constexpr char16_t kKeyLeft = 0x25;
constexpr char16_t kKeyRight = 0x27;
constexpr char16_t kKeyF4 = 0x73;
// Added to the default font's height when the strip has no fixed one: a font 16 high gives a strip
// 28 high.
constexpr int kStripExtraHeight = 12;

// The upper limit is applied last and wins if the limits cross, a case std::clamp does not allow.
int stripClamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

}  // namespace

CTabListUI::CTabListUI() = default;
CTabListUI::~CTabListUI() = default;

const char16_t* CTabListUI::GetClass() const { return u"TabUI"; }

void* CTabListUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"TabList")) return this;
  // Cast before it becomes void*, since the interface base may have another address than the
  // control.
  if (SameText(name, u"IListOwner")) return static_cast<ITabListOwnerUI*>(this);
  return CContainerUI::GetInterface(name);
}

uint32_t CTabListUI::GetControlFlags() const {
  // Adds the tab stop while nothing is selected, so the keyboard can still reach a strip that has
  // no current item to take focus.
  return CContainerUI::GetControlFlags() | (curSel_ < 0 ? uint32_t(kControlTabStop) : 0u);
}

void CTabListUI::GetAccessibleNodeData(AxNodeData* data) {
  CContainerUI::GetAccessibleNodeData(data);
  data->role = kAxRolePageTabList;
  data->SetInt(kAxSelectedChild, curSel_);
}

void CTabListUI::SetVertical(bool vertical) {
  if (vertical == vertical_) return;
  vertical_ = vertical;
  NeedUpdate();
}

// Both ends are included and cut to the children there are. Children that aren't tab items are
// skipped but still take up a number.
void CTabListUI::renumber(int from, int to) {
  for (int i = std::max(from, 0); i <= to && i < GetCount(); ++i)
    if (ITabListItemUI* item = AsTabListItem(GetItemAt(i))) item->SetIndex(i);
}

// Clears the old selection before it looks at the new index, so a refused index leaves nothing
// selected. With three items, 7 is cut to 2, while -1 clears the selection and returns false.
// Clearing alone sends no "itemselect".
bool CTabListUI::SelectItem(int index, bool takeFocus) {
  if (index == curSel_) return true;
  const int previous = curSel_;
  if (curSel_ >= 0) {
    ITabListItemUI* current = AsTabListItem(GetItemAt(curSel_));
    if (!current) return false;
    current->Select(false);
    curSel_ = -1;
  }
  if (index < 0 || GetCount() == 0) return false;
  index = std::min(index, GetCount() - 1);
  CControlUI* control = GetItemAt(index);
  ITabListItemUI* item = AsTabListItem(control);
  if (!control->IsVisible() || !control->IsEnabled() || !item) return false;
  // Set before the item is told. Its Select calls back here with its own index, and the equality
  // check at the top ends that call; an item with an outdated index would select a different one.
  curSel_ = index;
  item->Select(true);
  if (takeFocus) control->SetFocus();
  if (manager_) manager_->SendNotify(this, u"itemselect", WPARAM(index), LPARAM(previous));
  Invalidate();
  return true;
}

bool CTabListUI::SetItemIndex(CControlUI* control, int index) {
  const int old = GetItemIndex(control);
  if (old < 0) return false;
  // The current item is remembered by pointer, because its index may change in the move.
  CControlUI* current = curSel_ >= 0 ? GetItemAt(curSel_) : nullptr;
  if (!CContainerUI::SetItemIndex(control, index)) return false;
  // Only the items between the two places shift: moving 4 to 1 renumbers 1 to 4.
  renumber(std::min(old, index), std::max(old, index));
  if (current) curSel_ = GetItemIndex(current);
  return true;
}

bool CTabListUI::Add(CControlUI* control) {
  if (ITabListItemUI* item = AsTabListItem(control)) {
    item->SetOwner(this);
    // The count before the insert is the new item's index. Appending moves no other item, so
    // curSel_ needs no change.
    item->SetIndex(GetCount());
  }
  return CContainerUI::AddAt(control, GetCount());
}

bool CTabListUI::AddAt(CControlUI* control, int index) {
  if (!CContainerUI::AddAt(control, index)) return false;
  if (ITabListItemUI* item = AsTabListItem(control)) {
    item->SetOwner(this);
    item->SetIndex(index);
  }
  // The items after the new one have moved up by one.
  renumber(index + 1, GetCount() - 1);
  // Keeps the same item selected: with curSel_ at 2, an insert at 2 makes it 3.
  if (curSel_ >= index) ++curSel_;
  return true;
}

bool CTabListUI::Remove(CControlUI* control) {
  const int index = GetItemIndex(control);
  return index >= 0 && RemoveAt(index);
}

bool CTabListUI::RemoveAt(int index) {
  // The container's RemoveAt comes back through the virtual Remove.
  CControlUI* control = index >= 0 && index < GetCount() ? GetItemAt(index) : nullptr;
  if (!control || !CContainerUI::Remove(control)) return false;
  // Done before any new selection, since the item chosen next reports its index back to
  // SelectItem.
  renumber(index, GetCount() - 1);
  if (index == curSel_) {
    // Cleared first, as the old index now names the following item or nothing. The "itemselect"
    // that may follow therefore gives -1 as the previous index.
    curSel_ = -1;
    SelectItem(FindSelectable(index, false), false);
  } else if (index < curSel_) {
    --curSel_;
  }
  return true;
}

void CTabListUI::RemoveAll() {
  // Reset before the children go, so that no index points at a removed item meanwhile.
  curSel_ = -1;
  CContainerUI::RemoveAll();
}

// The container's own start-up is replaced: the strip only selects its
// first item.
void CTabListUI::DoInit() {
  // If the first item is hidden or disabled, SelectItem refuses it and the strip starts without a
  // selection.
  if (GetCount() > 0) SelectItem(0, false);
}

CUISize CTabListUI::EstimateSize(CUISize available) {
  // With a fixed height the control's own answer stands; otherwise the height comes from the font
  // and the width stays as set, 0 if unset.
  if (fixedSize_.cy != 0) return CControlUI::EstimateSize(available);
  TFontRecordUI* font = manager_ ? manager_->GetDefaultFontRecord() : nullptr;
  return CUISize(fixedSize_.cx, (font ? int(font->metrics.tmHeight) : 0) + kStripExtraHeight);
}

void CTabListUI::SetPos(RECT rect) {
  // Calls the control's version, not the container's, because the strip does its own layout below.
  CControlUI::SetPos(rect);
  const CUIRect content = contentRect();
  if (vertical_)
    LayoutVertical(content);
  else
    LayoutHorizontal(content);
}

// The first pass adds up the items that have a width and counts those that return 0, which share
// what is left. The second pass asks for the sizes again and places the items from left to right.
void CTabListUI::LayoutHorizontal(const CUIRect& content) {
  CUIRect rc = content;
  if (items_.GetSize() == 0) {
    // Tells the scroll bars that an empty strip needs no length.
    ProcessScrollBar(rc, 0, 0);
    return;
  }
  const bool hBar = barShown(horizontalBar_);
  if (barShown(verticalBar_)) rc.right -= verticalBar_->GetFixedWidth();
  if (hBar) rc.bottom -= horizontalBar_->GetFixedHeight();
  // The whole scrollable width, not just the visible part: 300 visible with a scroll range of 100
  // gives 400.
  const int available = rc.GetWidth() + (hBar ? horizontalBar_->GetScrollRange() : 0);
  const int height = rc.GetHeight();

  // Sums are kept in 64 bits so that large widths and paddings can't overflow, and are cut to int
  // where a rectangle or size needs one.
  int64_t fixed = 0;
  int stretchable = 0, counted = 0;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    if (!item->IsVisible() || item->IsFloat()) continue;
    ++counted;
    int width = item->EstimateSize(CUISize(available, height)).cx;
    if (width == 0) {
      ++stretchable;
      continue;
    }
    width = stripClamp(width, item->GetMinWidth(), item->GetMaxWidth());
    const CUIRect pad = item->GetPadding();
    fixed += int64_t{pad.left} + width + pad.right;
  }
  fixed += int64_t{childPadding_} * std::max(counted - 1, 0);
  const int stretch = stretchable > 0 ? SaturatedInt(std::max<int64_t>(0, (available - fixed) / stretchable)) : 0;

  // Scrolling moves the starting point: at a scroll position of 40 the first item begins 40 to the
  // left of the content.
  int64_t x = rc.left - (hBar ? horizontalBar_->GetScrollPos() : 0);
  int64_t remaining = available, remainingFixed = fixed, needed = 0;
  int stretchLeft = stretchable;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    const CUIRect pad = item->GetPadding();
    int width = item->EstimateSize(CUISize(available, height)).cx;
    if (width == 0) {
      // The last stretchable item takes the remainder, so rounding loses nothing: without padding,
      // 100 among three items gives 33, 33 and 34.
      width = --stretchLeft == 0 ? SaturatedInt(std::max<int64_t>(0, remaining - remainingFixed)) : stretch;
      width = stripClamp(width, item->GetMinWidth(), item->GetMaxWidth());
    } else {
      width = stripClamp(width, item->GetMinWidth(), item->GetMaxWidth());
      remainingFixed -= int64_t{pad.left} + width + pad.right;
    }
    int h = item->GetFixedHeight();
    // Without a fixed height the item fills the strip's height less its own padding.
    if (h == 0) h = std::max(0, height - pad.top - pad.bottom);
    h = stripClamp(h, item->GetMinHeight(), item->GetMaxHeight());
    item->SetPos(
        RECT{SaturatedInt(x + pad.left), rc.top + pad.top, SaturatedInt(x + pad.left + width), rc.top + pad.top + h});
    const int64_t step = int64_t{pad.left} + width + pad.right + childPadding_;
    x += step;
    remaining -= step;
    needed += step;
  }
  // The step after the last item included a gap that isn't there: three items of 100 with gaps of
  // 5 add up to 315, and 310 is reported. The lower bound covers a strip with nothing placed.
  ProcessScrollBar(content, SaturatedInt(std::max<int64_t>(0, needed - childPadding_)), 0);
}

// The same two passes as LayoutHorizontal, with height as the shared length and items placed from
// top to bottom.
void CTabListUI::LayoutVertical(const CUIRect& content) {
  CUIRect rc = content;
  if (items_.GetSize() == 0) {
    ProcessScrollBar(rc, 0, 0);
    return;
  }
  const bool hBar = barShown(horizontalBar_);
  const bool vBar = barShown(verticalBar_);
  if (vBar) rc.right -= verticalBar_->GetFixedWidth();
  if (hBar) rc.bottom -= horizontalBar_->GetFixedHeight();
  const int available = rc.GetHeight();
  // A horizontal scroll range widens the items, while x below starts further left by the scroll
  // position.
  const int width = rc.GetWidth() + (hBar ? horizontalBar_->GetScrollRange() : 0);

  int64_t fixed = 0;
  int stretchable = 0, counted = 0;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    if (!item->IsVisible() || item->IsFloat()) continue;
    ++counted;
    int height = item->EstimateSize(CUISize(width, available)).cy;
    if (height == 0) {
      ++stretchable;
      continue;
    }
    height = stripClamp(height, item->GetMinHeight(), item->GetMaxHeight());
    const CUIRect pad = item->GetPadding();
    fixed += int64_t{pad.top} + height + pad.bottom;
  }
  fixed += int64_t{childPadding_} * std::max(counted - 1, 0);
  const int stretch = stretchable > 0 ? SaturatedInt(std::max<int64_t>(0, (available - fixed) / stretchable)) : 0;

  const int x = rc.left - (hBar ? horizontalBar_->GetScrollPos() : 0);
  int64_t y = rc.top - (vBar ? verticalBar_->GetScrollPos() : 0);
  int64_t remaining = available, remainingFixed = fixed, needed = 0;
  int stretchLeft = stretchable;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    const CUIRect pad = item->GetPadding();
    int height = item->EstimateSize(CUISize(width, available)).cy;
    if (height == 0) {
      // Again the last stretchable item takes what the division left over.
      height = --stretchLeft == 0 ? SaturatedInt(std::max<int64_t>(0, remaining - remainingFixed)) : stretch;
      height = stripClamp(height, item->GetMinHeight(), item->GetMaxHeight());
    } else {
      height = stripClamp(height, item->GetMinHeight(), item->GetMaxHeight());
      remainingFixed -= int64_t{pad.top} + height + pad.bottom;
    }
    int w = item->GetFixedWidth();
    if (w == 0) w = std::max(0, width - pad.left - pad.right);
    w = stripClamp(w, item->GetMinWidth(), item->GetMaxWidth());
    item->SetPos(RECT{x + pad.left, SaturatedInt(y + pad.top), x + pad.left + w, SaturatedInt(y + pad.top + height)});
    const int64_t step = int64_t{pad.top} + height + pad.bottom + childPadding_;
    y += step;
    remaining -= step;
    needed += step;
  }
  ProcessScrollBar(content, 0, SaturatedInt(std::max<int64_t>(0, needed - childPadding_)));
}

void CTabListUI::DoEvent(TEventRecordUI& event) {
  const int type = event.type;
  // A strip closed to the mouse passes the event up, including one that an item has handed to it.
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (parent_)
      parent_->DoEvent(event);
    else
      CContainerUI::DoEvent(event);
    return;
  }
  switch (type) {
    case kEventSetFocus:
    case kEventKillFocus: Invalidate(); break;
    case kEventMouseMove:
    case kEventContextMenu: return;
    case kEventKeyDown: {
      const int count = GetCount();
      // Marks a key that chose no target. It can't be -1, because SelectItem takes that as a
      // request to clear the selection.
      int target = -2;
      switch (event.key) {
        case kKeyHome: target = FindSelectable(0, false); break;
        case kKeyEnd: target = FindSelectable(count - 1, true); break;
        // The page keys start one place from the current item, not a screenful away.
        case kKeyPageDown: target = FindSelectable(curSel_ + 1, true); break;
        case kKeyPageUp: target = FindSelectable(curSel_ - 1, false); break;
        case kKeyRight:
        case kKeyLeft:
        case kKeyDown:
        case kKeyUp: {
          // Only the arrows along the strip move the selection; the other pair is swallowed.
          const bool along = vertical_ ? (event.key == kKeyDown || event.key == kKeyUp)
                                       : (event.key == kKeyRight || event.key == kKeyLeft);
          if (!along) return;
          const bool forward = event.key == kKeyRight || event.key == kKeyDown;
          target = FindSelectable(curSel_ + (forward ? 1 : -1), forward);
          break;
        }
        case kKeyF4: Activate(); return;
        default: break;
      }
      if (target != -2) {
        // A key takes the focus to the new item, whereas the wheel below leaves the focus where it
        // is.
        SelectItem(target, true);
        return;
      }
      break;
    }
    case kEventScrollWheel: {
      const bool down = (event.wParam & 0xFFFF) == kTabWheelDown;
      SelectItem(FindSelectable(curSel_ + (down ? 1 : -1), down), false);
      return;
    }
    default: break;
  }
  CControlUI::DoEvent(event);
}

void CTabListUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (!name || !value) return;
  const CUIString key(name);
  struct Colour {
    const char16_t* name;
    ThemeColorValue* field;
    bool repaint;
  };
  // The record is written in place and the items read it at their next paint. Of these colours,
  // only the text colour asks for that paint itself.
  const Colour colours[] = {
      {u"itemtextcolor", &info_.textColor, true},
      {u"itembkcolor", &info_.bkColor, false},
      {u"itemselectedtextcolor", &info_.selectedTextColor, false},
      {u"itemselectedbkcolor", &info_.selectedBkColor, false},
      {u"itemhottextcolor", &info_.hotTextColor, false},
      {u"itemhotbkcolor", &info_.hotBkColor, false},
  };
  for (const Colour& colour : colours)
    if (key == colour.name) {
      *colour.field = ParseColorValue(value);
      if (colour.repaint) Invalidate();
      return;
    }
  struct Image {
    const char16_t* name;
    CUIString* field;
  };
  // Setting an image again also brings back one that was emptied after it failed to draw.
  const Image images[] = {{u"itembkimage", &info_.bkImage},
                          {u"itemselectedimage", &info_.selectedImage},
                          {u"itemhotimage", &info_.hotImage}};
  for (const Image& image : images)
    if (key == image.name) {
      *image.field = value;
      return;
    }
  if (key == u"itemfont") {
    info_.font = ParseIntValue(value);
  } else if (key == u"itemalign") {
    info_.textStyle = ApplyAlignValue(info_.textStyle, value);
  } else if (key == u"itemtextpadding") {
    info_.textPadding = ParseScaledRect(value);
    Invalidate();
  } else if (key == u"itemlinecolor") {
    // Resolved to a plain number at once, as the record keeps no theme value for the line.
    info_.lineColor = ParseColorValue(value).GetColor();
  } else if (key == u"itemlinewidth") {
    // Negative widths become 0, which draws no line.
    info_.lineWidth = std::max(0, ParseIntValue(value));
  } else if (key == u"vertical") {
    SetVertical(IsTrueValue(value));
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

}  // namespace UiLib
