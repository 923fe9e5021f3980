/*
 * Normalises values over a run of adjacent axes, with gamma and beta arriving as run-time inputs
 * rather than weights. Compile therefore only copies eps and the two axes, and Execute resolves
 * the axes against the actual rank. The shape is folded into outer, count and inner extents: when
 * inner is 1 a group is contiguous and handled directly, otherwise the groups interleave and are
 * summed side by side in scratch memory. In both paths a group's sums are complete before any of
 * its values is written.
 */
#include "nn/framework/cpu/KerLayerNorm.h"

#include <cmath>

#include "nn/framework/cpu/DenseFloat.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::uref {

namespace {

// mean and 1 / sqrt(variance + eps) from the two sums, in place.
inline void finishStats(float& sum, float& squares, float count, float eps) {
  // Kept in a local because sum is overwritten with it only after the variance has used it.
  const float mean = sum / count;
  const float t = (squares / count - mean * mean) + eps;
  sum = mean;
  squares = 1.0f / static_cast<float>(std::sqrt(static_cast<double>(t)));
}

// j is the position within the normalised range, which is also the index into gamma and beta. A
// null gamma means beta is null too, so neither is read.
inline float normalised(float x, float mean, float r, const float* gamma, const float* beta, int64_t j) {
  if (gamma == nullptr) return (x - mean) * r;
  const float centred = x - mean;
  const float scaled = centred * gamma[j];
  return scaled * r + beta[j];
}

}  // namespace

bool ImplRefCnnLayerNorm::Execute(CpuBufferTensor& output, const CpuBufferTensor& input, const CpuBufferTensor& gamma,
                                  const CpuBufferTensor& beta, DnnCpuTempStorageManager& temp) const {
  if (!cpu::IsDenseFloat32(input) || !cpu::IsDenseFloat32(output)) return false;
  if (input.Data() == nullptr || output.Data() == nullptr || !output.HasShape(input.mShape)) return false;
  const int32_t r = input.mShape.Dim();
  if (r < 1) return false;
  // Negative axes count from the end: start -2 at rank 4 becomes 2. One below -rank stays negative
  // and is refused below.
  const int32_t s = (startAxis + r) % r;
  // The end is exclusive. Rank itself must be caught before the modulo, which would turn 4 at rank
  // 4 into 0; -1 becomes 3 and leaves the last axis out.
  const int32_t e = endAxis >= r ? r : (endAxis + r) % r;
  // The record leaves the axes unchecked; the shape routine refuses these.
  if (s < 0 || e < s) return false;
  // For [2, 3, 4] with start 1 and end 2, outer is 2, count 3 and inner 4: eight groups of three
  // values that lie 4 apart.
  int64_t outer = 1;
  int64_t count = 1;
  int64_t inner = 1;
  for (int32_t i = 0; i < s; ++i) outer *= input.mShape[i];
  for (int32_t i = s; i < e; ++i) count *= input.mShape[i];
  for (int32_t i = e; i < r; ++i) inner *= input.mShape[i];
  // Only one of the two being present counts as none, and the result is then neither scaled nor
  // shifted.
  const bool affine = gamma.IsAllocated() && beta.IsAllocated();
  const float* g = nullptr;
  const float* b = nullptr;
  if (affine) {
    for (const CpuBufferTensor* v : {&gamma, &beta}) {
      if (v->Data() == nullptr || !v->IsFullyPacked() || v->mDataKind != StorageDataKind::Fp32) return false;
      if (cpu::ElementCount(v->mShape) != count) return false;
    }
    g = reinterpret_cast<const float*>(gamma.Data());
    b = reinterpret_cast<const float*>(beta.Data());
  }
  const auto w = static_cast<float>(count);
  const auto* x = reinterpret_cast<const float*>(input.Data());
  auto* y = reinterpret_cast<float*>(output.Data());
  if (inner == 1) {
    for (int64_t o = 0; o < outer; ++o) {
      const float* xo = x + o * count;
      float sum = 0.0f;
      float squares = 0.0f;
      for (int64_t j = 0; j < count; ++j) {
        sum += xo[j];
        squares += xo[j] * xo[j];
      }
      finishStats(sum, squares, w, eps);
      for (int64_t j = 0; j < count; ++j) y[o * count + j] = normalised(xo[j], sum, squares, g, b, j);
    }
    return true;
  }
  // Two floats per inner position, sums first and squares behind them.
  TempBlockLease lease = temp.Acquire(static_cast<uint32_t>(inner * 8), 64);
  if (lease.Data() == nullptr) return false;
  auto* sums = reinterpret_cast<float*>(lease.Data());
  float* squares = sums + inner;
  for (int64_t o = 0; o < outer; ++o) {
    const float* xo = x + o * count * inner;
    float* yo = y + o * count * inner;
    for (int64_t i = 0; i < inner; ++i) sums[i] = squares[i] = 0.0f;
    // Walks the input in memory order, adding each value to the sums of its own inner position.
    for (int64_t j = 0; j < count; ++j) {
      for (int64_t i = 0; i < inner; ++i) {
        const float v = xo[j * inner + i];
        sums[i] += v;
        squares[i] += v * v;
      }
    }
    // Turns the sums into means and the squares into reciprocal deviations, which the write loop
    // below reads.
    for (int64_t i = 0; i < inner; ++i) finishStats(sums[i], squares[i], w, eps);
    for (int64_t j = 0; j < count; ++j) {
      for (int64_t i = 0; i < inner; ++i) {
        yo[j * inner + i] = normalised(xo[j * inner + i], sums[i], squares[i], g, b, j);
      }
    }
  }
  return true;
}

}  // namespace drav::uref

namespace drav::CpuRefB {

template <class T>
bool KerLayerNorm<T>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  // One input means plain normalisation; three are the data, gamma and beta.
  DRAV_KERNEL_EXPECT_OPERANDS((mpOperator->inputs.size() == 1 || mpOperator->inputs.size() == 3) &&
                              mpOperator->outputs.size() == 1);
  const LayerNormParams& p = mpOperator->params.layerNorm;
  mImpl.eps = p.eps;
  mImpl.startAxis = static_cast<int32_t>(p.normOption);
  mImpl.endAxis = static_cast<int32_t>(p.normOption2);
  return true;
}

template <class T>
bool KerLayerNorm<T>::Execute(DnnWorkspace& workspace) {
  // Takes the place of gamma and beta when the operator has a single input, so that the
  // implementation sees them as unallocated.
  static const CpuBufferTensor kAbsent;
  const CpuBufferTensor& input = workspace.GetRWTensor(mpOperator->inputs[0]);
  const size_t inputs = mpOperator->inputs.size();
  const CpuBufferTensor& gamma = inputs >= 2 ? workspace.GetRWTensor(mpOperator->inputs[1]) : kAbsent;
  const CpuBufferTensor& beta = inputs >= 3 ? workspace.GetRWTensor(mpOperator->inputs[2]) : kAbsent;
  CpuBufferTensor& output = workspace.GetRWTensor(mpOperator->outputs[0]);
  return mImpl.Execute(output, input, gamma, beta, workspace.CpuTempStorage());
}

template class KerLayerNorm<float>;

}  // namespace drav::CpuRefB
