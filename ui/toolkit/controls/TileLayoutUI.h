// A grid of equal cells: the column count follows the item width when one
// is set, each row is as tall as its tallest item, and items are centred in
// their cells. Up and down arrows move by one row.
#pragma once

#include "ui/toolkit/controls/ContainerUI.h"

namespace UiLib {

class CTileLayoutUI : public CContainerUI {
 public:
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void SetPos(RECT rect) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  int FindLeftItem() override;
  int FindRightItem() override;
  int FindUpItem() override;
  int FindDownItem() override;

  CUISize GetItemSize() const { return itemSize_; }
  void SetItemSize(CUISize size);
  int GetColumns() const { return columns_; }
  // Values below 1 are ignored: a grid has at least one column.
  void SetColumns(int columns);

 private:
  int focusedItem() const;

  CUISize itemSize_;
  int columns_ = 1;
};

}  // namespace UiLib
