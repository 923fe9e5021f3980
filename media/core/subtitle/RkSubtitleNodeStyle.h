// Optional styling of one text node of a cue.
#pragma once

#include <cstdint>
#include <string>

// presenceFlags
inline constexpr int32_t kRkNodeStyleColorGiven = 0x1;
// Separate from the colour bit: the painter gives a colour without this bit an alpha of 0xFF and
// ignores colorAlpha.
inline constexpr int32_t kRkNodeStyleColorAlphaGiven = 0x2;
inline constexpr int32_t kRkNodeStyleOutlineColorGiven = 0x8;
inline constexpr int32_t kRkNodeStyleOutlineAlphaGiven = 0x10;
// styleFlags
inline constexpr int32_t kRkNodeStyleBold = 0x1;
inline constexpr int32_t kRkNodeStyleItalic = 0x2;
// Tested in styleFlags, unlike the colour and alpha bits, which are tested in presenceFlags; 0x4
// has no meaning there.
inline constexpr int32_t kRkNodeStyleOutlineWidthGiven = 0x4;

struct RkSubtitleNodeStyle {
  bool hasFontFamily = false;
  std::string fontFamily;
  int32_t presenceFlags = 0;
  int32_t styleFlags = 0;
  float cssTextSize = 0.0f;  // used when > 0
  int32_t colorRgb = 0;      // low 24 bits
  uint8_t colorAlpha = 0;
  int32_t outlineColorRgb = 0;
  uint8_t outlineAlpha = 0;
  float outlineWidth = 0.0f;
};
