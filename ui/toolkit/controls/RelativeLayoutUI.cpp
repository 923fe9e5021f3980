/*
 * Measures every visible, non-floating item against the whole inner area, so no item's size or
 * place depends on another's. SetPos does this in one pass: it takes the inset off, picks each
 * edge from the item's gravity bits and cuts the result to the inner area. Floating items are left
 * to SetFloatPos.
 */
#include "ui/toolkit/controls/RelativeLayoutUI.h"

#include <algorithm>

namespace UiLib {

const char16_t* CRelativeLayoutUI::GetClass() const { return u"CRelativeLayoutUI"; }

void* CRelativeLayoutUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"RelativeLayout")) return this;
  return CContainerUI::GetInterface(name);
}

void CRelativeLayoutUI::SetPos(RECT rect) {
  CControlUI::SetPos(rect);
  if (items_.GetSize() == 0) return;
  const int l = rect.left + inset_.left;
  const int t = rect.top + inset_.top;
  const int r = rect.right - inset_.right;
  const int b = rect.bottom - inset_.bottom;
  const int width = r - l;
  const int height = b - t;
  for (int i = 0; i < items_.GetSize(); ++i) {
    CControlUI* item = GetItemAt(i);
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    const CUISize size = item->EstimateSize(CUISize(width, height));
    // An estimate of 0 means "fill": in an area 200 wide it becomes 200, before the item's own
    // maximum caps it.
    const int w = std::min(size.cx == 0 ? width : size.cx, item->GetMaxWidth());
    const int h = std::min(size.cy == 0 ? height : size.cy, item->GetMaxHeight());
    const CUIRect pad = item->GetPadding();
    const int gravity = item->GetLayoutGravity();
    RECT place{};
    if (w < 1) {
      place.left = l + pad.left;
      place.right = r - pad.right;
    } else if (gravity & kGravityRight) {
      place.right = r - pad.right;
      place.left = place.right - w;
    } else if (gravity & kGravityCenterHorizontal) {
      // The left padding shifts the centred item: width 200, item 50 and padding 10 give 85 to
      // 135.
      place.left = l + (width - w) / 2 + pad.left;
      place.right = place.left + w;
    } else {
      place.left = l + pad.left;
      place.right = place.left + w;
    }
    if (h < 1) {
      place.top = t + pad.top;
      place.bottom = b - pad.bottom;
    } else if (gravity & kGravityBottom) {
      place.bottom = b - pad.bottom;
      place.top = place.bottom - h;
    } else if (gravity & kGravityCenterVertical) {
      place.top = t + (height - h) / 2 + pad.top;
      place.bottom = place.top + h;
    } else {
      place.top = t + pad.top;
      place.bottom = place.top + h;
    }
    // A filling item with left padding 10 spans 10 to 210 in a width of 200; this cuts it to 200.
    place.left = std::max(place.left, l);
    place.top = std::max(place.top, t);
    place.right = std::min(place.right, r);
    place.bottom = std::min(place.bottom, b);
    item->SetPos(place);
  }
}

}  // namespace UiLib
