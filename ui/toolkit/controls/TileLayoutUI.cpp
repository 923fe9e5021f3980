/*
 * Places visible children in a grid, row by row, and centres each in its cell. SetPos does the
 * whole layout in one pass: it reads the scroll bars' present state, fixes the column count and
 * cell width, measures a row when it reaches the row's first item, places the items, and hands the
 * total height to the scroll bars at the end. Floating children are positioned apart and take no
 * cell. Setters that change the grid ask for a new layout through NeedUpdate.
 */
#include "ui/toolkit/controls/TileLayoutUI.h"

#include <algorithm>
#include <cstdint>

#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/core/SaturatedInt.h"
#include "ui/toolkit/core/ScaledInt.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {
namespace {

constexpr int kTileMeasureHeight = 9999;

int tileClamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

}  // namespace

const char16_t* CTileLayoutUI::GetClass() const { return u"TileLayoutUI"; }

void* CTileLayoutUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"TileLayout")) return this;
  return CContainerUI::GetInterface(name);
}

void CTileLayoutUI::SetItemSize(CUISize size) {
  if (size.cx == itemSize_.cx && size.cy == itemSize_.cy) return;
  itemSize_ = size;
  NeedUpdate();
}

void CTileLayoutUI::SetColumns(int columns) {
  if (columns <= 0) return;
  columns_ = columns;
  NeedUpdate();
}

void CTileLayoutUI::SetAttribute(const char16_t* name, const char16_t* value) {
  const CUIString key(name);
  if (key == u"itemsize") {
    const char16_t* end = nullptr;
    // For "80,60" the first parse stops at the comma, which is stepped over before the second
    // number is read; a null end leaves the height at 0.
    const int cx = ParseScaledIntX(value, &end);
    if (end && *end == u',') ++end;
    const int cy = end ? ParseScaledIntY(end, &end) : 0;
    SetItemSize(CUISize(cx, cy));
  } else if (key == u"columns") {
    SetColumns(ParseIntValue(value));
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

void CTileLayoutUI::SetPos(RECT rect) {
  CControlUI::SetPos(rect);
  CUIRect rc = contentRect();
  if (items_.GetSize() == 0) {
    ProcessScrollBar(rc, 0, 0);
    return;
  }
  const bool vBar = barShown(verticalBar_);
  const bool hBar = barShown(horizontalBar_);
  if (vBar) rc.right -= verticalBar_->GetFixedWidth();
  if (hBar) rc.bottom -= horizontalBar_->GetFixedHeight();

  // The stored column count stands unless an item width sets it, and the
  // grid never has fewer than one column, whatever the widths.
  int columns = columns_;
  // The whole items that fit decide the count, and the cells then share the full width: 300 wide
  // with items of 90 gives 3 columns of 100. A width of 80 would give 0 and is raised to 1.
  if (itemSize_.cx > 0) columns = rc.GetWidth() / itemSize_.cx;
  if (columns <= 0) columns = 1;
  const int cellWidth = (rc.GetWidth() + (hBar ? horizontalBar_->GetScrollRange() : 0)) / columns;
  const int padding = childPadding_;

  const int rowStart = rc.left - (hBar ? horizontalBar_->GetScrollPos() : 0);
  // Rows are stacked in 64 bits: thousands of tall rows pass the int range.
  int64_t x = rowStart;
  int64_t y = rc.top - (vBar ? verticalBar_->GetScrollPos() : 0);
  int rowHeight = 0;
  int n = 0;
  int64_t bottom = y;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = ownItemAt(i);
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    // n counts placed items, not list positions, so hidden and floating children leave no holes in
    // the grid.
    const int column = n % columns;
    const bool lastColumn = column == columns - 1;
    if (column == 0) {
      // The row's height: the tallest estimate of its items, with the
      // bounds of the row's first item.
      rowHeight = 0;
      int col = 0;
      for (int j = i; j < items_.GetSize() && col < columns; ++j) {
        CControlUI* cell = ownItemAt(j);
        if (!cell->IsVisible() || cell->IsFloat()) continue;
        const CUIRect pad = cell->GetPadding();
        int width = cellWidth - pad.left - pad.right;
        width -= (col == 0 || col == columns - 1) ? padding / 2 : padding;
        width = tileClamp(width, item->GetMinWidth(), item->GetMaxWidth());
        CUISize size = cell->EstimateSize(CUISize(width, kTileMeasureHeight));
        size.cy = tileClamp(size.cy, item->GetMinHeight(), item->GetMaxHeight());
        rowHeight = std::max<int>(rowHeight, size.cy + pad.top + pad.bottom);
        ++col;
      }
    }
    const CUIRect pad = item->GetPadding();
    // Half the padding goes on each inner side and none on the outer edges. With cells of 100 and
    // padding 10, three columns span 0 to 95, 105 to 195 and 205 to 300, leaving gaps of 10.
    const int64_t cellLeft = x + pad.left + (column != 0 ? padding / 2 : 0);
    const int64_t cellRight = x + cellWidth - pad.right - padding / 2 + (lastColumn ? padding / 2 : 0);
    const int64_t cellTop = y + pad.top;
    const int64_t cellBottom = y + rowHeight;
    CUISize size = item->EstimateSize(CUISize(SaturatedInt(cellRight - cellLeft), rowHeight - pad.top));
    // A zero estimate is taken as no size of its own, and the item fills the cell; its minimum and
    // maximum are applied after that.
    if (size.cx == 0) size.cx = SaturatedInt(cellRight - cellLeft);
    if (size.cy == 0) size.cy = rowHeight - pad.top;
    size.cx = tileClamp(size.cx, item->GetMinWidth(), item->GetMaxWidth());
    size.cy = tileClamp(size.cy, item->GetMinHeight(), item->GetMaxHeight());
    const int64_t left = (cellLeft + cellRight - size.cx) / 2;
    const int64_t top = (cellTop + cellBottom - size.cy) / 2;
    item->SetPos(
        RECT{SaturatedInt(left), SaturatedInt(top), SaturatedInt(left + size.cx), SaturatedInt(top + size.cy)});
    bottom = y + rowHeight;
    ++n;
    if (!lastColumn) {
      x += cellWidth;
    } else {
      x = rowStart;
      y += int64_t{rowHeight} + padding;
      rowHeight = 0;
    }
  }
  // Adding the scroll position back makes the height independent of scrolling: scrolled by 50 from
  // a top of 0, two rows of 100 with padding 10 end at 160, and 160 + 50 = 210 are needed.
  const int needed = SaturatedInt(bottom - rc.top + (vBar ? verticalBar_->GetScrollPos() : 0));
  ProcessScrollBar(rc, 0, needed);
}

int CTileLayoutUI::focusedItem() const {
  if (!manager_) return -1;
  CControlUI* focus = manager_->GetFocus();
  // Compares direct children only, so focus on a control inside a tile gives -1.
  for (int i = items_.GetSize() - 1; i >= 0; --i)
    if (ownItemAt(i) == focus) return i;
  return -1;
}

int CTileLayoutUI::FindLeftItem() { return GetPrevTabStopIndex(); }
int CTileLayoutUI::FindRightItem() { return GetNextTabStopIndex(); }

int CTileLayoutUI::FindUpItem() {
  const int index = focusedItem();
  return index >= 0 && index - columns_ >= 0 ? index - columns_ : -1;
}

int CTileLayoutUI::FindDownItem() {
  const int index = focusedItem();
  return index >= 0 && index + columns_ < items_.GetSize() ? index + columns_ : -1;
}

}  // namespace UiLib
