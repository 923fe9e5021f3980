#include "media/api/RkProxyErrorCode.h"

#include <limits>

namespace rk_lorvex {
namespace {

bool isSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

std::optional<int32_t> rkParseProxyErrorCode(const char16_t* text) {
  if (!text) return std::nullopt;
  while (isSpace(*text)) ++text;
  const bool negative = *text == u'-';
  if (*text == u'-' || *text == u'+') ++text;
  if (!isDigit(*text)) return std::nullopt;
  // Accumulated as a magnitude in 64 bits; stops as soon as it leaves int32,
  // so a long run of digits cannot overflow.
  const int64_t limit =
      negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min()) : std::numeric_limits<int32_t>::max();
  int64_t magnitude = 0;
  for (; isDigit(*text); ++text) {
    magnitude = magnitude * 10 + (*text - u'0');
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace rk_lorvex
