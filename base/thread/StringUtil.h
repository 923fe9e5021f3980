// Small text helpers of the base library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halden::comm {

// Code pages the narrow text may be given in. On this platform the narrow
// ("ANSI") code page is UTF-8, so both name the same conversion.
inline constexpr uint32_t kCodePageAnsi = 0;
inline constexpr uint32_t kCodePageUtf8 = 65001;

// Narrow text to UTF-16; empty for an empty text, an unconvertible text or an
// unknown code page.
std::u16string toWide(std::string_view text, uint32_t codePage = kCodePageUtf8);

// Byte comparisons; an empty prefix or suffix always matches.
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

}  // namespace halden::comm
