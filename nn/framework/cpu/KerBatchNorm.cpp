/*
 * Normalizes each channel with a given mean and variance, then applies scale and bias. Compile
 * notes for each of the four vectors whether it is a runtime input or a weight, and loads the
 * weights. Execute gathers the four in the fixed order scale, bias, mean, variance and passes them
 * to ImplRefCnnBatchNorm, which does the arithmetic.
 */
#include "nn/framework/cpu/KerBatchNorm.h"

#include <cmath>

#include "nn/framework/cpu/DenseFloat.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool ImplRefCnnBatchNorm::Execute(CpuBufferTensor& output, const CpuBufferTensor& input, const CpuBufferTensor& scale,
                                  const CpuBufferTensor& bias, const CpuBufferTensor& mean,
                                  const CpuBufferTensor& variance) const {
  const CpuBufferTensor* all[] = {&output, &input, &scale, &bias, &mean, &variance};
  for (const CpuBufferTensor* t : all) {
    if (!IsDenseFloat32(*t) || t->Data() == nullptr) return false;
  }
  if (!output.HasShape(input.mShape)) return false;
  const int32_t rank = input.mShape.Dim();
  // An axis below -rank names no dim: refused rather than read outside.
  if (rank < 1 || axis + rank < 0) return false;
  // The axis splits the shape into outer * c * inner. For [2, 3, 4] and axis 1 that is 2 * 3 * 4,
  // and channel 1 of outer index 1 starts at (1 * 3 + 1) * 4 = 16.
  const int32_t a = (axis + rank) % rank;
  int64_t outer = 1;
  for (int32_t i = 0; i < a; ++i) outer *= input.mShape[i];
  const int64_t c = input.mShape[a];
  int64_t inner = 1;
  for (int32_t i = a + 1; i < rank; ++i) inner *= input.mShape[i];
  // The loop indexes all four vectors by channel, so a shorter one would be read past its end.
  for (const CpuBufferTensor* v : {&scale, &bias, &mean, &variance}) {
    if (ElementCount(v->mShape) < c) return false;
  }
  const auto* x = reinterpret_cast<const float*>(input.Data());
  auto* y = reinterpret_cast<float*>(output.Data());
  const auto* s = reinterpret_cast<const float*>(scale.Data());
  const auto* b = reinterpret_cast<const float*>(bias.Data());
  const auto* mu = reinterpret_cast<const float*>(mean.Data());
  const auto* var = reinterpret_cast<const float*>(variance.Data());
  for (int64_t o = 0; o < outer; ++o) {
    for (int64_t k = 0; k < c; ++k) {
      const float t = eps + var[k];
      const auto root = static_cast<float>(std::sqrt(static_cast<double>(t)));
      const float r = 1.0f / root;
      const int64_t base = (o * c + k) * inner;
      // With x = 5, mean = 3, scale = 2, bias = 1 and eps + variance = 4, r is 0.5. This branch
      // computes (5 - 3) * 2 = 4, then 2, then 3. The other has factor 1 and offset 1 - 3 = -2,
      // and 5 * 1 - 2 is 3 too. Other values may round differently, so the order of the steps in
      // each branch matters.
      if (inner == 1) {
        const float centred = x[base] - mu[k];
        const float scaled = centred * s[k];
        const float normed = r * scaled;
        y[base] = normed + b[k];
      } else {
        // The factor and offset depend only on the channel, so they are computed once and the
        // inner loop needs one product and one sum per element.
        const float factor = r * s[k];
        const float shift = factor * mu[k];
        const float offset = b[k] - shift;
        for (int64_t i = 0; i < inner; ++i) {
          const float product = x[base + i] * factor;
          y[base + i] = product + offset;
        }
      }
    }
  }
  return true;
}

template <class T>
bool KerBatchNormT<T>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  const BatchNormParams& p = mpOperator->params.batchNorm;
  const uint8_t flags[4] = {p.hasInput1, p.hasInput2, p.hasInput3, p.hasInput4};
  size_t fromInputs = 0;
  for (int i = 0; i < 4; ++i) {
    mFromInput[i] = flags[i] != 0;
    fromInputs += mFromInput[i] ? 1 : 0;
  }
  // Execute takes the vectors from consecutive inputs without a bounds check of its own, so the
  // count must match the flags exactly.
  if (mpOperator->inputs.size() != 1 + fromInputs || mpOperator->outputs.size() != 1) return false;
  // Weights are numbered among the vectors that are not inputs. If only bias and variance are
  // inputs, scale is weight 0 and mean weight 1, while bias is input 1 and variance input 2.
  int32_t weight = 0;
  for (int i = 0; i < 4; ++i) {
    mVectors[i].Release();
    if (mFromInput[i]) continue;
    if (!GetWeight(mVectors[i], weight, StorageDataKind::Fp32)) return false;
    ++weight;
  }
  mImpl.axis = p.axis;
  mImpl.eps = p.eps;
  return true;
}

template <class T>
bool KerBatchNormT<T>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& input = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& output = workspace.GetRWTensor(mpOperator->outputs[0]);
  const CpuBufferTensor* vectors[4];
  size_t next = 1;
  // This must walk the vectors in the same order as Compile, or an input would be paired with the
  // wrong role.
  for (int i = 0; i < 4; ++i) {
    vectors[i] = mFromInput[i] ? &workspace.GetRWTensor(mpOperator->inputs[next++]) : &mVectors[i];
  }
  return mImpl.Execute(output, input, *vectors[0], *vectors[1], *vectors[2], *vectors[3]);
}

template class KerBatchNormT<float>;

}  // namespace drav::cpu
