// Places items side by side from left to right: fixed widths first, the rest
// shared among the items without a width (the last takes the remainder), one
// match-parent item shrinking when the row is too wide. A separator strip at
// the right (or, with a negative width, the left) edge lets the user drag the
// layout's width. The list header and the tree row stand on it.
#pragma once

#include "ui/toolkit/controls/ContainerUI.h"

namespace UiLib {

class CHorizontalLayoutUI : public CContainerUI {
 public:
  static constexpr uint32_t kSepDragging = 0x40;
  static constexpr uint32_t kSepPreviewColor = 0xAA000000;

  ~CHorizontalLayoutUI() override;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  void SetPos(RECT rect) override;
  CUISize MeasureContent(int cx, int cy) override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void DoPostPaint(HDC dc, const RECT& paint) override;
  int FindLeftItem() override;
  int FindRightItem() override;

  void SetSepWidth(int width) { sepWidth_ = width; }
  int GetSepWidth() const { return sepWidth_; }
  void SetSepImmediate(bool immediate);
  bool IsSepImmediate() const { return immediate_; }
  void SetWrapContentRtl(bool rtl) { wrapContentRtl_ = rtl; }
  // The strip in the drag rectangle (while dragging, when asked) or in the
  // item rectangle.
  CUIRect GetSepRect(bool dragging) const;
  bool IsDragging() const { return (sepState_ & kSepDragging) != 0; }

 private:
  int sepWidth_ = 0;
  uint32_t sepState_ = 0;
  POINT lastMouse_{};
  CUIRect dragRect_;
  bool immediate_ = false;
  bool wrapContentRtl_ = false;
};

}  // namespace UiLib
