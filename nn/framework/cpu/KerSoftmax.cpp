/*
 * Normalises float tensors along one axis, giving the quotients or their logs. Compile copies the
 * parameters into mImpl, and Execute runs it with the workspace's scratch storage. The tensor is
 * treated as outer x n x inner, with one maximum and one sum per inner position, so each pass
 * reads memory in order. For each outer block the maxima, the exponentials with their sums, and
 * the division must follow in that order.
 */
#include "nn/framework/cpu/KerSoftmax.h"

#include <cmath>

#include "nn/framework/cpu/AxisSplit.h"
#include "nn/framework/cpu/DenseFloat.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::uref {

bool ImplRefCnnSoftmax::Execute(CpuBufferTensor& output, const CpuBufferTensor& input,
                                DnnCpuTempStorageManager& temp) const {
  if (!cpu::IsDenseFloat32(input) || !cpu::IsDenseFloat32(output)) return false;
  const int32_t rank = input.mShape.Dim();
  if (rank < 1 || rank > MaxTensorDim) return false;
  // The output is written with the input's element count: another size would
  // be written past its end or left partly stale.
  if (cpu::ElementCount(output.mShape) != cpu::ElementCount(input.mShape)) return false;
  cpu::AxisSplit split;
  if (!cpu::SplitAtAxis(split, input.mShape, axis)) return false;
  const int64_t inner = split.inner;
  const int64_t n = split.n;
  const auto bytes = static_cast<uint32_t>(inner * 4);
  TempBlockLease maxLease = temp.Acquire(bytes, 64);
  TempBlockLease sumLease = temp.Acquire(bytes, 64);
  if (maxLease.Data() == nullptr || sumLease.Data() == nullptr) return false;
  // m and z point into the leased blocks, so both leases stay named until the function ends.
  auto* m = reinterpret_cast<float*>(maxLease.Data());
  auto* z = reinterpret_cast<float*>(sumLease.Data());
  const auto* x = reinterpret_cast<const float*>(input.Data());
  auto* y = reinterpret_cast<float*>(output.Data());
  for (int64_t o = 0; o < split.outer; ++o) {
    const float* xo = x + o * n * inner;
    float* yo = y + o * n * inner;
    // Seeding from slice 0 rather than from zero keeps the maximum right when all values are
    // negative.
    for (int64_t i = 0; i < inner; ++i) m[i] = xo[i];
    for (int64_t k = 1; k < n; ++k) {
      for (int64_t i = 0; i < inner; ++i) {
        const float v = xo[k * inner + i];
        // A NaN never wins this comparison, but it still reaches the sum through exp and turns its
        // whole line into NaN.
        if (v > m[i]) m[i] = v;
      }
    }
    for (int64_t i = 0; i < inner; ++i) z[i] = 0.0f;
    for (int64_t k = 0; k < n; ++k) {
      for (int64_t i = 0; i < inner; ++i) {
        // With a positive beta the exponent is at most 0, so exp cannot overflow. For 1000 and
        // 1001 with beta 1, the terms are exp(-1) = 0.368 and 1, which give 0.269 and 0.731.
        const float diff = xo[k * inner + i] - m[i];
        const float d = diff * beta;
        const auto e = static_cast<float>(std::exp(static_cast<double>(d)));
        z[i] += e;
        // The output holds the raw exponentials until the sum is complete; x at this index has
        // been read by now, which lets both tensors share memory.
        yo[k * inner + i] = e;
      }
    }
    for (int64_t k = 0; k < n; ++k) {
      for (int64_t i = 0; i < inner; ++i) {
        const float q = yo[k * inner + i] / z[i];
        // In the log form, a term whose exp rounded to 0 comes out as minus infinity.
        yo[k * inner + i] = isLog ? static_cast<float>(std::log(static_cast<double>(q))) : q;
      }
    }
  }
  return true;
}

}  // namespace drav::uref

namespace drav::CpuRefB {

template <class T>
bool KerSoftmax<T>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  const SoftmaxParams& p = mpOperator->params.softmax;
  mImpl.axis = p.axis;
  mImpl.beta = p.beta;
  // Any non-zero option selects the log form.
  mImpl.isLog = p.softmaxOption != 0;
  return true;
}

template <class T>
bool KerSoftmax<T>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& input = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& output = workspace.GetRWTensor(mpOperator->outputs[0]);
  return mImpl.Execute(output, input, workspace.CpuTempStorage());
}

template class KerSoftmax<float>;

}  // namespace drav::CpuRefB
