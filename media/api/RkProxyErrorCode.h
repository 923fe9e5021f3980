// The download-proxy library's error text for a play task, read as the error
// code a host receives in place of the adapter's.
#pragma once

#include <cstdint>
#include <optional>

namespace rk_lorvex {

// White space first, then one optional sign and at least one decimal digit,
// read up to the first character that is not a digit. Nothing for a null or
// empty text, a text without such a number, or a number outside int32.
std::optional<int32_t> rkParseProxyErrorCode(const char16_t* text);

}  // namespace rk_lorvex
