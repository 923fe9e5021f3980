// Page values between JSON (a host's command lines, a test's messages) and the
// runtime's variables.
#pragma once

#include <json/json.h>

#include <optional>
#include <string>

#include "platform/pepper/testing/TestBrowser.h"

namespace platform::pepper::testing {

// Numbers written without a fraction that fit 32 bits become int32, other
// numbers double; objects become dictionaries. Arrays have no variable form:
// nullopt, with `error` saying so.
std::optional<VarTree> varFromJson(const Json::Value& value, std::string& error);
// Undefined becomes {"$undefined":true}.
Json::Value jsonFromVar(const VarTree& tree);

}  // namespace platform::pepper::testing
