/*
 * Keeps one picture as a bottom-up BGR bitmap and decodes, edits and saves it. Decoding, cropping,
 * quarter turns and resampling produce top-down RGB and finish in SetRgb, which builds a new
 * bitmap aside and swaps it in, so a refused edit leaves the old picture in place. Flip and Mirror
 * rearrange the stored rows directly, because the size stays the same. An empty dib_ means that no
 * picture is held, and otherwise the width, height and stride must match it. Edits leave the EXIF
 * value alone: it describes the decoded bytes, not the present pixels.
 */
#include "platform/imaging/KitImage.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

#include "platform/imaging/ExifOrientation.h"
#include "platform/imaging/ImageCodecs.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/Resampler.h"

namespace platform::imaging {

namespace {

// These switches act on every KitImage in the process; being atomic, they can be set while another
// thread is resampling or saving.
std::atomic<bool> g_failResampling{false};
std::atomic<bool> g_failSaving{false};

// Writes byte by byte, so neither the host's byte order nor the alignment of the target matters.
void putLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void failResampling(bool fail) { g_failResampling = fail; }
void failSaving(bool fail) { g_failSaving = fail; }

bool KitImage::Decode(std::FILE* file, int type) {
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  size_t got = 0;
  // A null file skips the loop and ends like an empty one, with no bytes to decode.
  while (file != nullptr && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    // A stream without end (a device) stops here rather than filling memory.
    if (bytes.size() + got > kMaxImageFileBytes) {
      dib_.clear();
      width_ = height_ = 0;
      error_ = "file too large for a picture";
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return DecodeBytes(bytes.data(), bytes.size(), type);
}

bool KitImage::DecodeBytes(const unsigned char* bytes, size_t size, int type) {
  // The old picture is dropped before decoding, so a failure here leaves nothing held, unlike a
  // failed edit.
  dib_.clear();
  width_ = height_ = 0;
  stride_ = 0;
  exifOrientation_ = 0;
  RgbImage image;
  if (bytes == nullptr || !decodeImage(bytes, size, type, image, error_)) return false;
  // The bytes decide, not the type passed in. The value is only recorded; the pixels are not
  // turned to match it.
  if (detectImageType(bytes, size) == kTypeJpeg) exifOrientation_ = readExifOrientation(bytes, size);
  return SetRgb(image);
}

bool KitImage::SetRgb(const RgbImage& image) {
  // Both tests run before any member but error_ changes. The second one keeps the row copies below
  // inside image.rgb.
  if (!sizeAllowed(image.width, image.height) ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    error_ = "picture size not allowed";
    return false;
  }
  // The same rounding as in a BMP file: width 2 needs 6 bytes and gets a stride of 8.
  const uint32_t stride = (static_cast<uint32_t>(image.width) * 3 + 3) & ~3u;
  // The zero fill supplies the row padding, the header fields not set below and the 4 bytes
  // between header and pixels.
  std::vector<uint8_t> dib(kBitsOffset + static_cast<size_t>(stride) * image.height, 0);
  putLe32(&dib[0], 40);
  putLe32(&dib[4], static_cast<uint32_t>(image.width));
  putLe32(&dib[8], static_cast<uint32_t>(image.height));
  // Planes and bit depth are 16-bit little-endian fields; their high bytes are already zero.
  dib[12] = 1;   // planes
  dib[14] = 24;  // bits per pixel
  putLe32(&dib[20], stride * static_cast<uint32_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* source = &image.rgb[static_cast<size_t>(y) * image.width * 3];
    // Turns the row order over: with height 3, the top row y = 0 goes to stored row 2.
    uint8_t* target = &dib[kBitsOffset + static_cast<size_t>(image.height - 1 - y) * stride];
    for (int x = 0; x < image.width; ++x) {
      target[x * 3] = source[x * 3 + 2];
      target[x * 3 + 1] = source[x * 3 + 1];
      target[x * 3 + 2] = source[x * 3];
    }
  }
  // Allocation and copying are done by now, so the bitmap and the fields describing it change
  // together.
  dib_.swap(dib);
  width_ = image.width;
  height_ = image.height;
  stride_ = stride;
  return true;
}

RgbImage KitImage::ToRgb() const {
  RgbImage image;
  if (dib_.empty()) return image;
  image.width = width_;
  image.height = height_;
  image.rgb.resize(static_cast<size_t>(width_) * height_ * 3);
  for (int y = 0; y < height_; ++y) {
    // The inverse of the mapping in SetRgb; the padding is left out because the RGB rows are
    // packed.
    const uint8_t* source = &dib_[kBitsOffset + static_cast<size_t>(height_ - 1 - y) * stride_];
    uint8_t* target = &image.rgb[static_cast<size_t>(y) * width_ * 3];
    for (int x = 0; x < width_; ++x) {
      target[x * 3] = source[x * 3 + 2];
      target[x * 3 + 1] = source[x * 3 + 1];
      target[x * 3 + 2] = source[x * 3];
    }
  }
  return image;
}

bool KitImage::Crop(int left, int top, int right, int bottom) {
  if (dib_.empty()) return false;
  // Clipping comes before the emptiness test: on a picture 10 wide, columns -5 to 20 become 0 to
  // 10, while 12 to 20 leave nothing and are refused.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width_);
  bottom = std::min(bottom, height_);
  if (right <= left || bottom <= top) return false;
  const RgbImage source = ToRgb();
  RgbImage cropped;
  cropped.width = right - left;
  cropped.height = bottom - top;
  cropped.rgb.resize(static_cast<size_t>(cropped.width) * cropped.height * 3);
  for (int y = 0; y < cropped.height; ++y) {
    std::memcpy(&cropped.rgb[static_cast<size_t>(y) * cropped.width * 3],
                &source.rgb[(static_cast<size_t>(top + y) * width_ + left) * 3],
                static_cast<size_t>(cropped.width) * 3);
  }
  return SetRgb(cropped);
}

bool KitImage::Flip() {
  if (dib_.empty()) return false;
  std::vector<uint8_t> row(stride_);
  // Stops at half the height, since going on would swap the rows back. With height 5, rows 0 and 4
  // and rows 1 and 3 change places and row 2 stays.
  for (int y = 0; y < height_ / 2; ++y) {
    uint8_t* a = &dib_[kBitsOffset + static_cast<size_t>(y) * stride_];
    uint8_t* b = &dib_[kBitsOffset + static_cast<size_t>(height_ - 1 - y) * stride_];
    std::memcpy(row.data(), a, stride_);
    std::memcpy(a, b, stride_);
    std::memcpy(b, row.data(), stride_);
  }
  return true;
}

bool KitImage::Mirror() {
  if (dib_.empty()) return false;
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = &dib_[kBitsOffset + static_cast<size_t>(y) * stride_];
    for (int x = 0; x < width_ / 2; ++x) {
      // Swaps whole pixels channel by channel, which keeps the BGR order and leaves the padding at
      // the end of the row.
      for (int c = 0; c < 3; ++c) std::swap(row[x * 3 + c], row[(width_ - 1 - x) * 3 + c]);
    }
  }
  return true;
}

bool KitImage::RotateRight() { return quarterTurn(true); }

bool KitImage::RotateLeft() { return quarterTurn(false); }

bool KitImage::quarterTurn(bool clockwise) {
  if (dib_.empty()) return false;
  const RgbImage source = ToRgb();
  RgbImage turned;
  turned.width = height_;
  turned.height = width_;
  turned.rgb.resize(source.rgb.size());
  // Clockwise, the new row y is the old column y read from the bottom up;
  // counter-clockwise, the old column width - 1 - y read from the top down.
  for (int y = 0; y < turned.height; ++y) {
    for (int x = 0; x < turned.width; ++x) {
      // For a picture 3 wide and 2 high, the new top-left pixel comes from index (2 - 1 - 0) * 3 +
      // 0 = 3 clockwise, the old bottom-left, and from 0 * 3 + (3 - 1 - 0) = 2 counter-clockwise,
      // the old top-right. width_ and height_ must still hold the old size here.
      const size_t from = clockwise ? static_cast<size_t>(height_ - 1 - x) * width_ + y
                                    : static_cast<size_t>(x) * width_ + (width_ - 1 - y);
      std::memcpy(&turned.rgb[(static_cast<size_t>(y) * turned.width + x) * 3], &source.rgb[from * 3], 3);
    }
  }
  return SetRgb(turned);
}

bool KitImage::Resample(int newWidth, int newHeight, int mode) {
  (void)mode;  // one resampler serves every mode
  // The new size is checked before the resampler is called, so an oversized request does not reach
  // it.
  if (dib_.empty() || g_failResampling || !sizeAllowed(newWidth, newHeight)) return false;
  RgbImage resized;
  if (!resampleRgb(ToRgb(), newWidth, newHeight, resized)) return false;
  return SetRgb(resized);
}

bool KitImage::Save(const std::string& path, int type) const {
  if (dib_.empty() || g_failSaving) return false;
  std::vector<unsigned char> bytes;
  // Encoding finishes in memory before the path is opened, because opening truncates: a type that
  // cannot be encoded leaves an existing file as it was.
  if (!encodeImage(ToRgb(), type, bytes)) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so a write error such as a full disk may show only now;
  // the stream state must be tested after it.
  file.close();
  return static_cast<bool>(file);
}

}  // namespace platform::imaging
