// The fake runtime's record of what it was asked: one JSON object a line in
// $FAKE_WEB_RUNTIME_DIR/calls.jsonl (nothing when the variable is unset).
#pragma once

#include <json/json.h>

namespace fake_web_runtime {

void record(const Json::Value& entry);
// {"call": name}
void recordCall(const char* name);

}  // namespace fake_web_runtime
