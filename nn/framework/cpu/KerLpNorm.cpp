/*
 * Divides the values along one axis by their L1 or L2 norm. Compile copies axis and p; Execute
 * splits the shape at the axis, accumulates one total per slice in scratch memory and then divides
 * in a second pass. Since the totals are complete before the first write, output and input may
 * share a buffer.
 */
#include "nn/framework/cpu/KerLpNorm.h"

#include <cmath>

#include "nn/framework/cpu/AxisSplit.h"
#include "nn/framework/cpu/DenseFloat.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::uref {

bool ImplRefCnnLpNorm::Execute(CpuBufferTensor& output, const CpuBufferTensor& input,
                               DnnCpuTempStorageManager& temp) const {
  if (!cpu::IsDenseFloat32(input) || !cpu::IsDenseFloat32(output) || !output.HasShape(input.mShape)) return false;
  if (input.Data() == nullptr || output.Data() == nullptr || input.mShape.Dim() < 1) return false;
  cpu::AxisSplit split;
  if (!cpu::SplitAtAxis(split, input.mShape, axis)) return false;
  const int64_t n = split.n;
  const int64_t inner = split.inner;
  // One float per slice along the axis: shape [2, 3, 4] with axis 1 has 2 * 4 = 8 slices, so 32
  // bytes.
  TempBlockLease lease = temp.Acquire(static_cast<uint32_t>(split.outer * inner * 4), 64);
  if (lease.Data() == nullptr) return false;
  auto* acc = reinterpret_cast<float*>(lease.Data());
  const auto* x = reinterpret_cast<const float*>(input.Data());
  auto* y = reinterpret_cast<float*>(output.Data());
  for (int64_t q = 0; q < split.outer * inner; ++q) acc[q] = 0.0f;
  for (int64_t o = 0; o < split.outer; ++o) {
    for (int64_t k = 0; k < n; ++k) {
      for (int64_t i = 0; i < inner; ++i) {
        const float v = x[(o * n + k) * inner + i];
        // Any p other than 1 is treated as L2. A slice of 3 and 4 totals 7 for L1, or 25 for L2.
        acc[o * inner + i] += p == 1 ? std::fabs(v) : v * v;
      }
    }
  }
  for (int64_t o = 0; o < split.outer; ++o) {
    for (int64_t k = 0; k < n; ++k) {
      for (int64_t i = 0; i < inner; ++i) {
        const float a = acc[o * inner + i];
        const int64_t at = (o * n + k) * inner + i;
        // Written as a negation so that a NaN total lands here too; a test for a <= 0 would let it
        // through to the division.
        if (!(a > 0.0f)) {
          y[at] = 0.0f;
        } else {
          // The L2 total still needs its root: 25 becomes 5, so 3 and 4 become 0.6 and 0.8.
          const float norm = p == 1 ? a : static_cast<float>(std::sqrt(static_cast<double>(a)));
          y[at] = x[at] / norm;
        }
      }
    }
  }
  return true;
}

}  // namespace drav::uref

namespace drav::CpuRefB {

template <class T>
bool KerLpNorm<T>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  // Neither value is checked here; the axis is judged in Execute, once the rank is known.
  mImpl.axis = mpOperator->params.lpNorm.axis;
  mImpl.p = mpOperator->params.lpNorm.p;
  return true;
}

template <class T>
bool KerLpNorm<T>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& input = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& output = workspace.GetRWTensor(mpOperator->outputs[0]);
  return mImpl.Execute(output, input, workspace.CpuTempStorage());
}

template class KerLpNorm<float>;

}  // namespace drav::CpuRefB
