/*
 * Finds the position of the largest or smallest value along one axis and writes it as s64. Compile
 * copies the operator's parameters into mImpl, and Execute passes the two workspace tensors to
 * Run. Run checks them, folds the shape into three extents around the axis and picks the search
 * for the input's data kind.
 */
#include "nn/framework/cpu/KerArgMaxMin.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::uref {

namespace argmaxmin_detail {

// Dims before the axis are folded into outer and those after it into inner, so neighbours along
// the axis lie inner elements apart. For shape [2, 3, 4] and axis 1, o = 1 and j = 2 start at 1 *
// 3 * 4 + 2 = 14, compare elements 14, 18 and 22, and write out[6].
template <class T>
void search(int64_t* out, const T* in, int64_t outer, int64_t n, int64_t inner, bool isMax, bool last) {
  for (int64_t o = 0; o < outer; ++o) {
    for (int64_t j = 0; j < inner; ++j) {
      const T* x = in + o * n * inner + j;
      T best = x[0];
      int64_t index = 0;
      for (int64_t t = 1; t < n; ++t) {
        const T v = x[t * inner];
        // For a maximum over 5, 7, 7 the strict test stays at index 1, while >= moves on to index
        // 2.
        const bool replace = isMax ? (last ? v >= best : v > best) : (last ? v <= best : v < best);
        if (replace) {
          best = v;
          index = t;
        }
      }
      out[o * inner + j] = index;
    }
  }
}

}  // namespace argmaxmin_detail

bool ImplRefArgMaxMin::Run(CpuBufferTensor& out, const CpuBufferTensor& in) const {
  using namespace argmaxmin_detail;
  if (!in.IsAllocated() || !out.IsAllocated() || !in.IsFullyPacked() || !out.IsFullyPacked()) return false;
  if (out.mDataKind != StorageDataKind::S64) return false;
  const int32_t rank = in.mShape.Dim();
  // No axis to search in a rank-0 input; an axis below -rank names none.
  if (rank == 0) return false;
  // For rank 3, axis -1 gives (3 - 1) % 3 = 2, the last dim.
  const int32_t k = (rank + axis) % rank;
  if (k < 0) return false;
  int64_t outer = 1;
  int64_t inner = 1;
  for (int32_t i = 0; i < k; ++i) outer *= in.mShape[i];
  for (int32_t i = k + 1; i < rank; ++i) inner *= in.mShape[i];
  const int64_t n = in.mShape[k];
  // The search reads x[0] before its loop, so n must be at least 1. Only the output's element
  // count is compared, so [2, 1, 4] and [2, 4] both fit the example above.
  if (n < 1 || out.mShape.Count() != outer * inner) return false;
  auto* o = reinterpret_cast<int64_t*>(out.Data());
  const bool isMax = isArgMax != 0;
  const bool last = selectLastIndex != 0;
  switch (in.mDataKind) {
    case StorageDataKind::S8:
      search(o, reinterpret_cast<const int8_t*>(in.Data()), outer, n, inner, isMax, last);
      break;
    case StorageDataKind::S64:
      search(o, reinterpret_cast<const int64_t*>(in.Data()), outer, n, inner, isMax, last);
      break;
    case StorageDataKind::Fp32:
      search(o, reinterpret_cast<const float*>(in.Data()), outer, n, inner, isMax, last);
      break;
    default: return false;
  }
  return true;
}

}  // namespace drav::uref

namespace drav::CpuRefB {

bool KerArgMaxMin::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  const ArgMaxMinParams& p = mpOperator->params.argMaxMin;
  mImpl.isArgMax = p.isArgMax != 0 ? 1 : 0;
  mImpl.keepDims = p.keepDims != 0 ? 1 : 0;
  mImpl.selectLastIndex = p.extraFlag != 0 ? 1 : 0;
  mImpl.axis = p.axis;
  return true;
}

bool KerArgMaxMin::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  return mImpl.Run(out, in);
}

}  // namespace drav::CpuRefB
