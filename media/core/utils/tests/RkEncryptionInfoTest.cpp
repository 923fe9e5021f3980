/*
 * Checks how encryption records are created, freed and turned into packet side data. Records built
 * by makeCencInfo are serialized, then compared with hand-written bytes and with what FFmpeg reads
 * and writes for the same record. The last test covers the zero-filling allocators and the block
 * sizes they refuse.
 */
#include "media/core/utils/RkEncryptionInfo.h"
#include "media/core/utils/RkMemory.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/encryption_info.h>
#include <libavutil/mem.h>
}

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Records go back through their own release function, while the side data below is a plain block
// for std::free.
struct InfoDeleter {
  void operator()(RkEncryptionInfo* info) const { freeRkEncryptionInfo(info); }
};
using InfoPtr = std::unique_ptr<RkEncryptionInfo, InfoDeleter>;

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

InfoPtr makeCencInfo(uint32_t subsamples) {
  InfoPtr info(createRkEncryptionInfo(subsamples, 16, 16));
  // Passes a failed creation on as an empty pointer, for the caller's ASSERT to report.
  if (!info) return info;
  info->scheme = 0x63656E63;  // 'cenc'
  info->cryptByteBlock = 1;
  info->skipByteBlock = 9;
  // Key id bytes start at 0xA0 and IV bytes at 0, so swapped or shifted fields cannot compare
  // equal.
  for (uint32_t i = 0; i < 16; ++i) {
    info->keyId[i] = static_cast<uint8_t>(0xA0 + i);
    info->iv[i] = static_cast<uint8_t>(i);
  }
  // Clear and protected counts differ within an entry and between entries, so a wrong order shows
  // up.
  for (uint32_t i = 0; i < subsamples; ++i) info->subsamples[i] = {100 + i, 4096 * (i + 1)};
  return info;
}

TEST(RkCoreEncryptionInfo, SideDataLayout) {
  InfoPtr info = makeCencInfo(2);
  ASSERT_TRUE(info);
  size_t size = 0;
  std::unique_ptr<uint8_t, FreeDeleter> data(createSideDataFromRkEncryptionInfo(info.get(), &size));
  ASSERT_TRUE(data);
  // A 24-byte header, 16 bytes of key id, 16 of IV and two subsamples of 8 bytes make 72.
  ASSERT_EQ(size, 72u);
  // Six big-endian 32-bit numbers: scheme, encrypted blocks, skipped blocks, key id size, IV size
  // and subsample count.
  const uint8_t head[24] = {0x63, 0x65, 0x6E, 0x63, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0, 2};
  EXPECT_EQ(std::memcmp(data.get(), head, sizeof head), 0);
  // The key id follows the header at 24, the IV starts at 24 + 16 = 40, and the subsamples at 56.
  EXPECT_EQ(data.get()[24], 0xA0);
  EXPECT_EQ(data.get()[40], 0x00);
  // Pairs of clear and protected bytes: 100 with 0x1000 = 4096, then 101 with 0x2000 = 8192.
  const uint8_t tail[16] = {0, 0, 0, 100, 0, 0, 0x10, 0, 0, 0, 0, 101, 0, 0, 0x20, 0};
  EXPECT_EQ(std::memcmp(data.get() + 56, tail, sizeof tail), 0);
}

