// Window messages, inside a process and across processes. A window of this
// process listens on its socket <rt>/windows/<id>; another process's
// PostMessage/SendMessage write message frames to it (layout in README.md).
//
// A window's messages go to its window procedure, one at a time on the
// window's own message thread, in the order each sender posted them. Until a
// procedure is set the messages wait (in memory, or in the socket for other
// processes). A sender keeps one connection per target window; posting only
// queues the frame (a bounded queue per window, written by a thread of its
// own), so it never waits for the owner.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/window/Window.h"
#include "platform/window/WindowExport.h"

namespace platform::window {

inline constexpr uint32_t WM_COPYDATA = 0x004A;
inline constexpr uint32_t WM_USER = 0x0400;

// Messages a sender may have waiting for one target window (its queue) and a
// window for its procedure; a post beyond that fails and is logged.
inline constexpr size_t kMessageQueueCapacity = 4096;

struct WindowMessage {
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  // WM_COPYDATA only: dwData and the bytes the sender handed over.
  uint64_t copyDataTag = 0;
  std::string copyData;
  // Set for a sent message (whose sender waits for the result).
  bool sent = false;
};

// Handles one message; the result is what SendMessage returns to its caller
// (ignored for a posted message).
using WindowProc = std::function<int64_t(WindowId window, const WindowMessage& message)>;

// Sets the procedure of a window of this process and starts delivering its
// messages. False for a window this process does not own.
PLATFORM_WINDOW_EXPORT bool setWindowProc(WindowId id, WindowProc proc);

// Queues a message for the window and returns at once. False when the window
// is unknown (no socket, or its owner refuses), when the queue for it is full
// or when the message is malformed (WM_COPYDATA goes through sendCopyData).
PLATFORM_WINDOW_EXPORT bool PostMessage(WindowId id, uint32_t message, uint64_t wParam, int64_t lParam);

// Delivers a message and waits until the window's procedure has handled it;
// its result, or 0 when the window is unknown or went away meanwhile. Called
// on the window's own message thread it runs the procedure directly. A window
// of this process with no procedure yet answers 0 at once.
PLATFORM_WINDOW_EXPORT int64_t SendMessage(WindowId id, uint32_t message, uint64_t wParam, int64_t lParam);

// SendMessage of WM_COPYDATA: wParam (the sending window), `tag` (dwData) and
// the bytes. False (and *result untouched) when it could not be delivered.
PLATFORM_WINDOW_EXPORT bool sendCopyData(WindowId id, uint64_t wParam, uint64_t tag, const std::string& data,
                                         int64_t* result);

// Where problems of message delivery (a full queue, a lost connection, a frame
// that cannot be parsed) are reported; standard error when never set or null.
using MessageLogSink = void (*)(const char* line);
PLATFORM_WINDOW_EXPORT void setMessageLogSink(MessageLogSink sink);

}  // namespace platform::window
