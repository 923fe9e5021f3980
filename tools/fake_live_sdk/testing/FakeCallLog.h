// The fake library's record of every call: one JSON line per call in the file
// that FAKE_LIVE_SDK_LOG (or the "log" command) names.
#pragma once

#include <json/json.h>

#include <string>

namespace fake_live_sdk {

// Marks the fake's own threads, whose calls are logged with "sdkThread":true.
void markSdkThread();
bool onSdkThread();

void setCallLogPath(const std::string& path);
// Adds "seq" and "sdkThread" and appends the line (one write).
void logCall(Json::Value entry);
// A call on an object with its arguments.
void logObjectCall(const std::string& object, const char* call, Json::Value args = Json::Value(Json::arrayValue));
// A listener argument: true when set, null when not.
Json::Value listenerArg(const void* listener);
// A text argument: the text, or null.
Json::Value textArg(const char* text);

}  // namespace fake_live_sdk
