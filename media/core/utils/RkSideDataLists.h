#pragma once

// The two small lists that ride with video packets as side data: the SEI
// payloads found in H.264/H.265 SEI units (packet side-data type 3) and the
// private tags handed over with a packet (type 2). C functions over malloc'ed
// memory; every failure returns null and leaves nothing allocated.

#include <cstdint>

#define RK_PRIVATE_TAG_SLOT_SIZE 4096

extern "C" {

typedef struct RkSeiInfo {
  int32_t codecId;  // 26 H.264, 172 H.265
  int32_t payloadType;
  int32_t payloadSize;
  uint8_t bFlag;
  uint8_t* payload;  // owned, may be null
} RkSeiInfo;

typedef struct RkSeiInfoList {
  int32_t count;
  RkSeiInfo* entries;  // count zero-initialised entries, owned
} RkSeiInfoList;

// count, then count slots each holding one NUL-terminated tag.
typedef struct RkPrivateTagInfo {
  int32_t count;
  char tags[][RK_PRIVATE_TAG_SLOT_SIZE];
} RkPrivateTagInfo;

RkSeiInfoList* rkSeiInfoListAlloc(int32_t count);
void rkSeiInfoListFree(RkSeiInfoList** list);
// Serialises to: count (LE32), then per entry codecId, payloadType,
// payloadSize (LE32 each), bFlag (1 byte) and the payload bytes.
uint8_t* rkSeiInfoListToSideData(const RkSeiInfoList* list, int32_t* outSize);

RkPrivateTagInfo* rkPrivateTagInfoAlloc(int32_t count);
// Side-data form: count (LE32) then count slots of 4096 bytes.
RkPrivateTagInfo* rkPrivateTagInfoFromSideData(const uint8_t* data, int32_t size);

}  // extern "C"
