// Sending a message with a time limit (what SendMessageTimeout does), for
// WM_COPYDATA: a sender that must not hang on a window whose owner does not
// answer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/Window.h"
#include "platform/window/WindowExport.h"

namespace platform::window {

// sendCopyData with a limit: delivers wParam, `tag` (dwData) and the bytes to
// the window and waits at most `timeoutMs` for its answer. True, with the
// answer in *result, when it came in time; false (and *result untouched) when
// the window cannot be reached, its answer is malformed, or the time ran out.
//
// Towards a window of another process the message travels on a connection of
// its own, opened for it and closed before the call returns, answered or not:
// no thread and no connection stays behind, so a later message never meets
// the answer that a slow owner writes after the sender gave up. Being on its
// own connection it does not wait behind messages this process posted to the
// window before (on Windows too a sent message is handled before posted ones).
// A window of this process is sent to as sendCopyData does, without a limit:
// its procedure runs in this process.
PLATFORM_WINDOW_EXPORT bool sendCopyDataTimeout(WindowId id, uint64_t wParam, uint64_t tag, const std::string& data,
                                                uint32_t timeoutMs, int64_t* result);

}  // namespace platform::window
