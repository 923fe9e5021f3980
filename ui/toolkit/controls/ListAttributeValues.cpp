/*
 * Reads attribute text into integers and alignment bits and widens narrow strings, each function
 * working on its arguments alone.
 */
#include "ui/toolkit/controls/ListAttributeValues.h"

namespace UiLib {

int ParseIntValue(const char16_t* value) {
  if (!value) return 0;
  while (*value == u' ' || *value == u'\t') ++value;
  bool negative = false;
  if (*value == u'-' || *value == u'+') negative = *value++ == u'-';
  long long n = 0;
  // Digits stop counting once n is above 2147483648, so long input cannot overflow, while
  // -2147483648 is still read exactly.
  for (; *value >= u'0' && *value <= u'9'; ++value)
    if (n <= 0x80000000LL) n = n * 10 + (*value - u'0');
  if (negative) n = -n;
  if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  if (n < -0x7FFFFFFFLL - 1) n = -0x7FFFFFFFLL - 1;
  return static_cast<int>(n);
}

uint32_t ApplyAlignValue(uint32_t style, const char16_t* value) {
  const CUIString text(value);
  if (text.Find(u"left") >= 0) style &= ~(kDrawCentre | kDrawRight);
  if (text.Find(u"center") >= 0) style = (style & ~kDrawRight) | kDrawCentre;
  if (text.Find(u"right") >= 0) style = (style & ~kDrawCentre) | kDrawRight;
  return style;
}

CUIString WidenAscii(const char* text) {
  CUIString s;
  // Going through unsigned char keeps bytes above 0x7F from being sign-extended.
  for (const char* p = text; p && *p; ++p) s += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return s;
}

}  // namespace UiLib
