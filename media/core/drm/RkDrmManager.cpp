/*
 * Answers for media that needs no keys: the queries return fixed values or what the constructor
 * stored, and decryption is a deep copy. decrypt checks its arguments and the interrupt, then
 * deepCopyPacket clones the record, using duplicateBytes for the payload and for each side-data
 * entry.
 */
#include "media/core/drm/RkDrmManager.h"

#include <cstdlib>
#include <cstring>

#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {

// A null result has two meanings, told apart by `failed`: false for empty input, true when memory
// ran out.
uint8_t* duplicateBytes(const uint8_t* data, int32_t size, bool* failed) {
  *failed = false;
  if (!data || size <= 0) return nullptr;
  uint8_t* copy = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
  if (!copy) {
    *failed = true;
    return nullptr;
  }
  memcpy(copy, data, static_cast<size_t>(size));
  return copy;
}

// A packet that owns its own payload and side data: the decoder may keep it
// after the demuxer's packet is gone.
RkPacket* deepCopyPacket(const RkPacket* in) {
  RkPacket* copy = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  if (!copy) return nullptr;
  rkPacketInit(copy);
  if (!copy->ownership) {
    rkPacketFree(&copy);
    return nullptr;
  }
  copy->mediaType = in->mediaType;
  copy->pts = in->pts;
  copy->dts = in->dts;
  copy->streamIndex = in->streamIndex;
  copy->flags = in->flags;
  copy->duration = in->duration;
  copy->position = in->position;
  copy->extra = in->extra;
  bool failed = false;
  copy->data = duplicateBytes(in->data, in->size, &failed);
  // Set before the failure check and the side-data loop, so that rkPacketFree also releases the
  // payload on the later error paths.
  copy->ownership->ownsData = 1;
  if (failed) {
    rkPacketFree(&copy);
    return nullptr;
  }
  // Follows the copied data, so a null payload with a stated size of 12 becomes size 0.
  copy->size = copy->data ? in->size : 0;
  for (int32_t i = 0; i < in->sideDataCount; ++i) {
    const RkSideDataEntry& entry = in->sideData[i];
    uint8_t* data = duplicateBytes(entry.data, entry.size, &failed);
    if (failed || addRkPacketSideData(copy, entry.type, data, data ? entry.size : 0) != 0) {
      // An entry that was not added still belongs to this function; after a failed duplication
      // `data` is null and free does nothing.
      free(data);
      rkPacketFree(&copy);
      return nullptr;
    }
  }
  return copy;
}

}  // namespace

RkDrmManager::RkDrmManager(int32_t drmType, InterruptCallback* interruptCallback)
    : m_drmType(drmType), m_interruptCallback(interruptCallback) {}

int32_t RkDrmManager::getDrmType() const { return m_drmType; }

int32_t RkDrmManager::getNativeDecodeAnswer() const { return 0; }

const RkDrmManager::CryptoInfo* RkDrmManager::getCryptoInfo() const { return nullptr; }

int32_t RkDrmManager::decrypt(const RkPacket* in, RkPacket** out) {
  if (!out) return RK_ERROR_GENERAL_INVALID_ARG;
  *out = nullptr;
  if (!in) return RK_ERROR_GENERAL_INVALID_ARG;
  // Asked once, before any allocation; the copy itself is not interruptible.
  if (isInterrupted()) return RK_ERROR_GENERAL_USER_INTERRUPT;
  *out = deepCopyPacket(in);
  return *out ? 0 : RK_ERROR_GENERAL_NO_MEMORY;
}

bool RkDrmManager::isInterrupted() const { return m_interruptCallback && m_interruptCallback->isInterrupted(); }
