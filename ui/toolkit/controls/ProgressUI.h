// The progress bar: a value between a minimum and a maximum drawn as the
// filled part of the control, horizontally or from the bottom up, with a
// fore image (stretched or revealed) or a fore colour. The range is put in
// order when painting, not when set.
#pragma once

#include "ui/toolkit/controls/LabelUI.h"
#include "ui/toolkit/theme/ThemeColorValue.h"

namespace UiLib {

class CProgressUI : public CLabelUI {
 public:
  CProgressUI();
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void PaintStatusImage(HDC dc) override;

  bool IsHorizontal() const { return horizontal_; }
  void SetHorizontal(bool horizontal);
  bool IsStretchForeImage() const { return stretchFore_; }
  void SetStretchForeImage(bool stretch);
  int GetMinValue() const { return min_; }
  void SetMinValue(int value);
  int GetMaxValue() const { return max_; }
  void SetMaxValue(int value);
  int GetValue() const { return value_; }
  void SetValue(int value);
  const CUIString& GetProgressForeImage() const { return progressForeImage_; }
  void SetProgressForeImage(const char16_t* image);
  void SetForeColor(const ThemeColorValue& color);

 protected:
  // max > min, the value inside, as painting stores them.
  void normalise();
  // max - min, at least 1, for the formulas that divide by it.
  int range() const { return max_ > min_ ? max_ - min_ : 1; }

  bool horizontal_ = true;
  bool stretchFore_ = true;
  int max_ = 100;
  int min_ = 0;
  int value_ = 0;
  CUIString progressForeImage_;
  CUIString foreModify_;
  ThemeColorValue foreColor_;
};

}  // namespace UiLib
