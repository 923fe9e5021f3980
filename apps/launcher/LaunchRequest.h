// The launch request the messenger's window receives:
//   {"appid":"<app id>","op_type":"desktop_launch_vantel_app"}
// two members in this order, no blanks, the id as a JSON string.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// The request's bytes (without a terminating zero). The id's bytes are taken
// as UTF-8, what the system code page is here; a byte that is not part of a
// well-formed sequence becomes U+FFFD, as the conversion from the command
// line's wide text substitutes what it cannot carry, so the request stays
// valid JSON. Nullopt when the request would not fit its buffer (more than
// 255 bytes): a cut request would be neither the id nor JSON.
std::optional<std::string> formatLaunchRequest(std::string_view appId);

// `text` as the body of a JSON string: '"' and '\' escaped, control
// characters as \b \f \n \r \t or \u00XX, everything else as it is.
std::string escapeJsonString(std::string_view text);

}  // namespace launcher
