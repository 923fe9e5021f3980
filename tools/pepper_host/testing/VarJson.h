// Page values between the host's JSON lines and the runtime's variables.
#pragma once

#include <json/json.h>

#include <optional>
#include <string>

#include "platform/pepper/testing/TestBrowser.h"

namespace pepper_host {

// Numbers written without a fraction that fit 32 bits become int32, other
// numbers double; objects become dictionaries. Arrays have no variable form:
// nullopt, with `error` saying so.
std::optional<platform::pepper::testing::VarTree> varFromJson(const Json::Value& value, std::string& error);
// Undefined becomes {"$undefined":true}.
Json::Value jsonFromVar(const platform::pepper::testing::VarTree& tree);

}  // namespace pepper_host
