// The viewer's URL text codec, on narrow (UTF-8) text. Decoding is lenient,
// as configuration values from the messenger have always been read: any two
// characters after "%" make a byte by the nibble rule, "+" is a space, and
// the text ends at a decoded zero byte. A "%" with fewer than two characters
// after it is kept as it stands.
#pragma once

#include <string>
#include <string_view>

namespace docviewer {

std::string UrlDecode(std::string_view text);
// Letters and digits stay; a white-space byte becomes "+"; every other byte
// "%XX" with upper-case digits.
std::string UrlEncode(std::string_view text);

}  // namespace docviewer