// FFmpeg's own reader and writer of packet encryption side data are the
// reference for the byte form, in both directions.
TEST(RkCoreEncryptionInfo, SideDataRoundTripsThroughFFmpeg) {
  // Zero covers a record that has no subsample array at all.
  for (uint32_t subsamples : {0u, 1u, 3u}) {
    InfoPtr info = makeCencInfo(subsamples);
    ASSERT_TRUE(info);
    size_t size = 0;
    std::unique_ptr<uint8_t, FreeDeleter> data(createSideDataFromRkEncryptionInfo(info.get(), &size));
    ASSERT_TRUE(data);
    EXPECT_EQ(size, 24u + 16 + 16 + 8 * subsamples);

    AVEncryptionInfo* parsed = av_encryption_info_get_side_data(data.get(), size);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->scheme, info->scheme);
    EXPECT_EQ(parsed->crypt_byte_block, 1u);
    EXPECT_EQ(parsed->skip_byte_block, 9u);
    ASSERT_EQ(parsed->key_id_size, 16u);
    EXPECT_EQ(std::memcmp(parsed->key_id, info->keyId, 16), 0);
    ASSERT_EQ(parsed->iv_size, 16u);
    EXPECT_EQ(std::memcmp(parsed->iv, info->iv, 16), 0);
    ASSERT_EQ(parsed->subsample_count, subsamples);
    for (uint32_t i = 0; i < subsamples; ++i) {
      EXPECT_EQ(parsed->subsamples[i].bytes_of_clear_data, info->subsamples[i].clearBytes);
      EXPECT_EQ(parsed->subsamples[i].bytes_of_protected_data, info->subsamples[i].protectedBytes);
    }

    // FFmpeg writing the same record gives the same bytes.
    size_t avSize = 0;
    uint8_t* avData = av_encryption_info_add_side_data(parsed, &avSize);
    ASSERT_NE(avData, nullptr);
    ASSERT_EQ(avSize, size);
    EXPECT_EQ(std::memcmp(avData, data.get(), size), 0);
    // FFmpeg allocated this buffer, so it is released with av_free and not with std::free.
    av_free(avData);
    av_encryption_info_free(parsed);
  }
}

TEST(RkCoreEncryptionInfo, CreationNeedsKeyIdAndIv) {
  InfoPtr plain(createRkEncryptionInfo(0, 16, 16));
  ASSERT_TRUE(plain);
  // No subsamples means a null pointer, so the count must be checked before the array is used.
  EXPECT_EQ(plain->subsamples, nullptr);
  EXPECT_EQ(plain->keyIdSize, 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(plain->keyId[i], 0);
  // The temporary owner releases the record if one is created against expectation.
  EXPECT_FALSE(InfoPtr(createRkEncryptionInfo(1, 0, 16)));
  EXPECT_FALSE(InfoPtr(createRkEncryptionInfo(1, 16, 0)));
  // At the 8 bytes an entry takes in the side data, this many entries would come to 4 GiB.
  EXPECT_FALSE(InfoPtr(createRkEncryptionInfo(0x20000000u, 16, 16)));  // subsample array beyond the limit
  freeRkEncryptionInfo(nullptr);
  size_t size = 5;
  EXPECT_EQ(createSideDataFromRkEncryptionInfo(nullptr, &size), nullptr);
}

TEST(RkCoreEncryptionInfo, ZeroFillingAllocatorsRefuseEmptyAndHugeBlocks) {
  struct Case {
    size_t count;
    size_t element;
    bool ok;
  } cases[] = {
      {1, 1, true},           {16, 8, true},         {0, 8, false},         {8, 0, false},
      {0x7FFFFFFF, 1, false}, {0x7FFFFFE0, 1, false}, {0x10000000, 8, false}, {0x0FFFFFFC, 8, false},
      {SIZE_MAX, 2, false},
  };
  // The product decides, not the count: 0x0FFFFFFC elements of 8 bytes come to 0x7FFFFFE0, the
  // size refused for single bytes too. SIZE_MAX times 2 does not fit in size_t and must be refused
  // as well.
  for (const auto& c : cases) {
    void* block = rkMalloczArray(c.count, c.element);
    EXPECT_EQ(block != nullptr, c.ok) << c.count << "x" << c.element;
    // The product is formed only after a successful allocation, and large blocks are not scanned.
    if (block != nullptr && c.count * c.element <= 4096) {
      const auto* bytes = static_cast<const uint8_t*>(block);
      for (size_t i = 0; i < c.count * c.element; ++i) ASSERT_EQ(bytes[i], 0);
    }
    std::free(block);
  }
  EXPECT_EQ(rkMallocz(0), nullptr);
  EXPECT_EQ(rkMallocz(kRkMaxAllocSize + 1), nullptr);
}

}  // namespace
