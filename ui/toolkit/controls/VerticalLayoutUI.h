// Stacks items from top to bottom: fixed and wrap-content heights first,
// the rest shared among the flexible items, widths filling the area unless
// fixed. A separator band at the top or bottom edge lets the user drag the
// layout's height.
#pragma once

#include "ui/toolkit/controls/ContainerUI.h"

namespace UiLib {

class CVerticalLayoutUI : public CContainerUI {
 public:
  static constexpr uint32_t kSepDragging = 0x40;
  static constexpr uint32_t kSepPreviewColor = 0xAA000000;

  ~CVerticalLayoutUI() override;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  void SetPos(RECT rect) override;
  CUISize MeasureContent(int cx, int cy) override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void DoPostPaint(HDC dc, const RECT& paint) override;
  int FindUpItem() override;
  int FindDownItem() override;

  void SetSepHeight(int height);
  int GetSepHeight() const { return sepHeight_; }
  void SetSepImmediate(bool immediate);
  bool IsSepImmediate() const { return immediate_; }
  // The band in the drag rectangle (while dragging, when asked) or in the
  // item rectangle.
  CUIRect GetSepRect(bool dragging) const;
  // The height the last layout needed for its items.
  int GetNeededHeight() const { return neededHeight_; }

 private:
  bool dragging() const { return (sepState_ & kSepDragging) != 0; }

  int sepHeight_ = 0;
  uint32_t sepState_ = 0;
  POINT lastMouse_{};
  CUIRect dragRect_;
  bool immediate_ = false;
  int neededHeight_ = 0;
};

}  // namespace UiLib
