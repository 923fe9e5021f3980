#include "apps/player/host/WindowMessageNotices.h"

#include "platform/window/WindowMessages.h"

namespace player_host {

// The result is not looked at: a notice the window missed costs it a frame.
void WindowMessageNotices::post(uint32_t window, uint32_t code, int64_t value) {
  platform::window::PostMessage(window, kWmUser, code, value);
}

}  // namespace player_host
