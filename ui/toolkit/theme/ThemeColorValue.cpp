#include "ui/toolkit/theme/ThemeColorValue.h"

#include "ui/toolkit/theme/UITheme.h"

namespace UiLib {

void ThemeColorValue::SetValue(uint32_t argb) {
  name_.Empty();
  value_ = argb;
}

void ThemeColorValue::SetName(const char16_t* name) {
  name_ = name;
  value_ = 0;
}

uint32_t ThemeColorValue::GetColor() const {
  if (name_.IsEmpty()) return value_;
  CUITheme* theme = CUITheme::GetCurrentTheme();
  return theme ? theme->GetColorValue(name_) : 0;
}

bool ThemeColorValue::operator==(const ThemeColorValue& other) const {
  if (name_.IsEmpty() && other.name_.IsEmpty()) return value_ == other.value_;
  return name_ == other.name_.GetData();
}

}  // namespace UiLib
