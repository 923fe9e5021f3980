// Scaled numbers of attributes: "10px" is 10 pixels, "10dp" (or "10" when
// the default unit is dp) is 10 units of 96 DPI, scaled on its axis by the
// process-wide scaler.
#pragma once

namespace UiLib {

inline constexpr int kUnitPx = 1;
inline constexpr int kUnitDp = 2;
inline constexpr int kAxisX = 0;
inline constexpr int kAxisY = 1;

// Numbers are clamped to +-kMaxScaledNumber before they are scaled: no skin
// needs a size or an offset past a million pixels, and a few such numbers
// summed (a position and its paddings, a rectangle's sides) stay far inside
// the 32-bit range at any scale, where 2^31 overflowed at the first sum.
inline constexpr int kMaxScaledNumber = 1 << 20;

// With `end`, the number is read as wcstol reads it and the unit where it
// ended; `*end` is left after the number and the unit. Without `end`, the
// number is read as _wtoi reads it and the unit from the last two units of
// the text.
int ParseScaledInt(const char16_t* text, const char16_t** end, int axis, int defaultUnit = kUnitDp);
inline int ParseScaledIntX(const char16_t* text, const char16_t** end = nullptr, int defaultUnit = kUnitDp) {
  return ParseScaledInt(text, end, kAxisX, defaultUnit);
}
inline int ParseScaledIntY(const char16_t* text, const char16_t** end = nullptr, int defaultUnit = kUnitDp) {
  return ParseScaledInt(text, end, kAxisY, defaultUnit);
}

}  // namespace UiLib
