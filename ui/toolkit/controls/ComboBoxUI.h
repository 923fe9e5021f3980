// The combo control with an arrow drawn from a five-state image strip
// (normal, hot, pushed, focused, disabled side by side) at its right edge,
// its text kept clear of the arrow.
#pragma once

#include "ui/toolkit/controls/ComboUI.h"

namespace UiLib {

class CComboBoxUI : public CComboUI {
 public:
  const char16_t* GetClass() const override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void PaintStatusImage(HDC dc) override;
  void PaintText(HDC dc) override;

  const CUIString& GetArrowImage() const { return arrowImage_; }
  int GetArrowWidth() const { return arrowWidth_; }

 private:
  CUIString arrowImage_;
  int arrowWidth_ = 0;  // worked out by every status paint
};

}  // namespace UiLib
