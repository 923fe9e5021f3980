#include "platform/accessibility/WinEvents.h"

#include <utility>

namespace platform::accessibility {

namespace {

// Events come from UI threads; the toolkit runs on one, so the record is
// as unguarded as the toolkit.
std::vector<WinEvent>& record() {
  static std::vector<WinEvent> events;
  return events;
}

WinEventListener& listener() {
  static WinEventListener current;
  return current;
}

}  // namespace

void NotifyWinEvent(uint32_t event, com::HWND window, int32_t objectId, int32_t childId) {
  const WinEvent announced{event, window, objectId, childId};
  record().push_back(announced);
  if (listener()) listener()(announced);
}

std::vector<WinEvent> recordedWinEvents() { return record(); }

void clearRecordedWinEvents() { record().clear(); }

WinEventListener setWinEventListener(WinEventListener next) { return std::exchange(listener(), std::move(next)); }

}  // namespace platform::accessibility
