/*
 * Paints one list row from the back forward: state colour, state image, background images, then
 * the separator line. Colours are assigned in turn so a later state overrides an earlier one, and
 * 0 means no fill; state images stop at the first state that matches. The text colour is chosen by
 * the same kind of overriding.
 */
#include "ui/toolkit/controls/ListItemBackground.h"

#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {
namespace {

constexpr uint32_t kItemLineHighlight = 0xFFFFFFFF;
constexpr int kContainerLineInset = 15;

bool drawOrClear(CControlUI* row, HDC dc, CUIString& image) {
  if (image.IsEmpty()) return false;
  if (row->DrawImage(dc, image.GetData())) return true;
  image.Empty();
  return false;
}

}  // namespace

void PaintListRowBackground(CControlUI* row, HDC dc, TListInfoRecordUI& info, const ListRowLook& look,
                            CUIString& ownBkImage) {
  CWindowManagerUI* manager = row->GetManager();
  // In C++ -1 % 2 is -1, so a row still at the default index counts as odd, just as row 3 does.
  const bool oddAlternate = info.alternateBk && look.index % 2 != 0;
  uint32_t colour = oddAlternate ? 0 : info.bkColor.GetColor();
  if (look.hot) colour = info.hotBkColor.GetColor();
  if (look.pushed) colour = info.pushedBkColor.GetColor();
  if (look.selected) colour = info.selectedBkColor;
  if (!look.enabled) colour = info.disabledBkColor.GetColor();
  const CUIRect& item = row->GetPos();
  if (colour != 0) CRenderKitUI::FillColor(dc, item, row->AdjustColor(colour), manager);

  if (!look.enabled) {
    drawOrClear(row, dc, info.disabledImage);
  } else if (look.selected) {
    drawOrClear(row, dc, info.selectedImage);
  } else if (look.hot) {
    // An empty or failing pushed image falls back to the hot image within the same paint.
    if (!(look.containerRow && look.pushed && drawOrClear(row, dc, info.pushedImage)))
      drawOrClear(row, dc, info.hotImage);
  }

  if (!oddAlternate) drawOrClear(row, dc, ownBkImage);
  // A failed draw above has emptied ownBkImage, so the record's image steps in at once.
  if (ownBkImage.IsEmpty()) drawOrClear(row, dc, info.bkImage);

  const uint32_t line = info.lineColor.GetColor();
  if (line == 0 || info.lineHeight == 0) return;
  // Centres the line in the gap below the row: bottom 100 and height 3 give y 101.
  const int y = item.bottom + info.lineHeight / 2;
  if (look.containerRow && info.showItemLine) {
    CRenderKitUI::DrawLine(dc, RECT{item.left + 1, y, item.right - 1, y}, info.lineHeight,
                           row->AdjustColor(kItemLineHighlight), manager);
    // Drawn over the highlight, which stays uncovered only at the ends: 1 to 15 and 185 to 199 for
    // a row from 0 to 200.
    CRenderKitUI::DrawLine(dc, RECT{item.left + kContainerLineInset, y, item.right - kContainerLineInset, y},
                           info.lineHeight, row->AdjustColor(line), manager);
    return;
  }
  CRenderKitUI::DrawLine(dc, RECT{item.left, y, item.right, y}, info.lineHeight, row->AdjustColor(line), manager);
}

uint32_t ListRowTextColor(const TListInfoRecordUI& info, const ListRowLook& look) {
  uint32_t colour = info.textColor.GetColor();
  if (look.hot) colour = info.hotTextColor.GetColor();
  if (look.selected) colour = info.selectedTextColor;
  if (!look.enabled) colour = info.disabledTextColor.GetColor();
  return colour;
}

}  // namespace UiLib
