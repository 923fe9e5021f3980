// The small JSON helpers the viewer uses everywhere, over jsoncpp. A number
// that fits a 32-bit int is an INTEGER; any other number counts as a DOUBLE,
// as the viewer's reader sees it.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace docviewer {

// The parsed value, or null for an empty text or one that is not JSON.
// Trailing commas are accepted.
std::unique_ptr<Json::Value> JsonParse(std::string_view text);
// Compact JSON, members in ascending key order, UTF-8 as it stands; empty
// when the value cannot be written.
std::string JsonToString(const Json::Value& value);

// INTEGER as is; DOUBLE truncated toward zero (out of range: INT32_MIN, as
// the processor's conversion gives); a non-empty STRING read as atoi reads
// it; 0 otherwise or when the key is missing. `dictionary` must be an object.
int32_t JsonGetInt(const Json::Value& dictionary, const char* key);
// STRING as is; INTEGER written as "%d"; otherwise `fallback`.
std::string JsonGetString(const Json::Value& dictionary, const char* key, const std::string& fallback);

// C's atoi on a text that may lack a terminator: leading white space, an
// optional sign, the leading decimal digits; 0 without digits. Wraps like a
// 32-bit int where the digits overflow it.
int32_t atoiOf(std::string_view text);

}  // namespace docviewer
