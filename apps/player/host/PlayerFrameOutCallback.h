// A frame-mode player's frame-out listener. It remembers the messenger's
// target window; the frames themselves are dropped until the shared-memory
// frame channel writes them.
#pragma once

#include <atomic>
#include <cstdint>

#include "media/api/IRkPlayerListeners.h"

namespace player_host {

class PlayerFrameOutCallback : public IRkVideoFrameOutListener, public IRkAudioFrameOutListener {
 public:
  void OnVideoFrameOut(IRkPlayer* player, IRkVideoFrameBuffer* frame) override;
  void OnAudioFrameOut(IRkPlayer* player, IRkAudioFrameBuffer* frame) override;

  void setTargetWindow(uint32_t window) { m_window = window; }
  uint32_t targetWindow() const { return m_window; }
  uint64_t droppedVideoFrames() const { return m_droppedVideo; }

 private:
  std::atomic<uint32_t> m_window{0};
  std::atomic<uint64_t> m_droppedVideo{0};
};

}  // namespace player_host
