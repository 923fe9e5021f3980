/*
 * Reads one named field of a JSON command as text, a 32-bit or 64-bit integer, or an array. Each
 * read goes through one lookup that turns a missing field and a JSON null into the same null
 * pointer, which selects the fallback. A value that is present but of another type throws
 * BadCommand before it is converted.
 */
#include "tools/pepper_host/testing/CommandFields.h"

namespace pepper_host {

namespace {

const Json::Value* field(const Json::Value& command, const char* name) {
  const Json::Value* value = command.find(name, name + std::char_traits<char>::length(name));
  return value && !value->isNull() ? value : nullptr;
}

// Never returns, so the reads convert the value right after their type check. For a field "size"
// the message reads: "size" must be an array.
[[noreturn]] void refuse(const char* name, const char* what) {
  throw BadCommand(std::string("\"") + name + "\" must be " + what);
}

}  // namespace

std::string textField(const Json::Value& command, const char* name, const std::string& fallback) {
  const Json::Value* value = field(command, name);
  if (!value) return fallback;
  if (!value->isString()) refuse(name, "a string");
  return value->asString();
}

int32_t int32Field(const Json::Value& command, const char* name, int32_t fallback) {
  const Json::Value* value = field(command, name);
  if (!value) return fallback;
  // isInt also holds for a whole real number in range (3.0).
  if (!value->isInt()) refuse(name, "a whole number from -2147483648 to 2147483647");
  return value->asInt();
}

int64_t int64Field(const Json::Value& command, const char* name, int64_t fallback) {
  const Json::Value* value = field(command, name);
  if (!value) return fallback;
  if (!value->isInt64()) refuse(name, "a whole number of 64 bits");
  return value->asInt64();
}

Json::Value arrayField(const Json::Value& command, const char* name) {
  const Json::Value* value = field(command, name);
  if (!value) return Json::Value(Json::arrayValue);
  if (!value->isArray()) refuse(name, "an array");
  // A copy, so the result stays valid after the command is gone.
  return *value;
}

}  // namespace pepper_host
