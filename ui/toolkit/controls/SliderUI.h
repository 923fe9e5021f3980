// The slider: a progress bar with a draggable thumb and wheel steps. The
// value follows a drag silently; "valuechanged" comes with the release and
// with each wheel step.
#pragma once

#include "ui/toolkit/controls/ProgressUI.h"

namespace UiLib {

class CSliderUI : public CProgressUI {
 public:
  static constexpr uint32_t kHot = 0x8, kCaptured = 0x40;

  CSliderUI();
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  void SetEnabled(bool enabled = true) override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void PaintStatusImage(HDC dc) override;

  void SetThumbSize(int width, int height);
  void SetChangeStep(int step) { step_ = step; }
  int GetChangeStep() const { return step_; }
  uint32_t GetButtonState() const { return state_; }
  // The thumb in client coordinates, from the value held into the range.
  CUIRect GetThumbRect() const;
  // The value a point on the track stands for.
  int ValueAt(POINT p) const;

 private:
  bool drawOrClear(HDC dc, CUIString& image);

  uint32_t state_ = 0;
  int step_ = 1;
  int thumbWidth_ = 10;
  int thumbHeight_ = 10;
  CUIString thumbImage_, thumbHotImage_, thumbPushedImage_, thumbModify_;
};

}  // namespace UiLib
