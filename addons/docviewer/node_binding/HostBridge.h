// The add-on's way into the viewer program: the viewer's four exports, found
// by name in the running program, called with the viewer's tag (the default
// channel name, a build setting shared with the viewer). A missing export
// makes its forwards do nothing.
#pragma once

#include <cstdint>

namespace pagrins {

// Looks the four exports up again (every construction of the common class).
void BindHostCallbacks();

void WriteHostLog(const char* text);
void ReportHostIdKey(int32_t id, int32_t key, int32_t value);
void ReportHostKV(int32_t key, const char* text);
void ReportOpenFileResp(int32_t result, int32_t flag);

const char* HostTag();

}  // namespace pagrins
