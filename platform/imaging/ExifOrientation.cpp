/*
 * Walks the segments of a JPEG to its first Exif block and reads the orientation value from the
 * first TIFF directory inside it. The segment walk hands that block to the TIFF parser, whose
 * reader checks bounds and handles both byte orders. Offsets in the parser count from the TIFF
 * header, not from the start of the JPEG. A failed check gives 0, the same answer as a picture
 * without the tag.
 */
#include "platform/imaging/ExifOrientation.h"

#include <cstdint>
#include <cstring>

namespace platform::imaging {

namespace {

struct TiffReader {
  const unsigned char* base;
  size_t size;
  bool bigEndian;

  bool u16(size_t offset, uint16_t& value) const {
    // The subtraction cannot wrap once offset <= size is known, whereas offset + 2 could wrap for
    // a huge offset.
    if (offset > size || size - offset < 2) return false;
    value = bigEndian ? static_cast<uint16_t>(base[offset] << 8 | base[offset + 1])
                      : static_cast<uint16_t>(base[offset + 1] << 8 | base[offset]);
    return true;
  }
  bool u32(size_t offset, uint32_t& value) const {
    uint16_t a = 0, b = 0;
    if (!u16(offset, a) || !u16(offset + 2, b)) return false;
    value = bigEndian ? (uint32_t{a} << 16 | b) : (uint32_t{b} << 16 | a);
    return true;
  }
};

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

int orientationFromTiff(const unsigned char* tiff, size_t size) {
  if (size < 8) return 0;
  TiffReader reader{tiff, size, false};
  if (std::memcmp(tiff, "MM", 2) == 0) {
    reader.bigEndian = true;
  } else if (std::memcmp(tiff, "II", 2) != 0) {
    return 0;
  }
  uint32_t ifd = 0;
  uint16_t entries = 0;
  if (!reader.u32(4, ifd) || !reader.u16(ifd, entries)) return 0;
  for (uint32_t i = 0; i < entries; ++i) {
    // Entries of 12 bytes follow the 2-byte count: with ifd = 8, entry 1 starts at 8 + 2 + 12 =
    // 22.
    const size_t entry = static_cast<size_t>(ifd) + 2 + static_cast<size_t>(i) * 12;
    uint16_t tag = 0, type = 0, value = 0;
    if (!reader.u16(entry, tag) || !reader.u16(entry + 2, type)) return 0;
    if (tag != kOrientationTag) continue;
    // A short fills the first two bytes of the 4-byte value field in either byte order, so it is
    // read at + 8 as 16 bits.
    if (type != kShortType || !reader.u16(entry + 8, value)) return 0;
    return value >= 1 && value <= 8 ? value : 0;
  }
  return 0;
}

}  // namespace

int readExifOrientation(const unsigned char* jpeg, size_t size) {
  if (jpeg == nullptr || size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return 0;
  size_t pos = 2;
  while (pos + 4 <= size) {
    if (jpeg[pos] != 0xFF) return 0;
    const unsigned char marker = jpeg[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 0;  // image data: no EXIF before it
    const size_t length = static_cast<size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
    // A length below 2 would make bodySize wrap, since the length counts its own two bytes. The
    // loop condition keeps pos + 2 within size.
    if (length < 2 || size - (pos + 2) < length) return 0;
    const unsigned char* body = jpeg + pos + 4;
    const size_t bodySize = length - 2;
    // Other data can use the same marker, so a segment without the Exif signature is stepped over
    // and the search goes on.
    if (marker == 0xE1 && bodySize >= 6 && std::memcmp(body, "Exif\0\0", 6) == 0) {
      return orientationFromTiff(body + 6, bodySize - 6);
    }
    // The length leaves out the two marker bytes: at pos 2 a length of 16 puts the next marker at
    // 20.
    pos += 2 + length;
  }
  return 0;
}

}  // namespace platform::imaging
