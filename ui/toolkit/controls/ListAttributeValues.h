// Small value readers shared by the list-like controls and the text and
// option controls: "true" as the only true value, plain integers, the
// alignment words and the DrawText bits they set.
#pragma once

#include <cstdint>

#include "ui/toolkit/core/UIString.h"

namespace UiLib {

inline constexpr uint32_t kDrawCentre = 0x1;
inline constexpr uint32_t kDrawRight = 0x2;
inline constexpr uint32_t kDrawVCentre = 0x4;
inline constexpr uint32_t kDrawSingleLine = 0x20;
inline constexpr uint32_t kDrawCalcRect = 0x400;
inline constexpr uint32_t kDrawEndEllipsis = 0x8000;

// Virtual-key codes the list-like controls and options answer.
inline constexpr char16_t kKeyReturn = 0x0D;
inline constexpr char16_t kKeySpace = 0x20;
inline constexpr char16_t kKeyPageUp = 0x21;
inline constexpr char16_t kKeyPageDown = 0x22;
inline constexpr char16_t kKeyEnd = 0x23;
inline constexpr char16_t kKeyHome = 0x24;
inline constexpr char16_t kKeyUp = 0x26;
inline constexpr char16_t kKeyDown = 0x28;

inline bool IsTrueValue(const char16_t* value) { return CUIString(u"true") == value; }

// A decimal integer with an optional sign, as _wtoi reads it (0 when no
// digits come first), held to the 32-bit range.
int ParseIntValue(const char16_t* value);

// "left", "center" and "right" looked for in that order: left clears the
// centre and right bits, center sets centre and clears right, right sets
// right and clears centre.
uint32_t ApplyAlignValue(uint32_t style, const char16_t* value);

// A CUIString of an ASCII text.
CUIString WidenAscii(const char* text);

}  // namespace UiLib
