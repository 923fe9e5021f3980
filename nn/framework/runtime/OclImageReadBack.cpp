/*
 * Copies a mapped OpenCL image into a dense buffer ordered N, C, H, W, and works out the image
 * geometry that the NTHW4 packing needs. The public readers forward to two templates, one for
 * image arrays and one for the grid packings; both check the dims, the pitches and the image size
 * before the first write, so a false result leaves the destination untouched. Each then walks the
 * destination in order and computes the source texel and lane for every element. The caller must
 * supply room for n * c * h * w elements, since the buffer's size is not passed.
 */
#include "nn/framework/runtime/OclImageReadBack.h"

#include <cstring>

namespace drav {

namespace {

// Meant for positive values: 5 channels in blocks of 4 give (5 + 3) / 4 = 2. The 64-bit parameters
// keep the sum from overflowing for 32-bit inputs.
int64_t roundUpDivide(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Whether texel (x, y) of slice s, lane `lane`, lies inside the mapped bytes
// the image's geometry describes.
bool imageHolds(const OclHostImage& image, size_t elementSize) {
  if (image.data == nullptr || image.width <= 0 || image.height <= 0 || image.slices <= 0 || image.lanes <= 0) {
    return false;
  }
  const size_t texelRow = static_cast<size_t>(image.width) * static_cast<size_t>(image.lanes) * elementSize;
  // Pitches may exceed the packed size, as rows can carry padding. Five texels of 4 lanes and
  // 4-byte elements need a row pitch of at least 80. The slice pitch matters only when there is
  // more than one slice.
  if (image.rowPitch < texelRow) return false;
  return image.slices == 1 || image.slicePitch >= image.rowPitch * static_cast<size_t>(image.height);
}

template <class T>
const T* texel(const OclHostImage& image, int64_t slice, int64_t y, int64_t x) {
  // Pitches are in bytes, so the offset is summed on a byte pointer; the cast to T lets callers
  // add a lane number directly.
  const uint8_t* p = image.data + static_cast<size_t>(slice) * image.slicePitch +
                     static_cast<size_t>(y) * image.rowPitch +
                     static_cast<size_t>(x) * static_cast<size_t>(image.lanes) * sizeof(T);
  return reinterpret_cast<const T*>(p);
}

bool dimsValid(int32_t n, int32_t c, int32_t h, int32_t w) { return n > 0 && c > 0 && h > 0 && w > 0; }

template <class T>
bool readNTHW4(T* destination, const OclHostImage& image, int32_t n, int32_t c, int32_t h, int32_t w) {
  if (destination == nullptr || !dimsValid(n, c, h, w) || !imageHolds(image, sizeof(T))) return false;
  const int32_t g = NTHW4Lanes(c);
  const int64_t slicesPerBatch = roundUpDivide(c, g);
  // The lane count must match exactly because it sets the texel stride, while a larger width,
  // height or slice count is merely left unread.
  if (image.lanes != g || image.width < w || image.height < h || image.slices < n * slicesPerBatch) return false;
  size_t out = 0;
  for (int64_t b = 0; b < n; ++b) {
    for (int64_t ch = 0; ch < c; ++ch) {
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          // With 6 channels there are 2 slices per batch, so channel 5 of batch 1 is in slice 1 *
          // 2 + 1 = 3, lane 1.
          std::memcpy(&destination[out++], texel<T>(image, b * slicesPerBatch + ch / g, y, x) + ch % g, sizeof(T));
        }
      }
    }
  }
  return true;
}

template <class T>
bool readGrid(OclImagePacking packing, T* destination, const OclHostImage& image, int32_t n, int32_t c, int32_t h,
              int32_t w, int32_t r, int32_t k) {
  if (destination == nullptr || !dimsValid(n, c, h, w) || !imageHolds(image, sizeof(T)) || image.lanes != 4)
    return false;
  const int32_t blocks = static_cast<int32_t>(roundUpDivide(c, 4));
  // Fills in the local copies of r and k, which the extents and texel positions below depend on;
  // the caller's values do not change.
  if (!CompleteImageGrid(packing, blocks, r, k)) return false;
  int64_t width = 0;
  int64_t height = 0;
  switch (packing) {
    case OclImagePacking::NHxWCc4:
    case OclImagePacking::HNxWCc4:
      width = static_cast<int64_t>(w) * k;
      height = static_cast<int64_t>(n) * h * r;
      break;
    case OclImagePacking::HCxWNc4:
      width = static_cast<int64_t>(n) * k * w;
      height = static_cast<int64_t>(h) * r;
      break;
    default: return false;
  }
  if (image.width < width || image.height < height) return false;
  size_t out = 0;
  for (int64_t b = 0; b < n; ++b) {
    for (int64_t ch = 0; ch < c; ++ch) {
      // The examples below use n = 2, h = 5, r = 2, k = 2 and channel 9 at batch 1, y = 3, x = 4:
      // block 2 is grid row 1, column 0, and the lane is 1.
      const int64_t block = ch / 4;
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          int64_t row = 0;
          int64_t column = 0;
          if (packing == OclImagePacking::NHxWCc4) {
            // Batches are stacked whole, one below the other: row (5 + 3) * 2 + 1 = 17, column 4 *
            // 2 + 0 = 8.
            row = (b * h + y) * r + block / k;
            column = x * k + block % k;
          } else if (packing == OclImagePacking::HNxWCc4) {
            // Batches alternate within each y: row (3 * 2 + 1) * 2 + 1 = 15, column 8 again.
            row = (y * n + b) * r + block / k;
            column = x * k + block % k;
          } else {
            // Only HCxWNc4 gets here, the switch having rejected the rest. Batches lie side by
            // side within each x: row 3 * 2 + 1 = 7, column 4 * 2 * 2 + 1 * 2 + 0 = 18.
            row = y * r + block / k;
            column = x * n * k + b * k + block % k;
          }
          std::memcpy(&destination[out++], texel<T>(image, 0, row, column) + ch % 4, sizeof(T));
        }
      }
    }
  }
  return true;
}

}  // namespace

