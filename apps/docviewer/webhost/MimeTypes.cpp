/*
 * Finds a MIME type by cutting the extension off the last path part, lower-casing it and looking
 * it up in a fixed table.
 */
#include "apps/docviewer/webhost/MimeTypes.h"

#include <cstring>

#include "support/TextConv.h"

namespace docviewer {
namespace {

// Extensions are stored without the dot and in lower case, because the lookup compares them
// exactly.
struct MimeRow {
  const char* extension;
  const char* mime;
};

// The primary table first, then the common secondary types.
constexpr MimeRow kMimeRows[] = {
    {"html", "text/html"},        {"htm", "text/html"},
    {"shtml", "text/html"},       {"css", "text/css"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"xml", "text/xml"},          {"xhtml", "application/xhtml+xml"},
    {"json", "application/json"}, {"wasm", "application/wasm"},
    {"gif", "image/gif"},         {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"png", "image/png"},
    {"webp", "image/webp"},       {"svg", "image/svg+xml"},
    {"svgz", "image/svg+xml"},    {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},         {"woff", "font/woff"},
    {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
    {"otf", "font/otf"},          {"txt", "text/plain"},
    {"pdf", "application/pdf"},   {"mp4", "video/mp4"},
    {"mp3", "audio/mpeg"},
};

}  // namespace

// Clears the output first, so a false return never leaves an older type behind.
bool GetMimeTypeForPath(const std::u16string& path, std::u16string& mime) {
  mime.clear();
  // Cuts at either kind of slash, so a dot in a folder name is not taken for an extension:
  // "a.b/readme" has none.
  const size_t slash = path.find_last_of(u"/\\");
  const std::u16string last = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind(u'.');
  // Refuses both "name" and "name.", where nothing follows the dot.
  if (dot == std::u16string::npos || dot + 1 == last.size()) return false;
  std::string extension = support::utf16ToUtf8(last.substr(dot + 1));
  // Folds ASCII letters only, independent of the locale: "PDF" becomes "pdf".
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const MimeRow& row : kMimeRows) {
    if (extension == row.extension) {
      mime = support::utf8ToUtf16(row.mime);
      return true;
    }
  }
  return false;
}

}  // namespace docviewer
