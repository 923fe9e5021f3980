/*
 * Pads a dense row-major tensor in two ways that must agree. PadNested widens the shape to five
 * axes and computes for each output row which input row it reads. PadGeneric walks the input rows
 * once and grows the outer pads by copying finished output blocks, so it depends on completing
 * inner axes before outer ones. Both turn away unknown modes first, and both use writeRow for the
 * last axis, except PadNested in Constant mode, which fills and then copies.
 */
#include "nn/framework/cpu/PadLoops.h"

#include <algorithm>
#include <cstring>

namespace drav::cpu {

namespace {

constexpr uint32_t kConstant = 0;
constexpr uint32_t kEdge = 1;
constexpr uint32_t kReflect = 4;

bool knownMode(uint32_t mode) { return mode == kConstant || mode == kEdge || mode == kReflect; }

// The input index an Edge or Reflect output index reads (i = output index
// minus the pad before).
int64_t source(uint32_t mode, int64_t i, int64_t n) {
  // With n = 4, Edge maps -2 to 0 and 5 to 3. Reflect maps -2 to 2 and 5 to 2 * 3 - 5 = 1, so the
  // border element is not repeated. A Reflect pad below n keeps the result inside [0, n - 1].
  if (mode == kEdge) return std::clamp<int64_t>(i, 0, n - 1);
  if (i < 0) return -i;
  if (i > n - 1) return 2 * (n - 1) - i;
  return i;
}

// One output row of the last axis: the input row copied after `before`
// leading elements, which (with the trailing ones) follow the mode.
template <class T>
void writeRow(uint32_t mode, const T* row, int64_t n, int64_t before, int64_t outLength, T* dst, T constant) {
  // With row 1 2 3, before 2 and outLength 6, Reflect gives 3 2 1 2 3 2 and Edge gives 1 1 1 2 3
  // 3.
  std::memcpy(dst + before, row, static_cast<size_t>(n) * sizeof(T));
  for (int64_t o = 0; o < before; ++o) dst[o] = mode == kConstant ? constant : row[source(mode, o - before, n)];
  for (int64_t o = before + n; o < outLength; ++o) {
    dst[o] = mode == kConstant ? constant : row[source(mode, o - before, n)];
  }
}

}  // namespace

template <class T>
bool PadNested(uint32_t mode, const PadGeometry& g, const T* in, T* out, T constant) {
  if (!knownMode(mode) || g.rank < 1 || g.rank > 5) return false;
  // Leading axes of 1 (no pads) bring every rank to five.
  int64_t inDims[5];
  int64_t outDims[5];
  int64_t before[5];
  // A rank-3 shape 2x3x4 has lead 2 and becomes 1x1x2x3x4.
  const int32_t lead = 5 - g.rank;
  for (int32_t i = 0; i < 5; ++i) {
    inDims[i] = i < lead ? 1 : g.in[i - lead];
    outDims[i] = i < lead ? 1 : g.out[i - lead];
    before[i] = i < lead ? 0 : g.before[i - lead];
  }
  int64_t total = 1;
  for (const int64_t d : outDims) total *= d;
  // An empty output succeeds before the input is looked at.
  if (total == 0) return true;
  const int64_t inRow = inDims[4];
  const int64_t outRow = outDims[4];
  if (mode == kConstant) {
    // Filling everything first leaves the pads done, so only the input rows remain to be copied;
    // an empty input leaves just the fill.
    std::fill(out, out + total, constant);
    for (int64_t a = 0; a < inDims[0]; ++a) {
      for (int64_t b = 0; b < inDims[1]; ++b) {
        for (int64_t c = 0; c < inDims[2]; ++c) {
          for (int64_t d = 0; d < inDims[3]; ++d) {
            const int64_t src = (((a * inDims[1] + b) * inDims[2] + c) * inDims[3] + d) * inRow;
            const int64_t dst =
                ((((a + before[0]) * outDims[1] + b + before[1]) * outDims[2] + c + before[2]) * outDims[3] + d +
                 before[3]) *
                    outRow +
                before[4];
            std::memcpy(out + dst, in + src, static_cast<size_t>(inRow) * sizeof(T));
          }
        }
      }
    }
    return true;
  }
  int64_t inTotal = 1;
  for (const int64_t d : inDims) inTotal *= d;
  // Edge and Reflect need an input element to read. This must precede source, whose clamp needs n
  // of at least 1.
  if (inTotal == 0) return false;
  for (int64_t a = 0; a < outDims[0]; ++a) {
    const int64_t ia = source(mode, a - before[0], inDims[0]);
    for (int64_t b = 0; b < outDims[1]; ++b) {
      const int64_t ib = source(mode, b - before[1], inDims[1]);
      for (int64_t c = 0; c < outDims[2]; ++c) {
        const int64_t ic = source(mode, c - before[2], inDims[2]);
        for (int64_t d = 0; d < outDims[3]; ++d) {
          const int64_t id = source(mode, d - before[3], inDims[3]);
          const T* row = in + (((ia * inDims[1] + ib) * inDims[2] + ic) * inDims[3] + id) * inRow;
          T* dst = out + (((a * outDims[1] + b) * outDims[2] + c) * outDims[3] + d) * outRow;
          writeRow(mode, row, inRow, before[4], outRow, dst, constant);
        }
      }
    }
  }
  return true;
}

template <class T>
bool PadGeneric(uint32_t mode, const PadGeometry& g, const T* in, T* out, T constant) {
  if (!knownMode(mode) || g.rank < 1 || g.rank > MaxTensorDim) return false;
  const int32_t r = g.rank;
  int64_t outStrides[MaxTensorDim];
  int64_t total = 1;
  // outStrides[i] becomes the element count of one step along axis i, and total ends as the output
  // size.
  for (int32_t i = r - 1; i >= 0; --i) {
    outStrides[i] = total;
    total *= g.out[i];
  }
  if (total == 0) return true;
  int64_t inTotal = 1;
  for (int32_t i = 0; i < r; ++i) inTotal *= g.in[i];
  if (inTotal == 0) {
    // Nothing to copy or mirror: only a constant can fill the output.
    if (mode != kConstant) return false;
    std::fill(out, out + total, constant);
    return true;
  }
  const int64_t n = g.in[r - 1];
  const int64_t last = r - 1;
  int64_t index[MaxTensorDim] = {};
  const T* row = in;
  for (;;) {
    // Offset of the row's first copied element; taking the last pad off again below gives writeRow
    // the start of the output row.
    int64_t at = g.before[last];
    for (int32_t i = 0; i < last; ++i) at += (index[i] + g.before[i]) * outStrides[i];
    writeRow(mode, row, n, g.before[last], g.out[last], out + at - g.before[last], constant);
    row += n;
    // Advance the row iterator; each axis it completes (innermost first)
    // has its block of input dim sub-blocks extended by the pads, copying
    // output already written.
    int32_t k = static_cast<int32_t>(last) - 1;
    for (; k >= 0; --k) {
      if (++index[k] < g.in[k]) break;
      index[k] = 0;
      // index[i] of the axes outside k has not advanced yet, so base still points at the block
      // just completed.
      int64_t base = 0;
      for (int32_t i = 0; i < k; ++i) base += (index[i] + g.before[i]) * outStrides[i];
      T* block = out + base;
      const int64_t sub = outStrides[k];
      const int64_t first = g.before[k];
      const int64_t lastSub = g.before[k] + g.in[k] - 1;
      const int64_t after = g.out[k] - g.in[k] - g.before[k];
      // With 3 input sub-blocks and pads of 2 before and 1 after, first is 2 and lastSub is 4.
      // Reflect then copies 3 to 1, 4 to 0 and, in the loop below, 3 to 5. The sources lie among
      // the input sub-blocks, whose inner pads are already written.
      for (int64_t j = 1; j <= g.before[k]; ++j) {
        T* dst = block + (first - j) * sub;
        if (mode == kConstant) {
          std::fill(dst, dst + sub, constant);
        } else {
          const int64_t from = mode == kEdge ? first : first + j;
          std::memcpy(dst, block + from * sub, static_cast<size_t>(sub) * sizeof(T));
        }
      }
      for (int64_t j = 1; j <= after; ++j) {
        T* dst = block + (lastSub + j) * sub;
        if (mode == kConstant) {
          std::fill(dst, dst + sub, constant);
        } else {
          const int64_t from = mode == kEdge ? lastSub : lastSub - j;
          std::memcpy(dst, block + from * sub, static_cast<size_t>(sub) * sizeof(T));
        }
      }
    }
    // No axis is left to advance, so the last row is done; rank 1 ends here after its single row.
    if (k < 0) break;
  }
  return true;
}

#define DRAV_PAD_LOOPS(T)                                                    \
  template bool PadNested<T>(uint32_t, const PadGeometry&, const T*, T*, T); \
  template bool PadGeneric<T>(uint32_t, const PadGeometry&, const T*, T*, T);
// The templates are defined in this source file, so an element type used elsewhere needs its line
// here to link.
DRAV_PAD_LOOPS(int8_t)
DRAV_PAD_LOOPS(int16_t)
DRAV_PAD_LOOPS(int32_t)
DRAV_PAD_LOOPS(int64_t)
DRAV_PAD_LOOPS(uint16_t)
DRAV_PAD_LOOPS(float)
#undef DRAV_PAD_LOOPS

}  // namespace drav::cpu
