// Where the frame channel's notices go: each one is a WM_USER message posted
// to the messenger's window, the notice code as wParam and its value as
// lParam. Posting never blocks the frame thread and its result is not looked
// at: a lost notice costs the messenger one frame, never the player.
#pragma once

#include <cstdint>

namespace player_host {

inline constexpr uint32_t kWmUser = 1024;

// The notice codes (wParam) of the frame channel.
enum FrameNotice : uint32_t {
  kNoticeWidth = 0,
  kNoticeHeight = 1,
  kNoticeRotation = 2,
  kNoticePixelBytes = 3,
  kNoticeFrameOffset = 4,
  kNoticePtsMs = 5,
};

class FrameNoticeSink {
 public:
  virtual ~FrameNoticeSink() = default;
  virtual void post(uint32_t window, uint32_t code, int64_t value) = 0;
};

}  // namespace player_host
