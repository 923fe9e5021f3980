// String tables: the source form (UTF-8 text, one "id<TAB>text" line per
// string; in the text \n, \t and \\ stand for a line feed, a tab and a
// backslash) and the form a module's RT_STRING resources take (block b holds
// the strings 16 (b - 1) to 16 b - 1, each as a u16 unit count and its UTF-16
// units, little-endian; a missing string has count 0).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::resource {

// The strings of a source table by id. Blank lines are skipped, and so is a
// line that is not an id from 0 to 65535, a tab and a text (which
// cmake/VantelResource.cmake refuses at configure time). A later line with
// the same id replaces an earlier one.
std::map<uint16_t, std::u16string> parseStringTable(std::string_view utf8);

// The blocks of a set of strings, by block number.
std::map<uint16_t, std::vector<uint8_t>> stringTableBlocks(const std::map<uint16_t, std::u16string>& strings);

}  // namespace platform::resource
