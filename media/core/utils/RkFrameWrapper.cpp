/*
 * Fills, copies and empties a frame wrapper so that it can be reused. copyFrom first clears the
 * target, then takes over the fields and adds a reference to the source's frame; clear gives that
 * reference back. Each of them works under the wrapper's own mutex.
 */
#include "media/core/utils/RkFrameWrapper.h"

RkFrameWrapper::~RkFrameWrapper() { clear(); }

void RkFrameWrapper::copyStatistics(const RkFrameWrapper& other) {
  readCostUs = other.readCostUs;
  decodeCostUs = other.decodeCostUs;
  renderCostUs = other.renderCostUs;
  for (int i = 0; i < 4; ++i) statistics[i] = other.statistics[i];
  decoderDropFrameCount = other.decoderDropFrameCount;
}

bool RkFrameWrapper::copyFrom(const RkFrameWrapper* other) {
  if (!other) return false;
  // Copying a wrapper onto itself would first clear it and lose its frame.
  if (other == this) return true;
  // The mutex has to be recursive, because clear() below locks it again on the same thread.
  std::lock_guard<std::recursive_mutex> lock(mutex);
  clear();
  unscaledPtsUs = other->unscaledPtsUs;
  playingRate = other->playingRate;
  playingRateId = other->playingRateId;
  frameRate = other->frameRate;
  copyStatistics(*other);
  endingEvent = other->endingEvent;
  startingEvent = other->startingEvent;
  // The old frame was released by clear(), so overwriting the pointer loses no reference.
  frame = rkFrameRef(other->frame);
  return true;
}

void RkFrameWrapper::getFrameInfo(int64_t* duration, int64_t* size, int64_t* pts) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  const bool has = frame != nullptr;
  if (duration) *duration = has ? frame->duration : 0;
  if (size) *size = 0;
  if (pts) *pts = has ? frame->pts : 0;
}

void RkFrameWrapper::clear() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  unscaledPtsUs = RK_NOPTS;
  playingRate = 1.0f;
  playingRateId = 0;
  frameRate = 0.0f;
  readCostUs = 0;
  decodeCostUs = 0;
  renderCostUs = 0;
  for (int32_t& slot : statistics) slot = 0;
  decoderDropFrameCount = 0;
  endingEvent.reset();
  startingEvent.reset();
  rkFrameRelease(frame);
  // Without the null, a second clear(), such as the one in the destructor, would release the same
  // reference again.
  frame = nullptr;
}
