// The kit's buttons: a common button with a colour type (1 default, 2 black,
// 3 red) and a size type (1 default, 2 big), and the secondary button, whose
// colour type picks theme text colours and whose size type re-applies its
// style.
#pragma once

#include "ui/toolkit/controls/ButtonUI.h"

namespace Plenko {

class CommonButton : public UiLib::CButtonUI {
 public:
  virtual bool AppliesColorType() const { return false; }
  virtual void SetColorType(int type) { colorType_ = type; }
  virtual int GetColorType() const { return colorType_; }
  virtual void SetSizeType(int type) { sizeType_ = type; }
  virtual int GetSizeType() const { return sizeType_; }

 protected:
  int colorType_ = 1;
  int sizeType_ = 1;
};

class SecondaryButton : public CommonButton {
 public:
  static constexpr const char16_t* kStyleName = u"common_secondary_btn_style";

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  const char16_t* GetDefaultStyleName() const override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  bool AppliesColorType() const override { return true; }
  void SetColorType(int type) override;
  void SetSizeType(int type) override;
};

}  // namespace Plenko
