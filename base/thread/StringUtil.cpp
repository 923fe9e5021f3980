/*
 * Converts narrow text to UTF-16 through a strict converter and compares the ends of byte strings.
 */
#include "base/thread/StringUtil.h"

#include "support/TextConv.h"

namespace halden::comm {

std::u16string toWide(std::string_view text, uint32_t codePage) {
  if (text.empty()) return {};
  if (codePage != kCodePageAnsi && codePage != kCodePageUtf8) return {};
  auto wide = support::utf8ToUtf16Strict(text);
  return wide ? std::move(*wide) : std::u16string();
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  // The size test must come first: for a suffix longer than the text the subtraction would wrap.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace halden::comm
