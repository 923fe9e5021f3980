// The push button: a label with a press state machine driven by the mouse and
// the keyboard, state images and colours, a text shown while hot, and the
// "click" notification.
#pragma once

#include "ui/toolkit/controls/LabelUI.h"

namespace UiLib {

class CButtonUI : public CLabelUI {
 public:
  // State bits.
  static constexpr uint32_t kFocused = 0x1, kDisabled = 0x4, kHot = 0x8, kPushed = 0x10, kCaptured = 0x40;

  CButtonUI();
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  bool Activate() override;
  void GetAccessibleNodeData(AxNodeData* data) override;
  void SetEnabled(bool enabled = true) override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  CUISize EstimateSize(CUISize available) override;
  void PaintStatusImage(HDC dc) override;
  void PaintCoverImage(HDC dc) override;
  void PaintText(HDC dc) override;

  uint32_t GetButtonState() const { return state_; }
  const CUIString& GetHotText() const { return hotText_; }

 protected:
  // The state bits; options keep their selected bit (2) here too.
  uint32_t state_ = 0;

 private:
  // Draws a set image; one that fails is cleared. False when empty or failed.
  bool drawStateImage(HDC dc, CUIString& image);
  void fill(HDC dc, const ThemeColorValue& color);

  ThemeColorValue hotBkColor_, pushedBkColor_, hotTextColor_, pushedTextColor_, focusedTextColor_,
      keyboardFocusedBkColor_;
  CUIString normalImage_, hotImage_, hotForeImage_, pushedImage_, pushedForeImage_, focusedImage_, disabledImage_,
      keyboardFocusedImage_;
  CUIString disabledCoverImage_, focusedCoverImage_, normalCoverImage_, hotCoverImage_, pushedCoverImage_;
  CUIString hotText_;
};

}  // namespace UiLib
