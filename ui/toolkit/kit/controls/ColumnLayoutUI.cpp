/*
 * Reads two alignment attributes and applies them during layout. SetPos goes twice over the
 * visible, non-floating items: first it sums their heights and paddings, then it moves each one
 * down by its share of the free height and sets its left side by the cross axis. Changing an
 * alignment only stores it and asks for an update; the items move when SetPos runs again.
 */
#include "ui/toolkit/kit/controls/ColumnLayoutUI.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/core/SaturatedInt.h"

namespace Plenko {

using UiLib::CControlUI;
using UiLib::CUIRect;
using UiLib::CUIString;

void CColumnLayoutUI::SetAttribute(const char16_t* name, const char16_t* value) {
  const CUIString key(name);
  if (key == u"main_axis_align") {
    const CUIString v(value);
    mainAxis_ = v == u"center"          ? kCenter
                : v == u"end"           ? kEnd
                : v == u"space_around"  ? kSpaceAround
                : v == u"space_between" ? kSpaceBetween
                : v == u"space_evenly"  ? kSpaceEvenly
                                        : kStart;
    NeedUpdate();
  } else if (key == u"cross_axis_align") {
    const CUIString v(value);
    crossAxis_ = v == u"center" ? kCenter : v == u"end" ? kEnd : kStart;
    NeedUpdate();
  } else {
    CVerticalLayoutUI::SetAttribute(name, value);
  }
}

void CColumnLayoutUI::SetPos(UiLib::RECT rect) {
  // The vertical layout places the items from the top; the column then moves
  // them along and across.
  CVerticalLayoutUI::SetPos(rect);
  const CUIRect inner = contentRect(true);
  std::vector<CControlUI*> items;
  bool autoHeight = false;
  // Summed in 64 bits: thousands of tall items pass the int range.
  int64_t content = 0;
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* item = GetItemAt(i);
    if (!item->IsVisible() || item->IsFloat()) continue;
    // An estimated height of 0 marks an item that takes the free height in the vertical layout, so
    // nothing is left to distribute.
    if (item->EstimateSize(UiLib::CUISize(inner.GetWidth(), inner.GetHeight())).cy == 0) autoHeight = true;
    const CUIRect pad = item->GetPadding();
    content += int64_t{pad.top} + item->GetPos().GetHeight() + pad.bottom;
    items.push_back(item);
  }
  // The divisions by n below need at least one item.
  if (items.empty()) return;
  content += (int64_t(items.size()) - 1) * childPadding_;
  const int n = int(items.size());
  // Negative when the content is taller than the column: three items of 50 in 100 give -50, and
  // centring starts at -25.
  const int64_t free = inner.GetHeight() - content;
  int64_t start = 0, extra = 0;
  if (!autoHeight) {
    switch (mainAxis_) {
      case kCenter: start = free / 2; break;
      case kEnd: start = free; break;
      // With three items of 20 in 100, free is 40: extra 13 and start 6 put the tops at 6, 39 and
      // 72.
      case kSpaceAround: extra = free / n, start = extra / 2; break;
      case kSpaceBetween: extra = n > 1 ? free / (n - 1) : 0; break;
      case kSpaceEvenly: start = extra = free / (n + 1); break;
      default: break;
    }
  }
  int available = inner.GetWidth();
  if (barShown(horizontalBar_)) available += horizontalBar_->GetScrollRange();
  for (int i = 0; i < n; ++i) {
    CControlUI* item = items[size_t(i)];
    CUIRect pos = item->GetPos();
    const CUIRect pad = item->GetPadding();
    const int64_t dy = start + i * extra;
    const int width = pos.GetWidth();
    int left = pos.left;
    if (crossAxis_ == kCenter) left = inner.left + pad.left + (available - width) / 2;
    if (crossAxis_ == kEnd) left = inner.right - pad.right - width;
    // An item that is already in place needs no second SetPos.
    if (dy == 0 && left == pos.left) continue;
    item->SetPos(
        UiLib::RECT{left, UiLib::SaturatedInt(pos.top + dy), left + width, UiLib::SaturatedInt(pos.bottom + dy)});
  }
}

}  // namespace Plenko
