// Base64 of RPC reply texts: standard alphabet, '=' padding, no line breaks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rpc {

// The Base64 text of `len` bytes; empty input gives the empty text.
std::string base64_encode(const unsigned char* bytes, size_t len);

// The bytes of a Base64 text. Reading stops at the end, at the first '=', or at
// the first character outside the alphabet; what follows is ignored. A final
// group of k < 4 characters gives k - 1 bytes (a lone character gives none).
std::string base64_decode(std::string_view text);

}  // namespace rpc
