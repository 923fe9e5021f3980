/*
 * Hands decoded frames from a writer to a reader by copying: writeFrame fills a wrapper taken from
 * the inner queue, and readFrame copies the oldest one out and returns its wrapper for reuse.
 * Callers thus keep their own wrapper throughout. Waiting, interrupts and stopping are settled in
 * the inner queue, whose result codes pass through unchanged. Before start and after stop, reads
 * and writes answer RK_ERROR_GENERAL_USER_INTERRUPT.
 */
#include "media/core/queues/RkDecoderFrameQueue.h"

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {
// Track type -1 leaves out the track part: player 3 then gives "player3#", the media type name and
// "#DecoderFrameQ".
std::string makeTag(int32_t playerId, int32_t trackIndex, int32_t trackType, int32_t mediaType) {
  std::string tag = "player" + std::to_string(playerId) + "#";
  if (trackType != -1) tag += std::string(getRkTrackTypeName(trackType)) + "Track" + std::to_string(trackIndex) + "#";
  tag += std::string(getRkMediaTypeName(mediaType)) + "#DecoderFrameQ";
  return tag;
}
}  // namespace

RkDecoderFrameQueue::RkDecoderFrameQueue(int32_t playerId, int32_t trackIndex, int32_t trackType, int32_t mediaType,
                                         int32_t maxFrames)
    : tag_(makeTag(playerId, trackIndex, trackType, mediaType)),
      queue_(kRkDecoderFrameQueueMaxDurationUs, kRkDecoderFrameQueueMaxDurationUs, maxFrames) {}

RkDecoderFrameQueue::~RkDecoderFrameQueue() { queue_.stop(); }

int32_t RkDecoderFrameQueue::writeFrame(RkFrameWrapper* wrapper) {
  if (!wrapper) return RK_ERROR_GENERAL_INVALID_ARG;
  RkFrameWrapper* slot = nullptr;
  const int result = queue_.getEmptyFrameWrapper(&slot);
  if (result != RK_OK) return result;
  slot->copyFrom(wrapper);
  queue_.pushFrameWrapper(slot);
  return RK_OK;
}

int32_t RkDecoderFrameQueue::readFrame(RkFrameWrapper* wrapper) {
  if (!wrapper) return RK_ERROR_GENERAL_INVALID_ARG;
  RkFrameWrapper* slot = nullptr;
  const int result = queue_.popFrameWrapper(&slot);
  if (result != RK_OK) return result;
  wrapper->copyFrom(slot);
  // Must follow the copy, since recycling clears the slot; it also wakes a writer held by the
  // duration.
  queue_.recycleFrameWrapper(slot);
  return RK_OK;
}

void RkDecoderFrameQueue::unblockCurrentWrite() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "unblockCurrentWrite\n");
  queue_.interruptWrite();
}

void RkDecoderFrameQueue::unblockCurrentRead() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "unblockCurrentRead\n");
  queue_.interruptRead();
}

void RkDecoderFrameQueue::start() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "start\n");
  queue_.start();
}

// Unlike start, this keeps the running state and a pending interrupt.
void RkDecoderFrameQueue::flush() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "flush\n");
  queue_.flush();
}

void RkDecoderFrameQueue::stop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "stop\n");
  queue_.stop();
}
