// An image attribute value: an image string drawn as it is, or "@image:" and
// the id of a theme image whose image string is looked up in the current
// theme each time it is drawn.
#pragma once

#include "ui/toolkit/core/UIString.h"

namespace UiLib {

class ThemeImageRef {
 public:
  ThemeImageRef() = default;
  explicit ThemeImageRef(const char16_t* value);

  // Builds the reference anew from an attribute value.
  void ResolveImageRef(const char16_t* value);
  // The direct image, else the current theme's image string of that id
  // (empty when it has none).
  CUIString GetImageString() const;
  const CUIString& GetThemeImageName() const { return themeImage_; }
  const CUIString& GetDirectImage() const { return direct_; }
  const CUIString& GetValue() const { return value_; }

 private:
  CUIString themeImage_;
  CUIString direct_;
  CUIString value_;
};

}  // namespace UiLib
