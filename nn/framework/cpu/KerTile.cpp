#include "nn/framework/cpu/KerTile.h"

#include <cstring>

#include "nn/framework/cpu/IndexCopy.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

namespace {

bool isMovableSize(uint32_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// Copies every output element from the input offset given by the output
// index and per-axis input strides (0 on broadcast axes), one element at a
// time.
void gatherByStrides(uint8_t* dst, const uint8_t* src, const TensorShape& out, const int64_t* inStrides,
                     const int64_t* inDims, uint32_t size, bool modulo) {
  const int32_t rank = out.Dim();
  const int64_t count = CountFrom(out, 0);
  int64_t index[MaxTensorDim] = {};
  for (int64_t e = 0; e < count; ++e) {
    int64_t offset = 0;
    for (int32_t i = 0; i < rank; ++i) offset += (modulo ? index[i] % inDims[i] : index[i]) * inStrides[i];
    std::memcpy(dst + static_cast<size_t>(e) * size, src + static_cast<size_t>(offset) * size, size);
    for (int32_t i = rank - 1; i >= 0; --i) {
      if (++index[i] < out[i]) break;
      index[i] = 0;
    }
  }
}

void denseStrides(const int64_t* dims, int32_t rank, int64_t* strides) {
  int64_t stride = 1;
  for (int32_t i = rank - 1; i >= 0; --i) {
    strides[i] = stride;
    stride *= dims[i];
  }
}

}  // namespace

bool ImplRefTile(CpuBufferTensor& out, const CpuBufferTensor& in) {
  if (!IsDenseData(in) || !IsDenseData(out) || in.mDataKind != out.mDataKind) return false;
  const int32_t rank = in.mShape.Dim();
  if (out.mShape.Dim() != rank) return false;
  int64_t dims[MaxTensorDim] = {};
  for (int32_t i = 0; i < rank; ++i) {
    dims[i] = in.mShape[i];
    if (dims[i] == 0 || out.mShape[i] % dims[i] != 0) return false;
  }
  const uint32_t size = StoredElementSize(in.mDataKind);
  if (!isMovableSize(size)) return false;
  int64_t strides[MaxTensorDim] = {};
  denseStrides(dims, rank, strides);
  gatherByStrides(out.Data(), in.Data(), out.mShape, strides, dims, size, true);
  return true;
}

bool ImplRefExpand(CpuBufferTensor& out, const CpuBufferTensor& in) {
  const int32_t rank = out.mShape.Dim();
  if (rank > MaxTensorDim || rank < in.mShape.Dim()) return false;
  if (CountFrom(out.mShape, 0) == 0) return rank <= 4;
  if (!IsDenseData(in) || !IsDenseData(out) || in.mDataKind != out.mDataKind) return false;
  const uint32_t size = StoredElementSize(in.mDataKind);
  if (!isMovableSize(size)) return false;
  // The input raised to the output's rank with leading 1s; each axis must
  // match the output's or broadcast from 1, or reads would leave the input.
  int64_t dims[MaxTensorDim] = {};
  const int32_t lead = rank - in.mShape.Dim();
  for (int32_t i = 0; i < rank; ++i) {
    dims[i] = i < lead ? 1 : in.mShape[i - lead];
    if (dims[i] != out.mShape[i] && dims[i] != 1) return false;
  }
  int64_t strides[MaxTensorDim] = {};
  denseStrides(dims, rank, strides);
  for (int32_t i = 0; i < rank; ++i) {
    if (dims[i] == 1) strides[i] = 0;
  }
  gatherByStrides(out.Data(), in.Data(), out.mShape, strides, dims, size, false);
  return true;
}

template <bool IsExpand>
bool KerTileT<IsExpand>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  DRAV_KERNEL_EXPECT_OPERANDS((mpOperator->inputs.size() == 1 || mpOperator->inputs.size() == 2) &&
                              mpOperator->outputs.size() == 1);
  return true;
}

template <bool IsExpand>
bool KerTileT<IsExpand>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  // A repeat or target dim of 0 (zero-filled data while shapes are worked
  // out, say) leaves nothing to write and no storage to check.
  if (CountFrom(out.mShape, 0) == 0) return IsExpand ? ImplRefExpand(out, in) : out.mShape.Dim() == in.mShape.Dim();
  DRAV_CHECK(in.IsFullyPacked() && out.IsFullyPacked());
  return IsExpand ? ImplRefExpand(out, in) : ImplRefTile(out, in);
}

template class KerTileT<false>;
template class KerTileT<true>;

}  // namespace drav::cpu
