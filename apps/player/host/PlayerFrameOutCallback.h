// A frame-mode player's frame-out listener: the shared-memory frame channel.
// Every decoded picture is written as packed BGR24 rows into the mapping the
// messenger made for its window ("Lorvax_ShareMemory_<window>"), and the
// window is told where it lies (FrameNoticeSink.h). The mapping is a ring:
// frames follow each other and the next one that would run past its end
// starts again at 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/player/host/FrameNoticeSink.h"
#include "media/api/IRkPlayerListeners.h"
#include "platform/filemapping/FileMapping.h"

namespace player_host {

class PlayerFrameOutCallback : public IRkVideoFrameOutListener, public IRkAudioFrameOutListener {
 public:
  // The messenger's mappings hold this much; a smaller one is used as far as
  // it goes, a larger one only up to this.
  static constexpr uint32_t kRingCapacity = 13'824'000;

  // Without a sink the notices are dropped (a player made before the
  // program's window messages exist, and tests of the writing alone).
  explicit PlayerFrameOutCallback(FrameNoticeSink* notices = nullptr) : m_notices(notices) {}
  ~PlayerFrameOutCallback() override;

  void OnVideoFrameOut(IRkPlayer* player, IRkVideoFrameBuffer* frame) override;
  void OnAudioFrameOut(IRkPlayer* player, IRkAudioFrameBuffer* frame) override;

  void setTargetWindow(uint32_t window) { m_window = window; }
  uint32_t targetWindow() const { return m_window; }
  uint64_t droppedVideoFrames() const { return m_droppedVideo; }
  uint64_t framesWritten() const { return m_frameCounter; }

  // "Lorvax_ShareMemory_" and the handle's value as signed 32-bit decimal.
  static std::string mappingName(uint32_t window);
  // (3 x width + 3) with the two low bits cleared.
  static int64_t rowStride(int32_t width);

 private:
  void openMapping(uint32_t window);
  void announce(uint32_t window, int32_t rotation, int32_t width, int32_t height);
  void post(uint32_t window, uint32_t code, int64_t value);
  // Counts a dropped frame; the first drop of each kind is logged.
  void drop(bool& logged, const char* what, int32_t width, int32_t height);
  // Zeroes the ring the messenger reads from (a new frame size starts clean).
  void clearRing();
  void writeFrame(IRkVideoFrameBuffer* frame, uint32_t window, int32_t rotation);

  FrameNoticeSink* m_notices;
  std::atomic<uint32_t> m_window{0};
  std::atomic<uint64_t> m_droppedVideo{0};
  std::atomic<uint64_t> m_frameCounter{0};

  // Touched by the frame thread only (and the destructor, once no frame
  // call can run any more).
  std::unique_ptr<platform::filemapping::FileMapping> m_mapping;
  platform::filemapping::MappedView m_view;
  // A frame's rows as the messenger reads them, when the decoder's are not.
  std::vector<uint8_t> m_arranged;
  uint64_t m_ring = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int64_t m_stride = 0;
  int64_t m_frameSize = 0;
  int64_t m_writeOffset = 0;
  bool m_loggedTooLarge = false;
  bool m_loggedOtherSize = false;
  bool m_loggedBadRows = false;
  bool m_loggedShrunk = false;
};

}  // namespace player_host
