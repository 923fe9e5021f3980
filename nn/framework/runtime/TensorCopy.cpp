/*
 * Gathers tensor elements into dense order, converting between half and single precision where
 * asked. The strided entry points pick element types and a conversion functor for one shared
 * template, copyStrided, while the dense ones reduce the shape to an element count and run over it
 * linearly. The two channel-block routines work on raw bytes instead and share one check of their
 * dims. Arguments are checked before the first write, so a failed call leaves the destination as
 * it was.
 */
#include "nn/framework/runtime/TensorCopy.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "nn/framework/runtime/HalfFloat.h"
#include "nn/framework/runtime/HalfRuns.h"
#include "nn/framework/runtime/TensorShape.h"

namespace drav {

namespace {

constexpr int64_t kMaxCopyElements = std::numeric_limits<int32_t>::max();

struct Widen {
  float operator()(uint16_t h) const { return Float16ToFloat32(h); }
};
struct Narrow {
  uint16_t operator()(float f) const { return Float32ToFloat16(f); }
};
// The identity conversion, which turns the strided walk into a plain copy. It is used with
// unsigned integers of the element's width, so bit patterns such as NaN payloads arrive unchanged.
template <class T>
struct Same {
  T operator()(T v) const { return v; }
};

bool validArguments(const void* dst, const void* src, int32_t rank, const int32_t* dims) {
  return dst != nullptr && src != nullptr && rank >= 0 && (rank == 0 || dims != nullptr);
}

// Every dim at least 1, every stride non-zero, and the shape within 2^31 - 1 elements.
bool validStridedShape(int32_t rank, const int32_t* dims, const int32_t* strides) {
  int64_t count = 1;
  for (int32_t i = 0; i < rank; ++i) {
    if (dims[i] < 1 || strides[i] == 0) return false;
    count *= dims[i];
    // Testing after each factor bounds the running count before the next multiplication, so the
    // 64-bit product cannot overflow.
    if (count > kMaxCopyElements) return false;
  }
  return true;
}

// Walks the source along the strides and writes the destination densely:
// the innermost dim in one run, an odometer over the outer dims.
template <class Src, class Dst, class Convert>
bool copyStrided(void* dstVoid, const void* srcVoid, int32_t rank, const int32_t* dims, const int32_t* strides) {
  if (!validArguments(dstVoid, srcVoid, rank, dims)) return false;
  Dst* dst = static_cast<Dst*>(dstVoid);
  const Src* src = static_cast<const Src*>(srcVoid);
  const Convert convert;
  // Rank 0 means one element and needs neither dims nor strides, so it is settled before the
  // strides are tested for null.
  if (rank == 0) {
    *dst = convert(*src);
    return true;
  }
  if (strides == nullptr || !validStridedShape(rank, dims, strides)) return false;
  const int32_t inner = dims[rank - 1];
  const ptrdiff_t innerStride = strides[rank - 1];
  // The odometer's positions; ranks above the framework's 8 (a dump of any
  // rank) take a larger array.
  int32_t smallIndex[MaxTensorDim] = {};
  std::vector<int32_t> largeIndex;
  int32_t* position = smallIndex;
  if (rank > MaxTensorDim) {
    largeIndex.assign(static_cast<size_t>(rank), 0);
    position = largeIndex.data();
  }
  const Src* row = src;
  for (;;) {
    if (innerStride == 1) {
      for (int32_t i = 0; i < inner; ++i) dst[i] = convert(row[i]);
    } else {
      const Src* p = row;
      for (int32_t i = 0; i < inner; ++i, p += innerStride) dst[i] = convert(*p);
    }
    dst += inner;
    // Advance the odometer over the outer dims.
    int32_t axis = rank - 2;
    // With dims {2, 3} and strides {4, 1}, the first row reads elements 0, 1, 2. Axis 0 then steps
    // to position 1 and the row to element 4, so 4, 5, 6 follow. The next step reaches position 2,
    // which equals the dim, so the row is wound back by 8 and the axis drops to -1.
    for (; axis >= 0; --axis) {
      row += strides[axis];
      if (++position[axis] < dims[axis]) break;
      // The stride has been added dims[axis] times by now, so this returns the row to the start of
      // the axis before the carry moves to the next outer one. The cast keeps the product out of
      // 32-bit arithmetic.
      row -= static_cast<ptrdiff_t>(strides[axis]) * dims[axis];
      position[axis] = 0;
    }
    // No outer axis could advance, so the last row has been written. Rank 1 has no outer axis and
    // ends here after its single row.
    if (axis < 0) return true;
  }
}

template <class Src, class Dst, class Convert>
bool copyDense(void* dstVoid, const void* srcVoid, int32_t rank, const int32_t* dims) {
  if (!validArguments(dstVoid, srcVoid, rank, dims)) return false;
  int32_t count = 0;
  if (!CalcElementCount(count, rank, dims)) return false;
  Dst* dst = static_cast<Dst*>(dstVoid);
  const Src* src = static_cast<const Src*>(srcVoid);
  const Convert convert;
  for (int32_t i = 0; i < count; ++i) dst[i] = convert(src[i]);
  return true;
}

// Clearing the lowest set bit leaves 0 just for values with one bit: 8 & 7 is 0, while 6 & 5 is 4.
bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// ceil(c / block) blocks, and the source's element count within 64 bits.
bool blockedCounts(int32_t block, int32_t n, int32_t c, int32_t h, int32_t w, uint32_t elementSize, int64_t& blocks) {
  if (block < 1 || n < 1 || c < 1 || h < 1 || w < 1 || !isPowerOfTwo(elementSize)) return false;
  // Adding in 64 bits keeps a large c from overflowing. For c = 10 and block = 4 this is 13 / 4 =
  // 3 blocks.
  blocks = (int64_t{c} + block - 1) / block;
  size_t total = 0;
  // The padded byte size is computed solely to detect overflow and is not handed back. Once it
  // fits, the source offsets formed by the unpack routines fit too, since they stay below it.
  return !__builtin_mul_overflow(static_cast<size_t>(n), static_cast<size_t>(blocks), &total) &&
         !__builtin_mul_overflow(total, static_cast<size_t>(h), &total) &&
         !__builtin_mul_overflow(total, static_cast<size_t>(w), &total) &&
         !__builtin_mul_overflow(total, static_cast<size_t>(block), &total) &&
         !__builtin_mul_overflow(total, static_cast<size_t>(elementSize), &total);
}

}  // namespace

bool CopyStrided(void* dst, const void* src, int32_t rank, const int32_t* dims, const int32_t* strides,
                 uint32_t elementSize) {
  // Only the width matters for a plain copy, so signed, float and other kinds of the same size
  // share one instantiation.
  switch (elementSize) {
    case 1: return copyStrided<uint8_t, uint8_t, Same<uint8_t>>(dst, src, rank, dims, strides);
    case 2: return copyStrided<uint16_t, uint16_t, Same<uint16_t>>(dst, src, rank, dims, strides);
    case 4: return copyStrided<uint32_t, uint32_t, Same<uint32_t>>(dst, src, rank, dims, strides);
    case 8: return copyStrided<uint64_t, uint64_t, Same<uint64_t>>(dst, src, rank, dims, strides);
    default: return false;
  }
}

bool CopyDense(void* dst, const void* src, int32_t rank, const int32_t* dims, uint32_t elementSize) {
  if (!validArguments(dst, src, rank, dims) || elementSize == 0) return false;
  int32_t count = 0;
  if (!CalcElementCount(count, rank, dims)) return false;
  // The multiplication is done in size_t because the byte count can exceed the 32-bit element
  // count's range. memcpy requires that the two ranges do not overlap.
  std::memcpy(dst, src, static_cast<size_t>(count) * elementSize);
  return true;
}

bool CopyStrided32(void* dst, const void* src, int32_t rank, const int32_t* dims, const int32_t* strides) {
  return copyStrided<uint32_t, uint32_t, Same<uint32_t>>(dst, src, rank, dims, strides);
}

bool CopyDense32(void* dst, const void* src, int32_t rank, const int32_t* dims) {
  return CopyDense(dst, src, rank, dims, 4);
}

bool CopyStrided16(void* dst, const void* src, int32_t rank, const int32_t* dims, const int32_t* strides) {
  return copyStrided<uint16_t, uint16_t, Same<uint16_t>>(dst, src, rank, dims, strides);
}

bool CopyDense16(void* dst, const void* src, int32_t rank, const int32_t* dims) {
  return CopyDense(dst, src, rank, dims, 2);
}

bool CopyStridedF16ToF32(float* dst, const uint16_t* src, int32_t rank, const int32_t* dims, const int32_t* strides) {
  return copyStrided<uint16_t, float, Widen>(dst, src, rank, dims, strides);
}

bool CopyDenseF16ToF32(float* dst, const uint16_t* src, int32_t rank, const int32_t* dims) {
  if (!validArguments(dst, src, rank, dims)) return false;
  int32_t count = 0;
  if (!CalcElementCount(count, rank, dims)) return false;
  // Hands the whole array over as a single run, whereas the opposite direction, CopyDenseF32ToF16,
  // converts element by element through copyDense.
  WidenHalfRun(dst, src, static_cast<size_t>(count));
  return true;
}

bool CopyStridedF32ToF16(uint16_t* dst, const float* src, int32_t rank, const int32_t* dims, const int32_t* strides) {
  return copyStrided<float, uint16_t, Narrow>(dst, src, rank, dims, strides);
}

bool CopyDenseF32ToF16(uint16_t* dst, const float* src, int32_t rank, const int32_t* dims) {
  return copyDense<float, uint16_t, Narrow>(dst, src, rank, dims);
}

// Fills the destination strictly in order, by n, then channel, then pixel, and computes only the
// source position. Channels stop at c, so the padding lanes of the last block are not read.
bool UnpackChannelBlocks(int32_t block, void* dst, const void* src, int32_t n, int32_t c, int32_t h, int32_t w,
                         uint32_t elementSize) {
  int64_t blocks = 0;
  if (dst == nullptr || src == nullptr || !blockedCounts(block, n, c, h, w, elementSize, blocks)) return false;
  const size_t plane = static_cast<size_t>(h) * static_cast<size_t>(w);
  auto* out = static_cast<unsigned char*>(dst);
  const auto* in = static_cast<const unsigned char*>(src);
  for (int64_t in_n = 0; in_n < n; ++in_n) {
    const unsigned char* batch =
        in + static_cast<size_t>(in_n) * static_cast<size_t>(blocks) * plane * block * elementSize;
    for (int32_t ch = 0; ch < c; ++ch) {
      // The quotient picks the channel block and the remainder the lane inside it. With block 4,
      // channel 6 and a 2 x 3 plane, the lane starts at element 1 * 6 * 4 + 2 = 26 of the batch,
      // and its next pixels are at 30 and 34.
      const unsigned char* lane = batch + (static_cast<size_t>(ch / block) * plane * block + ch % block) * elementSize;
      for (size_t i = 0; i < plane; ++i) {
        std::memcpy(out, lane + i * block * elementSize, elementSize);
        out += elementSize;
      }
    }
  }
  return true;
}

bool UnpackChannelBlocksNHWC(int32_t block, void* dst, const void* src, int32_t n, int32_t h, int32_t w, int32_t c,
                             uint32_t elementSize) {
  int64_t blocks = 0;
  if (dst == nullptr || src == nullptr || !blockedCounts(block, n, c, h, w, elementSize, blocks)) return false;
  const size_t pixels = static_cast<size_t>(n) * static_cast<size_t>(h) * static_cast<size_t>(w);
  const size_t kept = static_cast<size_t>(c) * elementSize;
  const size_t padded = static_cast<size_t>(blocks) * block * elementSize;
  auto* out = static_cast<unsigned char*>(dst);
  const auto* in = static_cast<const unsigned char*>(src);
  // The source advances by the padded pixel size and the destination by the kept one. With c = 10,
  // block 4 and 2-byte elements these are 24 and 20 bytes, so pixel 2 is read at byte 48 and
  // written at byte 40.
  for (size_t p = 0; p < pixels; ++p) std::memcpy(out + p * kept, in + p * padded, kept);
  return true;
}

}  // namespace drav
