/*
 * Fills LaunchConfig from one of two sources: JSON text or a batch query. ParseLaunchConfig must
 * run before ParseNestedConfig, because the nested step reads the jsonString that the first one
 * stored, already URL-decoded. Text that does not parse to an object changes nothing in either
 * step.
 */
#include "apps/docviewer/office_view/LaunchConfig.h"

#include <vector>

#include "apps/docviewer/office_view/JsonHelpers.h"
#include "apps/docviewer/office_view/UrlCodec.h"
#include "support/TextConv.h"

namespace docviewer {

namespace {

std::unique_ptr<Json::Value> parseObject(std::string_view text) {
  auto value = JsonParse(text);
  if (!value || !value->isObject()) return nullptr;
  return value;
}

// Only a JSON true counts; the number 1, the string "true" and a missing key all give false.
bool jsonBool(const Json::Value& dictionary, const char* key) {
  const Json::Value& value = dictionary[key];
  return value.isBool() && value.asBool();
}

// URL decoding comes before the conversion, because one character may be spread over several
// escapes: "%C3%A9" must become two bytes before it can become one UTF-16 unit.
std::u16string decodedWide(const Json::Value& dictionary, const char* key) {
  return support::utf8ToUtf16(UrlDecode(JsonGetString(dictionary, key, std::string())));
}

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimmed(std::string_view piece) {
  while (!piece.empty() && isBlank(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && isBlank(piece.back())) piece.remove_suffix(1);
  return piece;
}

// Yields one piece more than there are separators, empty ones included: "a=" gives "a" and "", and
// an empty text gives one empty piece. The pieces point into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

void ParseLaunchConfig(LaunchConfig& config, std::string_view json) {
  const auto root = parseObject(json);
  if (!root) return;
  const Json::Value& d = *root;
  config.logDir = decodedWide(d, "logDir");
  config.corvanePath = decodedWide(d, "corvanePath");
  config.appId = JsonGetString(d, "appId", std::string());
  config.vqAPPId = JsonGetString(d, "vqAPPId", std::string());
  config.fileName = decodedWide(d, "fileName");
  config.jsonString = decodedWide(d, "jsonString");
  config.launchScene = JsonGetInt(d, "launchScene");
  config.isDebug = jsonBool(d, "isDebug");
  config.language = support::utf8ToUtf16(JsonGetString(d, "language", std::string()));
  config.pagrinTitle = decodedWide(d, "pagrinTitle");
  config.pagrinWndInfoIsInit = jsonBool(d, "pagrinWndInfoIsInit");
  // Without the flag the four window numbers keep their earlier values, unlike the fields above,
  // which are assigned even when their key is missing.
  if (config.pagrinWndInfoIsInit) {
    config.pagrinWndL = JsonGetInt(d, "pagrinWndL");
    config.pagrinWndT = JsonGetInt(d, "pagrinWndT");
    config.pagrinWndW = JsonGetInt(d, "pagrinWndW");
    config.pagrinWndH = JsonGetInt(d, "pagrinWndH");
  }
}

void ParseNestedConfig(LaunchConfig& config) {
  if (config.jsonString.empty()) return;
  const auto nested = parseObject(support::utf16ToUtf8(config.jsonString));
  if (!nested) return;
  config.reportId = JsonGetInt(*nested, "reportId");
  config.version = JsonGetInt(*nested, "version");
  config.loadPath = support::utf8ToUtf16(JsonGetString(*nested, "loadPath", std::string()));
  config.cachePath = support::utf8ToUtf16(JsonGetString(*nested, "cachePath", std::string()));
}

bool ParseBatchQuery(LaunchConfig& config, std::string_view query) {
  static constexpr std::string_view kKey = "filepath";
  bool found = false;
  for (std::string_view piece : split(query, '&')) {
    piece = trimmed(piece);
    if (piece.size() < kKey.size()) continue;
    bool same = true;
    // Only the first 8 characters are compared, with ASCII capitals folded, so "FilePathX=a"
    // matches too.
    for (size_t i = 0; i < kKey.size(); ++i) {
      char c = piece[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = same && c == kKey[i];
    }
    if (!same) continue;
    const auto parts = split(piece, '=');
    // A value containing "=" is passed over: "filepath=a=b" splits in three. "filepath=" splits in
    // two and sets an empty name.
    if (parts.size() != 2) continue;
    config.fileName = support::utf8ToUtf16(parts[1]);
    found = true;
  }
  return found;
}

}  // namespace docviewer
