/*
 * Reads a number with an optional px or dp suffix and sends dp values through the DPI scaler, so
 * dp text parsed before CDPI::Init raises its message box and stays unscaled.
 */
#include "ui/toolkit/core/ScaledInt.h"

#include <cstdint>

#include "support/TextConv.h"
#include "ui/toolkit/core/DPI.h"

namespace UiLib {

namespace {

bool isSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Leading white space, a sign and decimal digits, clamped to
// +-kMaxScaledNumber; `*end` is the text itself when there are no digits.
int32_t readDecimal(const char16_t* text, const char16_t** end) {
  const char16_t* p = text;
  while (isSpace(*p)) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  const char16_t* digits = p;
  int64_t value = 0;
  // Digits past the limit are consumed but no longer added, so a long run cannot overflow value
  // and the end still lands after the last digit.
  for (; *p >= u'0' && *p <= u'9'; ++p)
    if (value <= kMaxScaledNumber) value = value * 10 + (*p - u'0');
  if (p == digits) {
    *end = text;
    return 0;
  }
  *end = p;
  if (value > kMaxScaledNumber) value = kMaxScaledNumber;
  return static_cast<int32_t>(negative ? -value : value);
}

int unitAt(const char16_t* p) {
  if (p[0] == u'p' && p[1] == u'x') return kUnitPx;
  if (p[0] == u'd' && p[1] == u'p') return kUnitDp;
  return 0;
}

}  // namespace

int ParseScaledInt(const char16_t* text, const char16_t** end, int axis, int defaultUnit) {
  if (!text) text = u"";
  const char16_t* numberEnd = nullptr;
  const int value = readDecimal(text, &numberEnd);
  int unit = defaultUnit;
  if (end) {
    *end = numberEnd;
    // A unit takes two characters; with fewer left, the default unit stays and the end remains
    // right after the number.
    if (numberEnd[0] && numberEnd[1]) {
      if (const int found = unitAt(numberEnd)) {
        unit = found;
        *end = numberEnd + 2;
      }
    }
  } else {
    // The suffix is sought at the end of the text, not after the number: "10 px" is pixels here,
    // while with `end` the space hides the unit and the default applies.
    const size_t length = support::u16len(text);
    if (length >= 2) {
      if (const int found = unitAt(text + length - 2)) unit = found;
    }
  }
  if (unit != kUnitDp) return value;
  const CDPI& dpi = CDPI::GetInstance();
  return axis == kAxisY ? dpi.ScaleY(value) : dpi.ScaleX(value);
}

}  // namespace UiLib
