/*
 * Checks a tensor's quantization and shape fields before other code relies on them, and compares
 * two quantizations by value. Scales and zero points live in byte blobs, so small helpers turn the
 * bytes into numbers. Scale reads are unguarded and need a size check first, while zero point
 * reads check their own bounds.
 */
#include "nn/framework/runtime/TensorParams.h"

#include <cstring>

#include "nn/framework/runtime/Logging.h"

namespace drav {

namespace {

float scaleAt(const DnnQuantParams& params, int32_t i) {
  // Copied bytewise, so the blob needs no float alignment. The index is not checked: the caller
  // must have passed holdsScales first.
  float value = 0;
  std::memcpy(&value, params.scales.Data() + static_cast<size_t>(i) * sizeof(float), sizeof(float));
  return value;
}

int8_t zeroPointAt(const DnnQuantParams& params, int32_t i) {
  // A negative index turns into a huge unsigned one and so also reads as 0.
  if (params.zeroPoints.Data() == nullptr || static_cast<uint32_t>(i) >= params.zeroPoints.size) return 0;
  return static_cast<int8_t>(params.zeroPoints.Data()[i]);
}

bool holdsScales(const DnnQuantParams& params, int32_t count) {
  // The product is taken in 64 bits: a count of 2^30 needs 2^32 bytes, which 32 bits would wrap to
  // 0.
  return params.scales.Data() != nullptr && uint64_t{params.scales.size} >= uint64_t{4} * static_cast<uint32_t>(count);
}

}  // namespace

bool DnnQuantParams::IsBitDepthValid(const DnnQuantParams& params) {
  if (params.bitDepth > 8) {
    DRAV_LOG(Error) << "Illegal parameter: Quantize bitDepth MUST in [0, 8]";
    return false;
  }
  return true;
}

bool DnnQuantParams::IsValid(const DnnQuantParams& params) {
  if (!IsBitDepthValid(params)) return false;
  if (params.axis < -8 || params.axis > 7) {
    DRAV_LOG(Error) << "Illegal parameter: Quantize axis MUST in [-MaxTensorDim, MaxTensorDim)";
    return false;
  }
  const int32_t count = params.numScaleAndZeroPoints;
  if (count < 0) return false;
  if (count == 0) return true;
  if (uint64_t{params.scales.size} < uint64_t{4} * static_cast<uint32_t>(count)) {
    DRAV_LOG(Error) << "Illegal parameter: Quantize scales bad size";
    return false;
  }
  // One byte per zero point, against four per scale.
  if (params.zeroPoints.size < static_cast<uint32_t>(count)) {
    DRAV_LOG(Error) << "Illegal parameter: Quantize zeroPoints bad size";
    return false;
  }
  return true;
}

bool DnnQuantParams::IsSymmetric(const DnnQuantParams& params) {
  if (params.zeroPoints.Data() == nullptr || params.numScaleAndZeroPoints <= 0) return true;
  for (int32_t i = 0; i < params.numScaleAndZeroPoints; ++i) {
    if (zeroPointAt(params, i) != 0) return false;
  }
  return true;
}

bool DnnQuantParams::IsSame(const DnnQuantParams& a, const DnnQuantParams& b) {
  const int32_t count = a.numScaleAndZeroPoints;
  if (count < 0 || count != b.numScaleAndZeroPoints) return false;
  if (count == 0) return true;
  if (!holdsScales(a, count) || !holdsScales(b, count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (!(scaleAt(a, i) == scaleAt(b, i))) return false;
    if (zeroPointAt(a, i) != zeroPointAt(b, i)) return false;
  }
  return true;
}

void DnnQuantParams::Reset() { *this = DnnQuantParams(); }

bool DnnTensorParams::IsValid(const DnnTensorParams& params) {
  // The unsigned cast lets one comparison reject negative kinds too.
  if (static_cast<uint32_t>(params.dataKind) >= StorageDataKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: dataKind MUST in [0, StorageDataKindCount)";
    return false;
  }
  if (params.logicShape.mSize < 0 || params.logicShape.mSize > MaxTensorDim) {
    DRAV_LOG(Error) << "Illegal parameter: Tensor dimension MUST in [0, MaxTensorDim]";
    return false;
  }
  return true;
}

bool DnnTensorParams::HasUnknownDim() const {
  // The second bound keeps the read inside mDims when mSize has not passed IsValid.
  for (int32_t i = 0; i < logicShape.mSize && i < MaxTensorDim; ++i) {
    if (logicShape.mDims[i] < 1) return true;
  }
  return false;
}

}  // namespace drav
