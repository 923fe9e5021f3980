// The background every list row paints from its owner's shared record:
// state colours, the record's state images, the row's own background image
// and the item line. An image of the record that fails to draw is emptied
// in the record, so later rows do not try it again.
#pragma once

#include <cstdint>

#include "ui/toolkit/controls/ListInterfaces.h"

namespace UiLib {

struct ListRowLook {
  int index = -1;
  bool hot = false;
  bool pushed = false;
  bool selected = false;
  bool enabled = true;
  bool containerRow = false;  // tries the pushed image and draws the container's item line
};

void PaintListRowBackground(CControlUI* row, HDC dc, TListInfoRecordUI& info, const ListRowLook& look,
                            CUIString& ownBkImage);

// The row's text colour: normal, hot, selected, disabled (later wins).
uint32_t ListRowTextColor(const TListInfoRecordUI& info, const ListRowLook& look);

}  // namespace UiLib
