/*
 * Computes a matrix product plus optional bias on dense fp32 data. Compile fetches the weight and
 * bias, prepares the activation from the weights that follow them, and hands the rest to
 * ImplRefCnnFullCon::Prepare. Execute calls Run and then, if there is a fused activation, applies
 * it in place to the result. Run relies on the sizes and tensors that Prepare stored.
 */
#include "nn/framework/cpu/KerFullCon.h"

#include <algorithm>

#include "nn/framework/cpu/DenseFloat.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool ImplRefCnnFullCon::Prepare(int32_t inputs, int32_t outputs, int32_t flattenAxis, bool withBias,
                                const CpuBufferTensor& weightIn, const CpuBufferTensor& biasIn, bool forceCopy) {
  // Old tensors go first, so a Prepare without bias leaves no earlier bias behind. The sizes below
  // are stored only once each needed tensor has been prepared.
  weight.Release();
  bias.Release();
  if (!PrepareFloat32Tensor(weight, weightIn, forceCopy)) return false;
  if (withBias && !PrepareFloat32Tensor(bias, biasIn, forceCopy)) return false;
  numInputs = inputs;
  numOutputs = outputs;
  axis = flattenAxis;
  hasBias = withBias;
  return true;
}

bool ImplRefCnnFullCon::Run(CpuBufferTensor& output, const CpuBufferTensor& input) const {
  if (!IsDenseFloat32(input) || !IsDenseFloat32(output) || !IsDenseFloat32(weight)) return false;
  const int32_t rank = input.mShape.Dim();
  // An axis below -rank is refused here, because the remainder in the next step would be negative
  // for it.
  if (rank < 1 || rank + axis < 0) return false;
  const int32_t a = (axis + rank) % rank;
  // Input [2, 3, 4] with axis 1 gives 2 rows of 12 values, and with axis -1 it gives 6 rows of 4.
  // The row length must equal numInputs.
  int64_t outer = 1;
  for (int32_t i = 0; i < a; ++i) outer *= input.mShape[i];
  int64_t inner = 1;
  for (int32_t i = a; i < rank; ++i) inner *= input.mShape[i];
  const int64_t nIn = numInputs;
  const int64_t nOut = numOutputs;
  // Only the output's element count matters: 6 rows of 8 outputs fit [6, 8] as well as [2, 3, 8].
  if (inner != nIn || ElementCount(weight.mShape) != nIn * nOut || ElementCount(output.mShape) != nOut * outer) {
    return false;
  }
  if (input.Data() == nullptr || output.Data() == nullptr || weight.Data() == nullptr) return false;
  if (hasBias && (!IsDenseFloat32(bias) || ElementCount(bias.mShape) != nOut)) return false;
  const auto* x = reinterpret_cast<const float*>(input.Data());
  const auto* w = reinterpret_cast<const float*>(weight.Data());
  auto* y = reinterpret_cast<float*>(output.Data());
  const float* b = hasBias ? reinterpret_cast<const float*>(bias.Data()) : nullptr;
  // Each output row is written before its input row is read, so the output must not share storage
  // with the input.
  for (int64_t i = 0; i < outer; ++i) {
    float* row = y + i * nOut;
    if (b != nullptr) {
      std::copy(b, b + nOut, row);
    } else {
      std::fill(row, row + nOut, 0.0f);
    }
    const float* xi = x + i * nIn;
    // With inputs {1, 2}, weight rows {1, 2} and {3, 4} and bias {10, 20}, the row goes from {10,
    // 20} to {11, 22} and then {17, 30}. Adding the inputs in another order could change the float
    // rounding.
    for (int64_t k = 0; k < nIn; ++k) {
      const float v = xi[k];
      const float* wk = w + k * nOut;
      for (int64_t j = 0; j < nOut; ++j) {
        const float product = v * wk[j];
        row[j] += product;
      }
    }
  }
  return true;
}

template <class T>
bool KerFullConT<T>::Compile(const DnnModelOperandView& view, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr && view.readOnlyOperands != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  const FullyConnectedParams& p = mpOperator->params.fullyConnected;
  const bool hasBias = p.hasBias != 0;
  CpuBufferTensor weight;
  CpuBufferTensor bias;
  if (!GetWeight(weight, 0, StorageDataKind::Fp32)) return false;
  if (hasBias && !GetWeight(bias, 1, StorageDataKind::Fp32)) return false;
  mHasActivation = p.fusedActivationParams.activationKind != static_cast<uint32_t>(ActivationKind::None);
  // The activation's own weights come after the layer's: index 1 without a bias, 2 with one.
  if (mHasActivation &&
      !mActivation.Prepare(p.fusedActivationParams, *view.readOnlyOperands, mpOperator->weights, hasBias ? 2 : 1)) {
    return false;
  }
  if (!mImpl.Prepare(p.numInputs, p.numOutputs, p.axis, hasBias, weight, bias, false)) return false;
  // Set last, so a Compile that fails in any step above leaves the flag as it was.
  mpOperator->mCanReleaseWeightsData = true;
  return true;
}

template <class T>
bool KerFullConT<T>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& input = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& output = workspace.GetRWTensor(mpOperator->outputs[0]);
  DRAV_CHECK(input.IsFullyPacked() && output.IsFullyPacked());
  if (!mImpl.Run(output, input)) return false;
  if (mHasActivation) return mActivation.Apply(output, output, TensorLayoutKind::NoLayout);
  return true;
}

template class KerFullConT<float>;

}  // namespace drav::cpu
