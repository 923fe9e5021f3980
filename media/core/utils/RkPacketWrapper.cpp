/*
 * Fills, copies and empties the wrapper that carries one packet with its events and codec
 * parameters. A copy shares the packet by reference count but gets its own parameters. Refilling
 * and destruction both go through clear(), which gives up what the wrapper holds.
 */
#include "media/core/utils/RkPacketWrapper.h"

#include <new>

#include "media/core/utils/RkCodecParametersWrapper.h"

RkPacketWrapper::~RkPacketWrapper() { clear(); }

bool RkPacketWrapper::copyFrom(const RkPacketWrapper* other) {
  if (!other) return false;
  // Copying a wrapper onto itself would first clear it and lose its packet.
  if (other == this) return true;
  std::lock_guard<std::recursive_mutex> lock(mutex);
  // Locks the mutex a second time on this thread, which works because it is recursive.
  clear();
  mediaType = other->mediaType;
  readCostUs = other->readCostUs;
  endingEvent = other->endingEvent;
  startingEvent = other->startingEvent;
  playingRate = other->playingRate;
  playingRateId = other->playingRateId;
  if (other->packet) {
    if (other->packet->ownership) rkRefCountAddRef(other->packet->ownership->refCount);
    packet = other->packet;
  }
  RkCodecParametersWrapper* params = nullptr;
  {
    auto* source = const_cast<RkPacketWrapper*>(other);
    std::lock_guard<std::recursive_mutex> sourceLock(source->mutex);
    params = source->codecParams;
  }
  // If this allocation fails, codecParams stays null and the copy still returns true.
  if (params) codecParams = new (std::nothrow) RkCodecParametersWrapper(*params);
  return true;
}

// The wrapper keeps ownership: the pointer is valid until clear(), a copyFrom into this wrapper or
// its destruction.
RkCodecParametersWrapper* RkPacketWrapper::getCodecParametersWrapper(bool create) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  if (!codecParams && create) codecParams = new (std::nothrow) RkCodecParametersWrapper();
  return codecParams;
}

void RkPacketWrapper::clear() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  mediaType = -1;
  readCostUs = 0;
  endingEvent.reset();
  startingEvent.reset();
  rkPacketFree(&packet);
  playingRate = 1.0f;
  playingRateId = -1;
  delete codecParams;
  codecParams = nullptr;
}

void RkPacketWrapper::getPacketInfo(int64_t* duration, int64_t* size, int64_t* pts) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  const bool has = packet != nullptr;
  if (duration) *duration = has ? packet->duration : 0;
  if (size) *size = has ? packet->size : 0;
  if (pts) *pts = has ? packet->pts : 0;
}
