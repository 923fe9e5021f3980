/*
 * Turns string table source text into the bytes of RT_STRING blocks, in two steps that share no
 * state. parseStringTable cuts the text into lines, checks each id and maps it to its unescaped
 * UTF-16 text. stringTableBlocks takes such a map and packs it sixteen ids to a block.
 */
#include "platform/resource/StringTable.h"

#include <array>

#include "support/LittleEndian.h"
#include "support/TextConv.h"

namespace platform::resource {

namespace {

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    if (next == 'n')
      out += '\n';
    else if (next == 't')
      out += '\t';
    else if (next == '\\')
      out += '\\';
    else {
      // An unknown escape keeps both characters, so \q stays \q.
      out += '\\';
      out += next;
    }
  }
  return out;
}

}  // namespace

std::map<uint16_t, std::u16string> parseStringTable(std::string_view utf8) {
  std::map<uint16_t, std::u16string> strings;
  while (!utf8.empty()) {
    const size_t end = utf8.find('\n');
    std::string_view line = utf8.substr(0, end);
    utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t tab = line.find('\t');
    // Five digits are enough for 65535, and the cap keeps id far from overflowing 32 bits.
    if (tab == 0 || tab == std::string_view::npos || tab > 5) continue;
    uint32_t id = 0;
    bool digits = true;
    for (size_t i = 0; i < tab; ++i) {
      if (line[i] < '0' || line[i] > '9') digits = false;
      id = id * 10 + static_cast<uint32_t>(line[i] - '0');
    }
    if (!digits || id > 0xFFFF) continue;
    strings[static_cast<uint16_t>(id)] = support::utf8ToUtf16(unescape(line.substr(tab + 1)));
  }
  return strings;
}

std::map<uint16_t, std::vector<uint8_t>> stringTableBlocks(const std::map<uint16_t, std::u16string>& strings) {
  std::map<uint16_t, std::array<const std::u16string*, 16>> slots;
  for (const auto& [id, text] : strings) {
    // Id 17 goes to block 17 / 16 + 1 = 2, slot 17 % 16 = 1.
    auto [it, added] = slots.try_emplace(static_cast<uint16_t>(id / 16 + 1));
    if (added) it->second.fill(nullptr);
    it->second[id % 16] = &text;
  }
  std::map<uint16_t, std::vector<uint8_t>> blocks;
  for (const auto& [block, texts] : slots) {
    std::vector<uint8_t>& bytes = blocks[block];
    for (const std::u16string* text : texts) {
      // A string longer than a count can say keeps its first 65535 units.
      const size_t units = text ? std::min<size_t>(text->size(), 0xFFFF) : 0;
      const size_t at = bytes.size();
      // A missing string still takes its two count bytes, which keeps later slots in position.
      bytes.resize(at + 2 + 2 * units);
      support::storeLe16(bytes.data() + at, static_cast<uint16_t>(units));
      for (size_t i = 0; i < units; ++i) support::storeLe16(bytes.data() + at + 2 + 2 * i, (*text)[i]);
    }
  }
  return blocks;
}

}  // namespace platform::resource