int32_t NTHW4Lanes(int32_t channels) { return channels == 1 ? 1 : channels == 2 ? 2 : 4; }

bool CompleteImageGrid(OclImagePacking packing, int32_t blocks, int32_t& r, int32_t& k) {
  if (blocks <= 0 || r < 0 || k < 0) return false;
  if (r > 0 && k == 0) {
    // Five blocks in 2 rows give 3 columns, leaving one cell spare.
    k = static_cast<int32_t>(roundUpDivide(blocks, r));
  } else if (k > 0 && r == 0) {
    r = static_cast<int32_t>(roundUpDivide(blocks, k));
  } else if (r == 0 && k == 0) {
    // The packing matters only when neither side is given: HCxWNc4 puts the blocks in one column,
    // the others in one row.
    const bool stacked = packing == OclImagePacking::HCxWNc4;
    r = stacked ? blocks : 1;
    k = stacked ? 1 : blocks;
  }
  // This can fail only for a grid given in full, such as 1 x 2 for 3 blocks; a derived side is
  // rounded up and always fits.
  return static_cast<int64_t>(r) * k >= blocks;
}

bool ReadImageNTHW4(float* destination, const OclHostImage& image, int32_t n, int32_t c, int32_t h, int32_t w) {
  return readNTHW4(destination, image, n, c, h, w);
}

bool ReadImageNTHW4(uint16_t* destination, const OclHostImage& image, int32_t n, int32_t c, int32_t h, int32_t w) {
  return readNTHW4(destination, image, n, c, h, w);
}

bool ReadImageGrid(OclImagePacking packing, float* destination, const OclHostImage& image, int32_t n, int32_t c,
                   int32_t h, int32_t w, int32_t r, int32_t k) {
  return readGrid(packing, destination, image, n, c, h, w, r, k);
}

bool ReadImageGrid(OclImagePacking packing, uint16_t* destination, const OclHostImage& image, int32_t n, int32_t c,
                   int32_t h, int32_t w, int32_t r, int32_t k) {
  return readGrid(packing, destination, image, n, c, h, w, r, k);
}

// Use desc only after a true result, as a failure can come after some of its fields are set.
bool DescribeImageNTHW4(int32_t n, int32_t c, int32_t h, int32_t w, StorageDataKind dataKind, OclImageDesc& desc) {
  if (!dimsValid(n, c, h, w)) return false;
  switch (dataKind) {
    case StorageDataKind::U8: desc.channelType = 0x10D2; break;
    case StorageDataKind::S32: desc.channelType = 0x10D9; break;
    case StorageDataKind::Fp16: desc.channelType = 0x10DD; break;
    case StorageDataKind::Fp32: desc.channelType = 0x10DE; break;
    default: return false;
  }
  const int32_t g = NTHW4Lanes(c);
  desc.channelOrder = g == 1 ? 0x10B0 : g == 2 ? 0x10B2 : 0x10B5;
  // Two batches of 6 channels take 2 * 2 = 4 slices and become a 2D array; one batch of 3 channels
  // fits a single slice and becomes a plain 2D image.
  const int64_t slices = static_cast<int64_t>(n) * roundUpDivide(c, g);
  if (slices > INT32_MAX) return false;
  desc.arraySize = static_cast<int32_t>(slices);
  desc.imageType = slices == 1 ? 0x10F1 : 0x10F3;
  desc.width = w;
  desc.height = h;
  return true;
}

}  // namespace drav
