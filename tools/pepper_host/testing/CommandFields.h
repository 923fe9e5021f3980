// Typed reads of a command's fields. A command line comes from outside, so a
// field of the wrong JSON type or a number out of its range is the sender's
// mistake: the reads throw BadCommand naming the field, and the session
// answers with an error event instead of ending. An absent field, or null,
// takes the fallback.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pepper_host {

class BadCommand : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string textField(const Json::Value& command, const char* name, const std::string& fallback = "");
int32_t int32Field(const Json::Value& command, const char* name, int32_t fallback = 0);
int64_t int64Field(const Json::Value& command, const char* name, int64_t fallback = 0);
// An array field; an absent one is an empty array.
Json::Value arrayField(const Json::Value& command, const char* name);

}  // namespace pepper_host
