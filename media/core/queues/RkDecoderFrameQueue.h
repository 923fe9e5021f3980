// The short buffer between a decoder thread and a frame mixer: it keeps the
// decoder about one frame duration (40 ms) ahead of its consumer. One writer
// and one reader; start, flush, stop and the unblock calls come from the
// player thread.
#pragma once

#include <cstdint>
#include <string>

#include "media/core/queues/IRkFrameRead.h"
#include "media/core/queues/IRkFrameWrite.h"
#include "media/core/queues/RkDataFrameQueue.h"

// Frames without a duration never fill a queue bounded by duration, so the
// queue holds at most this many wrappers whatever their durations.
inline constexpr int32_t kRkDecoderFrameQueueMaxFrames = 16;
inline constexpr int64_t kRkDecoderFrameQueueMaxDurationUs = 40000;

class RkDecoderFrameQueue : public IRkFrameWrite, public IRkFrameRead {
 public:
  // `maxFrames` below the default is for tests.
  RkDecoderFrameQueue(int32_t playerId, int32_t trackIndex, int32_t trackType, int32_t mediaType,
                      int32_t maxFrames = kRkDecoderFrameQueueMaxFrames);
  ~RkDecoderFrameQueue() override;

  // Copies the wrapper (the frame gains a reference). 0;
  // RK_ERROR_GENERAL_TRY_AGAIN after unblockCurrentWrite;
  // RK_ERROR_GENERAL_USER_INTERRUPT when not running. Waits while full.
  int32_t writeFrame(RkFrameWrapper* wrapper) override;
  void unblockCurrentWrite() override;
  int32_t readFrame(RkFrameWrapper* wrapper) override;
  void unblockCurrentRead() override;

  void start();
  void flush();
  void stop();

  const std::string& tag() const { return tag_; }
  int64_t bufferedDurationUs() { return queue_.getBufferedDurationUs(); }
  int32_t frameCount() { return queue_.getFrameCount(); }
  int32_t pooledCount() { return queue_.getPoolCount(); }

 private:
  std::string tag_;
  RkDataFrameQueue queue_;
};
