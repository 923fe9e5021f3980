/*
 * Resolves slice bounds against an input shape in two stages. ReadSliceLists gathers starts, ends,
 * axes and steps from parameters or input tensors into 64-bit lists, and ComputeSliceParams turns
 * those into a start, step and output size per input axis. The 64-bit extremes carry the meaning
 * "open end" from the first stage to the second, so they must not be altered in between.
 */
#include "nn/framework/ops/SliceArithmetic.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "nn/framework/runtime/Logging.h"

namespace drav {

namespace {

// The 32-bit extremes of an ends list stand for the open ends.
int64_t widenEnd(int64_t value) {
  if (value == std::numeric_limits<int32_t>::max()) return std::numeric_limits<int64_t>::max();
  if (value == std::numeric_limits<int32_t>::min()) return std::numeric_limits<int64_t>::min();
  return value;
}

// Only ends are widened; an extreme among the starts stays an ordinary number and is clamped
// later.
bool fromParams(const DimArray& array, bool isEnds, SliceList& list) {
  if (array.count > DimArray::Capacity) return false;
  list.count = static_cast<int32_t>(array.count);
  for (int32_t i = 0; i < list.count; ++i) list.values[i] = isEnds ? widenEnd(array.values[i]) : array.values[i];
  return true;
}

// A null tensor is an accepted argument and simply fails. Values already in 64 bits are copied as
// they are, without widening.
bool fromTensor(const CpuBufferTensor* tensor, bool isEnds, SliceList& list) {
  if (tensor == nullptr || !tensor->IsAllocated() || tensor->mShape.Dim() != 1 || tensor->Data() == nullptr)
    return false;
  const int32_t count = tensor->mShape[0];
  if (count < 0 || count > MaxTensorDim) return false;
  list.count = count;
  for (int32_t i = 0; i < count; ++i) {
    if (tensor->mDataKind == StorageDataKind::S64) {
      std::memcpy(&list.values[i], tensor->Data() + i * sizeof(int64_t), sizeof(int64_t));
    } else if (tensor->mDataKind == StorageDataKind::S32) {
      int32_t value = 0;
      std::memcpy(&value, tensor->Data() + i * sizeof(int32_t), sizeof(int32_t));
      list.values[i] = isEnds ? widenEnd(value) : value;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ComputeSliceParams(const SliceList& starts, const SliceList& ends, const SliceList& axes, const SliceList& steps,
                        const int64_t* inputDims, int32_t rank, SliceParams64& out) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (rank < 1 || rank > MaxTensorDim) return false;
  // Begins as a slice that keeps every axis whole; the loop below overwrites just the named axes.
  // After a false return, out may be partly filled.
  out = SliceParams64();
  out.rank = rank;
  for (int32_t i = 0; i < MaxTensorDim; ++i) {
    out.steps[i] = 1;
    if (i < rank) out.outDims[i] = inputDims[i];
  }
  // Without axes the lists must cover every dimension, so starts and ends each need rank entries.
  const int32_t c = axes.count > 0 ? axes.count : rank;
  if (c < 1 || c > MaxTensorDim || starts.count != c || ends.count != c) return false;
  bool used[MaxTensorDim] = {};
  for (int32_t i = 0; i < c; ++i) {
    // (rank + axis) % rank, worked out without the sum: an axis read from a
    // tensor may be any 64-bit value, and rank + axis would overflow.
    int64_t x = i;
    if (axes.count > 0) {
      const int64_t axis = axes.values[i];
      // With rank 4, axis -1 gives r = -1 and x = (4 - 1) % 4 = 3.
      const int64_t r = axis % rank;
      x = axis < -rank ? r : (rank + r) % rank;
    }
    if (x < 0 || x >= MaxTensorDim) {
      DRAV_LOG(Error) << "Slice op illegal axes";
      return false;
    }
    if (used[x]) {
      DRAV_LOG(Error) << "Slice op duplicated axes";
      return false;
    }
    used[x] = true;
    // The steps list may be shorter than the others; missing entries mean step 1.
    const int64_t s = i < steps.count ? steps.values[i] : 1;
    if (s == 0) {
      DRAV_LOG(Error) << "Slice op zero step";
      return false;
    }
    out.steps[x] = s;
    const int64_t d = inputDims[x];
    int64_t b = starts.values[i];
    if (b < 0) b += d;
    // A forward start may equal d, which yields an empty result, but a backward one must begin on
    // an element: with d = 5, a start of 10 becomes 5 going forward and 4 going backward.
    b = s > 0 ? std::clamp<int64_t>(b, 0, d) : std::clamp<int64_t>(b, 0, std::max<int64_t>(d - 1, 0));
    out.starts[x] = b;
    int64_t e = ends.values[i];
    // Open ends are handled before negative values are shifted by d. For a negative step the
    // result -1 means "just before element 0", which a listed -1 cannot express, since it becomes
    // d - 1.
    if (e == kMax) {
      e = s > 0 ? d : -1;
    } else if (e == kMin) {
      if (s > 0) {
        DRAV_LOG(Error) << "Slice op step is not negative";
        return false;
      }
      e = -1;
    } else {
      if (e < 0) e += d;
      e = s > 0 ? std::clamp<int64_t>(e, 0, d) : std::clamp<int64_t>(e, -1, d);
    }
    // Counted in 128 bits: a step near the 64-bit extremes must not wrap.
    const __int128 span = s > 0 ? static_cast<__int128>(e) - b + s - 1 : static_cast<__int128>(b) - e - s - 1;
    // Rounds the distance up to whole steps. From 1 to 8 by 3, the span is 8 - 1 + 3 - 1 = 9 and n
    // = 3 (elements 1, 4, 7). From 4 to -1 by -2, it is 4 + 1 + 2 - 1 = 6 and n = 3 (elements 4,
    // 2, 0). Bounds that run against the step can give a negative n, stored as 0.
    const __int128 n = span / (s > 0 ? static_cast<__int128>(s) : -static_cast<__int128>(s));
    out.outDims[x] = n < 0 ? 0 : static_cast<int64_t>(n);
  }
  return true;
}

bool ReadSliceLists(const DnnOperator& op, const std::function<const CpuBufferTensor*(int32_t)>& currentTensor,
                    SliceList lists[4]) {
  const SliceParams& p = op.params.slice;
  const uint8_t flags[4] = {p.startsFromInput, p.endsFromInput, p.axesFromInput, p.stepsFromInput};
  const DimArray* arrays[4] = {&p.starts, &p.ends, &p.axes, &p.steps};
  static const char* const kMessages[4] = {"Slice op illegal starts", "Slice op illegal ends", "Slice op illegal axes",
                                           "Slice op illegal steps"};
  // Counting starts after input 0 and advances only for flagged lists. If just starts and axes are
  // flagged, starts come from input 1 and axes from input 2.
  size_t next = 1;
  for (int i = 0; i < 4; ++i) {
    if (flags[i] != 0) {
      // The bounds test comes first, so a missing input is reported without indexing past the
      // list.
      if (next >= op.inputs.size() || !fromTensor(currentTensor(op.inputs[next++]), i == 1, lists[i])) {
        DRAV_LOG(Error) << kMessages[i];
        return false;
      }
    } else if (!fromParams(*arrays[i], i == 1, lists[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace drav
