// NotifyWinEvent: how a window tells accessibility clients that one of its
// objects changed. No client of ours listens on this machine, so the stand-in
// keeps what was announced for whoever asks (tests, the demo's dump).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/AccessibleInterfaces.h"

namespace platform::accessibility {

struct WinEvent {
  uint32_t event;
  com::HWND window;
  int32_t objectId;
  int32_t childId;
  friend bool operator==(const WinEvent&, const WinEvent&) = default;
};

void NotifyWinEvent(uint32_t event, com::HWND window, int32_t objectId, int32_t childId);

// The events announced since the last clear, oldest first.
std::vector<WinEvent> recordedWinEvents();
void clearRecordedWinEvents();
// Called with every event as it is announced (null: nobody); answers the one
// it replaces.
using WinEventListener = std::function<void(const WinEvent&)>;
WinEventListener setWinEventListener(WinEventListener listener);

}  // namespace platform::accessibility
