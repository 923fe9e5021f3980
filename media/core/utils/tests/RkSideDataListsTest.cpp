/*
 * Checks two side-data formats that both start with a 32-bit little-endian count: an SEI list that
 * is built in memory and flattened to bytes, and a private-tag block that is parsed from bytes
 * into fixed slots of 4096 bytes. Bad input must give null instead of a partial result. Serialised
 * data and tag blocks are released with free, whereas an SEI list goes back through
 * rkSeiInfoListFree.
 */
#include "media/core/utils/RkSideDataLists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> toVector(const uint8_t* data, int32_t size) { return std::vector<uint8_t>(data, data + size); }

// Writes the count low byte first and leaves the rest zero, so each slot starts as an empty
// string. A size below 4 cuts the count short. The unsigned cast lets a negative count be shifted
// too: -1 becomes four 0xFF bytes.
std::vector<uint8_t> privateTagBytes(int32_t count, int32_t size) {
  std::vector<uint8_t> bytes(size, 0);
  for (int i = 0; i < 4 && i < size; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i));
  return bytes;
}

}  // namespace

TEST(RkSideDataLists, SeiListSerialisesEntriesInOrder) {
  RkSeiInfoList* list = rkSeiInfoListAlloc(2);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 2);
  list->entries[0] = RkSeiInfo{26, 5, 3, 1, static_cast<uint8_t*>(malloc(3))};
  memcpy(list->entries[0].payload, "\xAA\xBB\xCC", 3);
  // No payload but a size: the bytes are written as zeros.
  list->entries[1] = RkSeiInfo{172, 0x89, 2, 0, nullptr};

  int32_t size = 0;
  uint8_t* data = rkSeiInfoListToSideData(list, &size);
  ASSERT_NE(data, nullptr);
  const std::vector<uint8_t> expected = {
      2, 0, 0, 0,                                                        // count
      26, 0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 1, 0xAA, 0xBB, 0xCC,          // entry 1
      172, 0, 0, 0, 0x89, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0,                  // entry 2
  };
  // Each entry has a 13-byte header, three 4-byte integers and one single byte, followed by its
  // payload: 4 + 16 + 15 = 35.
  EXPECT_EQ(size, 4 + 13 + 3 + 13 + 2);
  EXPECT_EQ(toVector(data, size), expected);
  free(data);

  rkSeiInfoListFree(&list);
  EXPECT_EQ(list, nullptr);
  // The pointer is already null here, and the next call passes no pointer at all; both must do
  // nothing.
  rkSeiInfoListFree(&list);
  rkSeiInfoListFree(nullptr);
}

TEST(RkSideDataLists, SeiListRejectsWhatCannotBeSerialised) {
  EXPECT_EQ(rkSeiInfoListAlloc(0), nullptr);
  EXPECT_EQ(rkSeiInfoListAlloc(-3), nullptr);
  // An arbitrary marker: a refused call must leave the caller's size as it was.
  int32_t size = 77;
  EXPECT_EQ(rkSeiInfoListToSideData(nullptr, &size), nullptr);

  RkSeiInfoList* list = rkSeiInfoListAlloc(2);
  // Each size fits an int32_t, but the two add up to 2^31, one past INT32_MAX, so a 32-bit total
  // would turn negative.
  list->entries[0].payloadSize = 0x40000000;  // together beyond the side-data limit
  list->entries[1].payloadSize = 0x40000000;
  EXPECT_EQ(rkSeiInfoListToSideData(list, &size), nullptr);
  list->entries[0].payloadSize = -1;
  list->entries[1].payloadSize = 0;
  EXPECT_EQ(rkSeiInfoListToSideData(list, &size), nullptr);
  EXPECT_EQ(size, 77);
  rkSeiInfoListFree(&list);
}

TEST(RkSideDataLists, PrivateTagsFromSideData) {
  struct Case {
    int32_t count;
    int32_t size;
    bool ok;
  };
  // The size needed is 4 + 4096 * count, so two slots take 8196 bytes. The extreme counts catch
  // 32-bit arithmetic: INT32_MIN * 4096 wraps to 0 and 0x7FFFFFFF * 4096 to -4096, and either
  // would seem to fit.
  const Case cases[] = {
      {2, 8195, false},       // one byte short of two slots
      {2, 8196, true},
      {0, 4, true},
      {1, 3, false},          // not even a count
      {-1, 8196, false},      // a negative count from outside bytes
      {-2147483647 - 1, 4096 * 3 + 4, false},
      {0x7FFFFFFF, 8196, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " size " << c.size);
    std::vector<uint8_t> bytes = privateTagBytes(c.count, c.size);
    // The guard keeps the copy inside short buffers. The 22 characters come without a terminator;
    // the zero fill supplies it.
    if (c.count > 0 && c.size >= 4 + 4096) memcpy(bytes.data() + 4, "#EXT-X-KEY:METHOD=NONE", 22);
    RkPrivateTagInfo* info = rkPrivateTagInfoFromSideData(bytes.data(), c.size);
    if (!c.ok) {
      EXPECT_EQ(info, nullptr);
      continue;
    }
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->count, c.count);
    if (c.count > 0) {
      EXPECT_STREQ(info->tags[0], "#EXT-X-KEY:METHOD=NONE");
      EXPECT_STREQ(info->tags[1], "");
    }
    free(info);
  }
  EXPECT_EQ(rkPrivateTagInfoFromSideData(nullptr, 100), nullptr);
}

TEST(RkSideDataLists, PrivateTagSlotsAreAlwaysTerminated) {
  std::vector<uint8_t> bytes = privateTagBytes(1, 4 + 4096);
  // The slot is filled to its last byte with no terminator, so the parser has to give up the final
  // character: 4095 remain.
  memset(bytes.data() + 4, 'x', 4096);
  RkPrivateTagInfo* info = rkPrivateTagInfoFromSideData(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(strlen(info->tags[0]), 4095u);
  free(info);
}

TEST(RkSideDataLists, PrivateTagAllocation) {
  RkPrivateTagInfo* info = rkPrivateTagInfoAlloc(3);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->count, 3);
  EXPECT_EQ(info->tags[2][4095], 0);
  free(info);
  EXPECT_EQ(rkPrivateTagInfoAlloc(-1), nullptr);
  // This count is 524288, and its slots alone take 2^31 bytes.
  EXPECT_EQ(rkPrivateTagInfoAlloc(0x80000000LL / 4096), nullptr);  // 4 + 4096 * count beyond the limit
}
