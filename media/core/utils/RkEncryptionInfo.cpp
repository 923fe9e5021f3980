/*
 * Builds, frees and serializes the encryption record of a packet. The create function hands out a
 * record whose three buffers belong to it, the caller fills them in, and the serializer flattens
 * the record into one new buffer that no longer depends on it. The record must go back through the
 * free function here, since its parts are separate allocations.
 */
#include "media/core/utils/RkEncryptionInfo.h"

#include "media/core/utils/RkMemory.h"

#include <cstdlib>
#include <cstring>

namespace {

uint8_t* putU32BigEndian(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
  return out + 4;
}

}  // namespace

RkEncryptionInfo* createRkEncryptionInfo(uint32_t subsampleCount, uint32_t keyIdSize, uint32_t ivSize) {
  auto* info = static_cast<RkEncryptionInfo*>(rkMallocz(sizeof(RkEncryptionInfo)));
  if (info == nullptr) return nullptr;
  info->keyId = static_cast<uint8_t*>(rkMallocz(keyIdSize));
  info->iv = static_cast<uint8_t*>(rkMallocz(ivSize));
  // With no subsamples the array pointer stays null from the zeroed record.
  if (subsampleCount > 0) {
    info->subsamples =
        static_cast<RkSubsampleEncryptionInfo*>(rkMalloczArray(subsampleCount, sizeof(RkSubsampleEncryptionInfo)));
  }
  // A partly built record can be freed as it is: pointers not yet allocated are null, and free
  // ignores null.
  if (info->keyId == nullptr || info->iv == nullptr || (subsampleCount > 0 && info->subsamples == nullptr)) {
    freeRkEncryptionInfo(info);
    return nullptr;
  }
  info->keyIdSize = keyIdSize;
  info->ivSize = ivSize;
  info->subsampleCount = subsampleCount;
  return info;
}

void freeRkEncryptionInfo(RkEncryptionInfo* info) {
  if (info == nullptr) return;
  std::free(info->keyId);
  std::free(info->iv);
  std::free(info->subsamples);
  std::free(info);
}

uint8_t* createSideDataFromRkEncryptionInfo(const RkEncryptionInfo* info, size_t* size) {
  if (info == nullptr) return nullptr;
  // Sizes must match their buffers: a size without a buffer is written as 0.
  const uint32_t keyIdSize = info->keyId ? info->keyIdSize : 0;
  const uint32_t ivSize = info->iv ? info->ivSize : 0;
  const uint32_t subsampleCount = info->subsamples ? info->subsampleCount : 0;
  // Six 4-byte fields make the 24. A 16-byte key id, 8-byte IV and 2 subsamples give 24 + 16 + 8 +
  // 16 = 64. The 64-bit sum cannot wrap before the limit check.
  const uint64_t total = 24u + static_cast<uint64_t>(keyIdSize) + ivSize + 8u * static_cast<uint64_t>(subsampleCount);
  if (total > 0xFFFFFFFFu) return nullptr;
  // The size is written before the allocation, so it is also set when memory runs out.
  if (size != nullptr) *size = static_cast<size_t>(total);

  auto* buffer = static_cast<uint8_t*>(rkMallocz(static_cast<size_t>(total)));
  if (buffer == nullptr) return nullptr;
  uint8_t* out = buffer;
  out = putU32BigEndian(out, info->scheme);
  out = putU32BigEndian(out, info->cryptByteBlock);
  out = putU32BigEndian(out, info->skipByteBlock);
  out = putU32BigEndian(out, keyIdSize);
  out = putU32BigEndian(out, ivSize);
  out = putU32BigEndian(out, subsampleCount);
  if (keyIdSize > 0) std::memcpy(out, info->keyId, keyIdSize);
  out += keyIdSize;
  if (ivSize > 0) std::memcpy(out, info->iv, ivSize);
  out += ivSize;
  for (uint32_t i = 0; i < subsampleCount; ++i) {
    out = putU32BigEndian(out, info->subsamples[i].clearBytes);
    out = putU32BigEndian(out, info->subsamples[i].protectedBytes);
  }
  return buffer;
}
