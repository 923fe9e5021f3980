/*
 * Holds a colour either as a number or as a theme colour's name: an empty name_ means that value_
 * counts, and each setter clears the other side to keep it so.
 */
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
  // Without a current theme a named colour reads as 0, that is, no colour.
  return theme ? theme->GetColorValue(name_) : 0;
}

bool ThemeColorValue::operator==(const ThemeColorValue& other) const {
  if (name_.IsEmpty() && other.name_.IsEmpty()) return value_ == other.value_;
  return name_ == other.name_.GetData();
}

}  // namespace UiLib

namespace UiLib {

ThemeColorValue ParseColorValue(const char16_t* text) {
  ThemeColorValue value;
  if (!text) return value;
  const CUIString whole(text);
  if (whole.Left(7) == u"@color:") {
    if (whole.GetLength() > 7) value.SetName(whole.Mid(7));
    return value;
  }
  while (*text && *text <= 32) ++text;
  if (*text == u'#') ++text;
  uint32_t argb = 0;
  for (;; ++text) {
    const char16_t c = *text;
    int digit = -1;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    if (digit < 0) break;
    // Each digit shifts in from the right: "#FF00" gives 0x0000FF00 with alpha 0, and of more than
    // eight digits the last eight remain.
    argb = argb << 4 | static_cast<uint32_t>(digit);
  }
  value.SetValue(argb);
  return value;
}

}  // namespace UiLib
