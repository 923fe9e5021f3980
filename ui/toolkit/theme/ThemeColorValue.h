// A colour attribute value: a direct ARGB value (0: no colour), or the name
// of a theme colour that is looked up in the current theme each time it is
// used, so that a theme change recolours without re-reading markup.
#pragma once

#include <cstdint>

#include "ui/toolkit/core/UIString.h"

namespace UiLib {

class ThemeColorValue {
 public:
  ThemeColorValue() = default;
  explicit ThemeColorValue(uint32_t argb) : value_(argb) {}

  // A direct value; the name is cleared.
  void SetValue(uint32_t argb);
  void SetName(const char16_t* name);
  const CUIString& GetName() const { return name_; }
  uint32_t GetStoredValue() const { return value_; }

  // The theme's colour for a name, else the stored value.
  uint32_t GetColor() const;
  bool IsSet() const { return GetColor() != 0; }

  // Two direct values compare by value; otherwise by name.
  bool operator==(const ThemeColorValue& other) const;
  bool operator!=(const ThemeColorValue& other) const { return !(*this == other); }

 private:
  CUIString name_;
  uint32_t value_ = 0;
};

}  // namespace UiLib

namespace UiLib {

// "@color:" and a theme colour name, or a hexadecimal ARGB value (leading
// blanks and one "#" skipped; reading stops at the first other character).
// "@color:" alone is no colour.
ThemeColorValue ParseColorValue(const char16_t* text);

// The alpha byte replaced: alpha << 24 with the low 24 bits of the colour.
constexpr uint32_t MakeArgb(uint8_t alpha, uint32_t color) {
  return static_cast<uint32_t>(alpha) << 24 | (color & 0x00FFFFFF);
}

}  // namespace UiLib
