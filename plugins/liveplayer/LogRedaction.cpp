#include "plugins/liveplayer/LogRedaction.h"

namespace liveplayer {

namespace {

constexpr std::string_view kSchemeMark = "://";
constexpr std::string_view kRedactedQuery = "?\u2026";

bool endsUrl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '"' || c == '\'' || c == ' ' || c == '<' || c == '>' || u < 0x20 || u == 0x7F;
}

}  // namespace

std::string redactUrlQueries(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t mark = text.find(kSchemeMark, pos);
    if (mark == std::string_view::npos) break;
    size_t end = mark + kSchemeMark.size();
    while (end < text.size() && !endsUrl(text[end])) {
      // An escaped character inside a JSON string (\" or \\) belongs to the URL.
      end += text[end] == '\\' && end + 1 < text.size() ? 2 : 1;
    }
    // The first "?" found may stand behind this URL, in later text; it counts only when it lies
    // before the URL's end.
    const size_t query = text.find('?', mark);
    if (query != std::string_view::npos && query < end) {
      out.append(text.substr(pos, query - pos));
      out.append(kRedactedQuery);
    } else {
      out.append(text.substr(pos, end - pos));
    }
    // The character that ended the URL is not skipped; it is copied with the next piece.
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace liveplayer
