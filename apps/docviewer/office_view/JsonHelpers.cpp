/*
 * Wraps jsoncpp so that callers get plain values instead of exceptions or type errors. JsonParse
 * and JsonToString convert between text and values. The two getters sort a member by isInteger and
 * isDouble before converting it, and JsonGetInt passes strings on to atoiOf.
 */
#include "apps/docviewer/office_view/JsonHelpers.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace docviewer {

namespace {

// isInt checks the range as well as the type, so 3000000000 is not an integer here but falls to
// isDouble.
bool isInteger(const Json::Value& value) {
  return (value.type() == Json::intValue || value.type() == Json::uintValue) && value.isInt();
}

bool isDouble(const Json::Value& value) {
  return value.type() == Json::realValue ||
         ((value.type() == Json::intValue || value.type() == Json::uintValue) && !value.isInt());
}

}  // namespace

std::unique_ptr<Json::Value> JsonParse(std::string_view text) {
  if (text.empty()) return nullptr;
  Json::CharReaderBuilder builder;
  builder["allowTrailingCommas"] = true;
  builder["collectComments"] = false;
  // Text after the first complete value makes the parse fail instead of being ignored.
  builder["failIfExtra"] = true;
  builder["allowSpecialFloats"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  auto value = std::make_unique<Json::Value>();
  std::string errors;
  // Nesting past the reader's depth limit throws rather than failing: text
  // from outside must never end the process.
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), value.get(), &errors)) return nullptr;
  } catch (const Json::Exception&) {
    return nullptr;
  }
  return value;
}

std::string JsonToString(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  try {
    return Json::writeString(builder, value);
  } catch (const std::exception&) {
    return std::string();
  }
}

int32_t atoiOf(std::string_view text) {
  // As the C library does it: strtol's value (saturated at the long's range)
  // cut to an int.
  size_t i = 0;
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The magnitude is gathered unsigned, and a negative number may reach one more than a positive
  // one: 2^63 against 2^63 - 1.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    const auto digit = static_cast<uint64_t>(text[i++] - '0');
    // Testing before multiplying avoids the overflow itself. Once at the limit, further digits
    // leave the value there.
    value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  const uint64_t result = negative ? 0 - value : value;
  // Only the low 32 bits survive: "4294967297" gives 1, and a positive number saturated at 2^63 -
  // 1 gives -1.
  return static_cast<int32_t>(static_cast<uint32_t>(result));
}

int32_t JsonGetInt(const Json::Value& dictionary, const char* key) {
  if (!dictionary.isObject()) return 0;
  const Json::Value* value = dictionary.find(key, key + std::char_traits<char>::length(key));
  if (!value) return 0;
  if (isInteger(*value)) return value->asInt();
  if (isDouble(*value)) {
    const double d = std::trunc(value->asDouble());
    // Casting a double outside the int range is undefined in C++, so NaN and such values leave
    // first. -2.9 has become -2 and passes; 3000000000 gives INT32_MIN.
    if (std::isnan(d) || d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max())
      return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
  }
  if (value->isString()) return atoiOf(value->asString());
  return 0;
}

std::string JsonGetString(const Json::Value& dictionary, const char* key, const std::string& fallback) {
  if (!dictionary.isObject()) return fallback;
  const Json::Value* value = dictionary.find(key, key + std::char_traits<char>::length(key));
  if (!value) return fallback;
  if (value->isString()) return value->asString();
  if (isInteger(*value)) {
    // The longest text, "-2147483648", takes 11 characters and the terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value->asInt());
    return text;
  }
  return fallback;
}

}  // namespace docviewer
