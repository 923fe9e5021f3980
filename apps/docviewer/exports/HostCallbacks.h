// The viewer's exports that its JS add-on finds by name in the running
// process (dlsym) and calls from any of its script threads: log text, usage
// reports, and the result of opening the document. Every call carries the
// tag first: the default channel name in any letter case, else the call
// does nothing.
#pragma once

#include <cstdint>
#include <string>

#include "apps/docviewer/event_center/EventPayload.h"

extern "C" {
__attribute__((visibility("default"))) void LogCallback(const char* tag, const char* text);
__attribute__((visibility("default"))) void IDKeyReportCallback(const char* tag, int32_t id, int32_t key,
                                                                int32_t value);
__attribute__((visibility("default"))) void KVReportCallback(const char* tag, int32_t key, const char* text);
__attribute__((visibility("default"))) void OpenFileRespCallback(const char* tag, int32_t result, int32_t flag);
}

namespace docviewer {

// The file-type state of an open result: 1 pdf, 2 xls, 3 ppt, 4 doc, 5 xlsx,
// 6 pptx, 7 docx, 0 unknown.
int MapOpenFileResult(int32_t result);

// Whether `tag` is the default channel name, ignoring ASCII letter case.
bool IsAcceptedTag(const char* tag);

// Sends the window information text of `payload` as "clientWndInfos".
void SendClientWndInfos(const EventPayload& payload);

}  // namespace docviewer
