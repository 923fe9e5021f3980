/*
 * Adds a vector to a tensor, repeating it over the dims it does not span. Compile loads the vector
 * as weight 0 when the operator has one input and otherwise marks it as a runtime input. Execute
 * picks the source by that mark, and CalcAffineRange turns the shapes and the axis into the three
 * loop extents.
 */
#include "nn/framework/cpu/KerBias.h"

#include "nn/framework/cpu/DenseFloat.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

// For input [2, 3, 4, 5], a [3, 4] vector that is an input and axis 1, m is 2 and the span is [1,
// 3). That gives outer = 2, c = 12 and inner = 5.
bool CalcAffineRange(const TensorShape& input, const TensorShape& vector, int32_t axis, int32_t numAxes,
                     bool vectorIsInput, int64_t& outer, int64_t& c, int64_t& inner) {
  const int32_t d = input.Dim();
  if (d < 1 || axis + d < 0) return false;
  c = ElementCount(vector);
  const int32_t first = (axis + d) % d;
  // A weight's own rank is not consulted: numAxes decides its span, with -1 reaching from the
  // first dim to the end.
  const int32_t m = vectorIsInput ? vector.Dim() : (numAxes == -1 ? d - first : numAxes);
  int32_t start = 0;
  int32_t end = 0;
  // A one-element vector keeps start = end = 0, so outer is 1, inner is the whole element count
  // and the single value reaches every element.
  if (c != 1) {
    start = first;
    end = start + m;
  }
  // A numAxes below -1 is refused here even for a one-element vector. A numAxes of 0 passes only
  // with one element, since an empty span has the product 1.
  if (m < 0 || end > d) return false;
  outer = 1;
  for (int32_t i = 0; i < start; ++i) outer *= input[i];
  int64_t spanned = 1;
  for (int32_t i = start; i < end; ++i) spanned *= input[i];
  inner = 1;
  for (int32_t i = end; i < d; ++i) inner *= input[i];
  // The loops write outer * c * inner values: the vector must cover the
  // spanned dims exactly, whatever the shape stage let through.
  return c == spanned;
}

bool ImplRefCnnBias::Execute(CpuBufferTensor& output, const CpuBufferTensor& input, const CpuBufferTensor& bias) const {
  if (!IsDenseFloat32(output) || !IsDenseFloat32(input) || !IsDenseFloat32(bias)) return false;
  if (!output.HasShape(input.mShape)) return false;
  int64_t outer = 0;
  int64_t c = 0;
  int64_t inner = 0;
  if (!CalcAffineRange(input.mShape, bias.mShape, axis, numAxes, biasIsInput, outer, c, inner)) return false;
  const auto* x = reinterpret_cast<const float*>(input.Data());
  const auto* b = reinterpret_cast<const float*>(bias.Data());
  auto* y = reinterpret_cast<float*>(output.Data());
  for (int64_t o = 0; o < outer; ++o)
    for (int64_t j = 0; j < c; ++j) {
      // The vector is read flat: in the example above, o = 1 and j = 7 start at (1 * 12 + 7) * 5 =
      // 95, and b[7] is added to the five elements from there.
      const int64_t base = (o * c + j) * inner;
      for (int64_t i = 0; i < inner; ++i) y[base + i] = b[j] + x[base + i];
    }
  return true;
}

template <class T>
bool KerBiasT<T>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() <= 2 && mpOperator->outputs.size() == 1);
  mBias.Release();
  if (mpOperator->inputs.size() == 1 && !GetWeight(mBias, 0, StorageDataKind::Fp32)) return false;
  mImpl.axis = mpOperator->params.bias.axis;
  mImpl.numAxes = mpOperator->params.bias.numAxes;
  mImpl.biasIsInput = mpOperator->inputs.size() == 2;
  return true;
}

template <class T>
bool KerBiasT<T>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& input = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& output = workspace.GetRWTensor(mpOperator->outputs[0]);
  DRAV_CHECK(input.IsFullyPacked() && output.IsFullyPacked());
  DRAV_CHECK(input.HasShape(output.mShape));
  // The mark set in Compile decides this, so inputs[1] is touched only when the operator has two
  // inputs.
  const CpuBufferTensor& bias = mImpl.biasIsInput ? workspace.GetRWTensor(mpOperator->inputs[1]) : mBias;
  return mImpl.Execute(output, input, bias);
}

template class KerBiasT<float>;

}  // namespace drav::cpu
