/*
 * Builds, frees and converts the SEI and private-tag lists. An SEI list goes out through a
 * measuring pass and a writing pass over the same entries; private tags come in through a size
 * check, a zeroed allocation and one block copy. Sizes are summed in 64 bits and held against
 * kRkMaxAllocSize before memory is requested. Returned memory comes from calloc and belongs to the
 * caller.
 */
#include "media/core/utils/RkSideDataLists.h"

#include <stdlib.h>
#include <string.h>

#include "media/core/utils/RkMemory.h"
#include "support/LittleEndian.h"

namespace {

// Three 4-byte fields and the flag byte: 3 * 4 + 1.
constexpr int64_t kSeiEntryHeader = 13;

void sideDataListsPutLe32(uint8_t* at, int32_t value) { support::storeLe32(at, static_cast<uint32_t>(value)); }

int32_t getLe32(const uint8_t* at) { return static_cast<int32_t>(support::loadLe32(at)); }

// Gives 8196 for two tags (4 + 2 * 4096). The product is 64-bit because a 32-bit one would
// overflow from 524288 slots on.
int64_t privateTagInfoSize(int32_t count) {
  return 4 + static_cast<int64_t>(RK_PRIVATE_TAG_SLOT_SIZE) * count;
}

}  // namespace

extern "C" {

RkSeiInfoList* rkSeiInfoListAlloc(int32_t count) {
  if (count <= 0) return nullptr;
  RkSeiInfoList* list = static_cast<RkSeiInfoList*>(calloc(1, sizeof(RkSeiInfoList)));
  if (!list) return nullptr;
  // Zeroed entries have null payloads, so a partly filled list can be freed as it is.
  list->entries = static_cast<RkSeiInfo*>(calloc(count, sizeof(RkSeiInfo)));
  if (!list->entries) {
    free(list);
    return nullptr;
  }
  list->count = count;
  return list;
}

// Payloads are released with free, so they must come from malloc or its relatives. Clearing the
// caller's pointer makes a second call do nothing.
void rkSeiInfoListFree(RkSeiInfoList** list) {
  if (!list || !*list) return;
  RkSeiInfoList* l = *list;
  if (l->entries) {
    for (int32_t i = 0; i < l->count; ++i) free(l->entries[i].payload);
  }
  free(l->entries);
  free(l);
  *list = nullptr;
}

uint8_t* rkSeiInfoListToSideData(const RkSeiInfoList* list, int32_t* outSize) {
  if (!list || list->count <= 0 || !list->entries) return nullptr;
  // Payloads of 5 and 0 bytes give 4 + 13 + 5 + 13 + 0 = 35. Checking the limit after each entry
  // keeps the sum far from overflow.
  int64_t total = 4;
  for (int32_t i = 0; i < list->count; ++i) {
    const int32_t payloadSize = list->entries[i].payloadSize;
    if (payloadSize < 0) return nullptr;
    total += kSeiEntryHeader + payloadSize;
    if (total > static_cast<int64_t>(kRkMaxAllocSize)) return nullptr;
  }
  uint8_t* buffer = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(total)));
  if (!buffer) return nullptr;
  sideDataListsPutLe32(buffer, list->count);
  uint8_t* at = buffer + 4;
  for (int32_t i = 0; i < list->count; ++i) {
    const RkSeiInfo& entry = list->entries[i];
    sideDataListsPutLe32(at, entry.codecId);
    sideDataListsPutLe32(at + 4, entry.payloadType);
    sideDataListsPutLe32(at + 8, entry.payloadSize);
    at[12] = entry.bFlag;
    at += kSeiEntryHeader;
    // A missing payload stays as zero bytes of the announced size.
    if (entry.payload && entry.payloadSize > 0) memcpy(at, entry.payload, entry.payloadSize);
    at += entry.payloadSize;
  }
  if (outSize) *outSize = static_cast<int32_t>(total);
  return buffer;
}

RkPrivateTagInfo* rkPrivateTagInfoAlloc(int32_t count) {
  // A negative count would make a size smaller than the header claims.
  if (count < 0 || privateTagInfoSize(count) > static_cast<int64_t>(kRkMaxAllocSize)) return nullptr;
  RkPrivateTagInfo* info = static_cast<RkPrivateTagInfo*>(calloc(1, static_cast<size_t>(privateTagInfoSize(count))));
  if (!info) return nullptr;
  info->count = count;
  return info;
}

RkPrivateTagInfo* rkPrivateTagInfoFromSideData(const uint8_t* data, int32_t size) {
  if (!data || size < 4) return nullptr;
  const int32_t count = getLe32(data);
  // The count comes from outside bytes: a negative one is refused, not
  // turned into a negative slot count.
  if (count < 0 || size < privateTagInfoSize(count)) return nullptr;
  // A count of 0 yields a valid empty list, not null; bytes beyond the last slot are ignored.
  RkPrivateTagInfo* info = rkPrivateTagInfoAlloc(count);
  if (!info) return nullptr;
  if (count > 0) memcpy(info->tags, data + 4, static_cast<size_t>(RK_PRIVATE_TAG_SLOT_SIZE) * count);
  // Readers treat each slot as a C string; outside bytes need not end one.
  for (int32_t i = 0; i < count; ++i) info->tags[i][RK_PRIVATE_TAG_SLOT_SIZE - 1] = '\0';
  return info;
}

}  // extern "C"
