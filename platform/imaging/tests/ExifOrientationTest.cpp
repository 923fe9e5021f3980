// EXIF orientation read off JPEG bytes, and damaged blocks that must read as
// none rather than past the buffer.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/imaging/ExifOrientation.h"

namespace {

using platform::imaging::readExifOrientation;

// SOI, an APP1 "Exif" block with one IFD entry (tag 0x0112, SHORT), then EOI.
std::vector<unsigned char> jpegWithOrientation(int value, bool bigEndian) {
  std::vector<unsigned char> tiff;
  auto u16 = [&](uint16_t v) {
    if (bigEndian) {
      tiff.push_back(static_cast<unsigned char>(v >> 8));
      tiff.push_back(static_cast<unsigned char>(v));
    } else {
      tiff.push_back(static_cast<unsigned char>(v));
      tiff.push_back(static_cast<unsigned char>(v >> 8));
    }
  };
  auto u32 = [&](uint32_t v) {
    if (bigEndian) {
      u16(static_cast<uint16_t>(v >> 16));
      u16(static_cast<uint16_t>(v));
    } else {
      u16(static_cast<uint16_t>(v));
      u16(static_cast<uint16_t>(v >> 16));
    }
  };
  tiff.push_back(bigEndian ? 'M' : 'I');
  tiff.push_back(bigEndian ? 'M' : 'I');
  u16(42);
  u32(8);
  u16(1);
  u16(0x0112);
  u16(3);
  u32(1);
  u16(static_cast<uint16_t>(value));
  u16(0);
  u32(0);
  std::vector<unsigned char> jpeg = {0xFF, 0xD8, 0xFF, 0xE1};
  const size_t length = 2 + 6 + tiff.size();
  jpeg.push_back(static_cast<unsigned char>(length >> 8));
  jpeg.push_back(static_cast<unsigned char>(length));
  for (char c : std::string("Exif\0\0", 6)) jpeg.push_back(static_cast<unsigned char>(c));
  jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  return jpeg;
}

TEST(ExifOrientation, ReadsTheTagInBothByteOrders) {
  for (int value = 1; value <= 8; ++value) {
    for (bool bigEndian : {false, true}) {
      const std::vector<unsigned char> jpeg = jpegWithOrientation(value, bigEndian);
      EXPECT_EQ(readExifOrientation(jpeg.data(), jpeg.size()), value) << value << (bigEndian ? " MM" : " II");
    }
  }
  const std::vector<unsigned char> odd = jpegWithOrientation(9, false);
  EXPECT_EQ(readExifOrientation(odd.data(), odd.size()), 0);
}

TEST(ExifOrientation, DamagedBlocksReadAsNone) {
  const std::vector<unsigned char> good = jpegWithOrientation(6, false);
  // Every truncation stays inside the buffer (the sanitizer build checks).
  for (size_t size = 0; size < good.size(); ++size) {
    std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<long>(size));
    const int value = readExifOrientation(cut.data(), cut.size());
    EXPECT_TRUE(value == 0 || value == 6) << size;
  }
  std::vector<unsigned char> farOffset = good;
  farOffset[6 + 6 + 4] = 0xF0;  // IFD offset far beyond the block
  EXPECT_EQ(readExifOrientation(farOffset.data(), farOffset.size()), 0);
  std::vector<unsigned char> manyEntries = good;
  manyEntries[6 + 6 + 8] = 0xFF;  // entry count beyond the block
  manyEntries[6 + 6 + 9] = 0xFF;
  EXPECT_EQ(readExifOrientation(manyEntries.data(), manyEntries.size()), 6);  // found before running out
  std::vector<unsigned char> longSegment = good;
  longSegment[4] = 0xFF;  // segment length beyond the file
  EXPECT_EQ(readExifOrientation(longSegment.data(), longSegment.size()), 0);
  EXPECT_EQ(readExifOrientation(nullptr, 10), 0);
}

}  // namespace
