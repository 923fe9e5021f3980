// Percent escaping: a byte written as '%' and two upper-case hex digits. Each
// user decides which bytes need it (file names, line-based stores).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace support {

// Appends "%XX" for `byte`.
void appendPercentEscaped(std::string& out, unsigned char byte);

// Appends `text`, every byte for which `mustEscape(byte)` holds as "%XX".
template <class Predicate>
void appendPercentEscaped(std::string& out, std::string_view text, Predicate mustEscape) {
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (mustEscape(b))
      appendPercentEscaped(out, b);
    else
      out += ch;
  }
}

// The reverse: "%XX" (hex digits of either case) becomes its byte, every other
// byte stands for itself. nullopt when a '%' is not followed by two hex digits.
std::optional<std::string> percentUnescape(std::string_view text);

}  // namespace support
