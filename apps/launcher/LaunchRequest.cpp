/*
 * Builds the JSON launch request from an app id, repairing its encoding first, then escaping it,
 * and checking the size last.
 */
#include "apps/launcher/LaunchRequest.h"

#include "apps/launcher/LauncherConstants.h"
#include "support/TextConv.h"

namespace launcher {

std::string escapeJsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::optional<std::string> formatLaunchRequest(std::string_view appId) {
  const std::string id = support::utf16ToUtf8(support::utf8ToUtf16(appId));
  std::string request = "{\"appid\":\"" + escapeJsonString(id) + "\",\"op_type\":\"" + kLaunchOperation + "\"}";
  // The limit applies after escaping: the fixed text takes 50 bytes, which leaves 205 for the
  // escaped id.
  if (request.size() >= kLaunchRequestBuffer) return std::nullopt;
  return request;
}

}  // namespace launcher
