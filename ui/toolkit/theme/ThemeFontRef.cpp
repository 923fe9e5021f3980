#include "ui/toolkit/theme/ThemeFontRef.h"

namespace UiLib {

ThemeFontRef ParseFontValue(const char16_t* text) {
  ThemeFontRef ref;
  const CUIString whole(text);
  if (whole.Left(6) == u"@font:") {
    if (whole.GetLength() > 6)
      ref.SetName(whole.Mid(6));
    else
      ref.SetIndex(0);
    return ref;
  }
  // Decimal digits after an optional sign, as the C library reads them.
  const char16_t* p = whole.GetData();
  while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
  const bool negative = *p == u'-';
  if (*p == u'-' || *p == u'+') ++p;
  long value = 0;
  for (; *p >= u'0' && *p <= u'9' && value < 0x7FFFFFFF; ++p) value = value * 10 + (*p - u'0');
  ref.SetIndex(static_cast<int>(negative ? -value : value));
  return ref;
}

}  // namespace UiLib
