/*
 * Cropping copies a rectangular window of the input into a dense output of the same rank and data
 * kind. KerCropT::Execute picks CropByAxis or CropSpatial by its mode. Both expand the operator's
 * offsets to one per axis, check that the window lies inside the input, and hand over to
 * copyWindow, which does no checking of its own. The window's size comes from the output's shape,
 * so that shape must be set beforehand.
 */
#include "nn/framework/cpu/KerCrop.h"

#include <cstring>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

namespace {

// Copies every output row (all axes but the last) from the input position
// (index + offset) per axis. `offsets` holds one offset per axis, each
// checked against the dims already.
void copyWindow(uint8_t* dst, const uint8_t* src, const TensorShape& outShape, const TensorShape& inShape,
                const int64_t* offsets, size_t size) {
  const int32_t rank = outShape.Dim();
  int64_t inStrides[MaxTensorDim] = {};
  int64_t stride = 1;
  for (int32_t i = rank - 1; i >= 0; --i) {
    // Strides count elements, not bytes: an input of [2,3,4] gets 12, 4, 1.
    inStrides[i] = stride;
    stride *= inShape[i];
  }
  const int64_t rowLength = outShape[rank - 1];
  // Guards the division when the last axis is empty.
  const int64_t rows = rowLength == 0 ? 0 : outShape.Count(0) / rowLength;
  int64_t index[MaxTensorDim] = {};
  for (int64_t row = 0; row < rows; ++row) {
    int64_t from = offsets[rank - 1];
    // For input [4,5], output [2,3] and offsets {1,2}, row 0 starts at 2 + 1 * 5 = 7 and row 1 at
    // 2 + 2 * 5 = 12.
    for (int32_t i = 0; i + 1 < rank; ++i) from += (index[i] + offsets[i]) * inStrides[i];
    std::memcpy(dst + static_cast<size_t>(row * rowLength) * size, src + static_cast<size_t>(from) * size,
                static_cast<size_t>(rowLength) * size);
    // Advances the index like an odometer, carrying from the second-last axis upwards. A rank-1
    // tensor has a single row and skips this loop.
    for (int32_t i = rank - 2; i >= 0; --i) {
      if (++index[i] < outShape[i]) break;
      index[i] = 0;
    }
  }
}

// The rank limit also protects the fixed MaxTensorDim arrays that the callers index by axis.
bool tensorsFit(const CpuBufferTensor& out, const CpuBufferTensor& in) {
  return in.IsAllocated() && out.IsAllocated() && in.mDataKind == out.mDataKind && in.IsFullyPacked() &&
         out.IsFullyPacked() && in.mShape.Dim() == out.mShape.Dim() && in.mShape.Dim() >= 1 &&
         in.mShape.Dim() <= MaxTensorDim && GetDataKindSize(in.mDataKind) != 0;
}

// Every axis's window [offset, offset + out dim) inside the input.
bool windowInside(const TensorShape& outShape, const TensorShape& inShape, const int64_t* offsets) {
  for (int32_t i = 0; i < outShape.Dim(); ++i) {
    if (offsets[i] < 0 || offsets[i] + outShape[i] > inShape[i]) return false;
  }
  return true;
}

}  // namespace

bool CropByAxis(CpuBufferTensor& out, const CpuBufferTensor& in, int32_t axis, const DimArray& offsets) {
  if (!tensorsFit(out, in)) return false;
  const size_t size = GetDataKindSize(in.mDataKind);
  if (size != 1 && size != 2 && size != 4) return false;
  const int32_t rank = in.mShape.Dim();
  if (axis < -rank || axis >= rank) return false;
  const int32_t a = (axis + rank) % rank;
  // Accepts no offsets (all zero), one shared by every axis from a on, or exactly one for each of
  // those axes. With rank 4 and axis 2, offsets {3,5} expand to {0,0,3,5}.
  if (offsets.count > 1 && offsets.count != static_cast<uint32_t>(rank - a)) return false;
  int64_t perAxis[MaxTensorDim] = {};
  for (int32_t i = a; i < rank; ++i) {
    perAxis[i] = offsets.count == 0 ? 0 : offsets.count == 1 ? offsets.values[0] : offsets.values[i - a];
  }
  if (!windowInside(out.mShape, in.mShape, perAxis)) return false;
  if (out.mShape.Count(0) == 0) return true;
  copyWindow(out.Data(), in.Data(), out.mShape, in.mShape, perAxis, size);
  return true;
}

bool CropSpatial(CpuBufferTensor& out, const CpuBufferTensor& in, const DimArray& offsets, bool channelsLast) {
  if (!tensorsFit(out, in)) return false;
  const int32_t rank = in.mShape.Dim();
  if (rank < 3 || rank > 5) return false;
  const int32_t channel = channelsLast ? rank - 1 : 1;
  const int32_t firstSpatial = channelsLast ? 1 : 2;
  const int32_t spatial = rank - 2;
  // Batch and channel sizes must match, because only spatial axes are cropped here.
  if (in.mShape[0] != out.mShape[0] || in.mShape[channel] != out.mShape[channel]) return false;
  if (offsets.count > 1 && offsets.count != static_cast<uint32_t>(spatial)) return false;
  int64_t perAxis[MaxTensorDim] = {};
  for (int32_t s = 0; s < spatial; ++s) {
    // Channels-last rank 4 with offsets {1,2} expands to {0,1,2,0}; the batch and channel entries
    // stay zero.
    perAxis[firstSpatial + s] = offsets.count == 0 ? 0 : offsets.count == 1 ? offsets.values[0] : offsets.values[s];
  }
  if (!windowInside(out.mShape, in.mShape, perAxis)) return false;
  if (out.mShape.Count(0) == 0) return true;
  const size_t size = GetDataKindSize(in.mDataKind);
  if (!channelsLast && size != 1 && size != 2 && size != 4) return false;
  copyWindow(out.Data(), in.Data(), out.mShape, in.mShape, perAxis, size);
  return true;
}

template <CropMode Mode>
bool KerCropT<Mode>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  // Two inputs are required, although Execute takes data only from the first.
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 2 && mpOperator->outputs.size() == 1);
  const bool spatial = mpOperator->params.crop.cropOption != 0;
  // Each mode accepts only its own kind of record: Axis needs cropOption 0, and the two spatial
  // modes need a nonzero one.
  return Mode == CropMode::Axis ? !spatial : spatial;
}

template <CropMode Mode>
bool KerCropT<Mode>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  DRAV_CHECK(in.IsFullyPacked() && out.IsFullyPacked());
  const CropParams& p = mpOperator->params.crop;
  // The count is bounded before the crop functions use it to index the fixed-size values array.
  if (p.offsets.count > DimArray::Capacity) return false;
  if (Mode == CropMode::Axis) return CropByAxis(out, in, p.axis, p.offsets);
  return CropSpatial(out, in, p.offsets, Mode == CropMode::ChannelsLast);
}

template class KerCropT<CropMode::Axis>;
template class KerCropT<CropMode::ChannelsFirst>;
template class KerCropT<CropMode::ChannelsLast>;

}  // namespace drav::cpu
