/*
 * Rearranges channels into spatial blocks without changing any element's bits. Compile copies the
 * block size and the channel order out of the operator record, and Execute passes them with the
 * two tensors to ImplRefDepthToSpaceNSC. That function checks the shapes before its first write,
 * so a refused call leaves the output untouched.
 */
#include "nn/framework/cpu/KerDepthToSpace.h"

#include <cstring>

#include "nn/framework/cpu/IndexCopy.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool ImplRefDepthToSpaceNSC(int32_t blockSize, uint32_t kind, CpuBufferTensor& out, const CpuBufferTensor& in) {
  if (!in.IsAllocated() || !out.IsAllocated()) return false;
  if (in.mShape.Dim() != 4 || out.mShape.Dim() != 4 || !in.IsFullyPacked() || !out.IsFullyPacked()) return false;
  if (CountFrom(in.mShape, 0) != CountFrom(out.mShape, 0) || in.mDataKind != out.mDataKind) return false;
  const uint32_t size = StoredElementSize(in.mDataKind);
  if (size == 0 || in.mShape[0] != out.mShape[0]) return false;
  if (size != 1 && size != 2 && size != 4) return false;
  const int64_t n = in.mShape[0], h = in.mShape[1], w = in.mShape[2];
  const int64_t c = out.mShape[3];
  const int64_t bs = blockSize;
  // The writes go by the output's own dims: they must be the block-scaled
  // input dims, or an equal element count alone would let rows run past
  // the output.
  if (bs < 1 || out.mShape[1] != h * bs || out.mShape[2] != w * bs || in.mShape[3] != c * bs * bs) return false;
  const uint8_t* src = in.Data();
  uint8_t* dst = out.Data();
  const bool dcr = kind == 0;
  // The input is read in order; each channel goes to its place in the block.
  const int64_t depth = c * bs * bs;
  // An input without channels makes depth 0, so the inner loop never runs and the divisions by c
  // below cannot meet a zero.
  int64_t from = 0;
  for (int64_t b = 0; b < n; ++b)
    for (int64_t y0 = 0; y0 < h; ++y0)
      for (int64_t x0 = 0; x0 < w; ++x0)
        for (int64_t ic = 0; ic < depth; ++ic, ++from) {
          // With bs 2 and c 3, input channel 7 of 12 goes to block cell 2, channel 1 under DCR (7
          // / 3, 7 % 3), and to cell 3, channel 1 under CRD (7 % 4, 7 / 4). Cells count row by
          // row, so cell 2 is y 1, x 0.
          const int64_t block = dcr ? ic / c : ic % (bs * bs);
          const int64_t ch = dcr ? ic % c : ic / (bs * bs);
          const int64_t y = block / bs, x = block % bs;
          // Built from the outside in: output row over the whole batch, times the output width w *
          // bs, plus the column, times c, plus the channel.
          const int64_t to = ((b * h * bs + y0 * bs + y) * w * bs + x0 * bs + x) * c + ch;
          std::memcpy(dst + static_cast<size_t>(to) * size, src + static_cast<size_t>(from) * size, size);
        }
  return true;
}

bool KerDepthToSpaceT::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  mBlockSize = mpOperator->params.depthToSpace.blockSize;
  mKind = mpOperator->params.depthToSpace.depthToSpaceKind;
  return true;
}

bool KerDepthToSpaceT::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  return ImplRefDepthToSpaceNSC(mBlockSize, mKind, out, in);
}

}  // namespace drav::cpu
