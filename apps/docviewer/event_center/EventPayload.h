// What travels with an event of the event center: the task id and answer of
// a messenger reply, its success as the window reads it, and the window
// information text of a window report.
#pragma once

#include <cstdint>
#include <string>

namespace docviewer {

struct EventPayload {
  int32_t taskId = 0;
  std::string answer;
  bool success = false;
  std::string windowInfo;
};

// Event ids shared by the IPC client and the document window.
inline constexpr int kEventChannelConnected = 1;
inline constexpr int kEventCloseViewer = 2;
inline constexpr int kEventForwardAnswer = 10000;
inline constexpr int kEventFavouriteAnswer = 10001;

}  // namespace docviewer
