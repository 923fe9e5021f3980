/*
 * Folds all inputs into the output buffer one after another, so no scratch tensor is needed.
 * Compile stores the operation kind and prepares the fused activation if there is one. Execute
 * checks the coefficient count, runs the fold and then applies the activation to the finished
 * output. A failure in the fold returns before the activation runs.
 */
#include "nn/framework/cpu/KerElementWise.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::uref {

namespace elementwise_detail {

// The output serves as the reference for the shape, so equal shapes are required and nothing is
// broadcast. The output's own kind and packing are checked by the caller.
bool matches(const CpuBufferTensor& t, const CpuBufferTensor& out) {
  return t.IsAllocated() && t.IsFullyPacked() && t.mShape == out.mShape && t.mDataKind == StorageDataKind::Fp32;
}

}  // namespace elementwise_detail

bool ImplRefCnnElementWise::Execute(CpuBufferTensor& out, const std::vector<int32_t>& inputs, DnnWorkspace& workspace,
                                    const float* coeffs) const {
  using namespace elementwise_detail;
  const size_t tensors = workspace.ShapeManager().ReadWriteOperands().size();
  if (!out.IsAllocated() || inputs.empty() || tensors == 0) return false;
  if (out.mDataKind != StorageDataKind::Fp32 || !out.IsFullyPacked()) return false;
  // Every index is checked before the first write, so a bad one leaves the output untouched. A
  // tensor that does not match is found only when its turn comes, after earlier inputs have been
  // written.
  for (const int32_t idx : inputs) {
    if (idx < 0 || static_cast<size_t>(idx) >= tensors) return false;
  }
  const int64_t n = out.mShape.Count();
  auto* y = reinterpret_cast<float*>(out.Data());
  const CpuBufferTensor& first = workspace.GetRWTensor(inputs[0]);
  if (!matches(first, out)) return false;
  const auto kind = static_cast<ElementWiseKind>(elementWiseKind);
  // Coefficients count for Sum alone; Max and Prod ignore them.
  const bool weighted = kind == ElementWiseKind::Sum && coeffs != nullptr;
  const auto* x0 = reinterpret_cast<const float*>(first.Data());
  // This pass seeds the running result with input 0. That input may share the output's buffer, but
  // a later one must not, since its values would be overwritten here before they are read. For a
  // Sum with coefficients 0.5 and 2, elements 4 and 3 give 2 here and 6 + 2 = 8 after the next
  // input.
  for (int64_t i = 0; i < n; ++i) y[i] = weighted ? coeffs[0] * x0[i] : x0[i];
  for (size_t j = 1; j < inputs.size(); ++j) {
    const CpuBufferTensor& input = workspace.GetRWTensor(inputs[j]);
    if (!matches(input, out)) return false;
    const auto* x = reinterpret_cast<const float*>(input.Data());
    switch (kind) {
      case ElementWiseKind::Max:
        // On a tie the new input's value is taken, which shows only for zeros of different sign. A
        // running NaN compared with 2 gives 2, and a running 2 compared with NaN gives NaN.
        for (int64_t i = 0; i < n; ++i) y[i] = y[i] > x[i] ? y[i] : x[i];
        break;
      case ElementWiseKind::Prod:
        for (int64_t i = 0; i < n; ++i) y[i] = y[i] * x[i];
        break;
      case ElementWiseKind::Sum:
        if (weighted) {
          for (int64_t i = 0; i < n; ++i) {
            const float product = coeffs[j] * x[i];
            y[i] = product + y[i];
          }
        } else {
          for (int64_t i = 0; i < n; ++i) y[i] = x[i] + y[i];
        }
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace drav::uref

namespace drav::cpu {

template <class T, TensorLayoutKind Family>
bool KerElementWiseT<T, Family>::Compile(const DnnModelOperandView& view, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() > 1 && mpOperator->outputs.size() == 1);
  const ElementWiseParams& p = mpOperator->params.elementWise;
  mImpl.elementWiseKind = p.elementWiseKind;
  mHasActivation = p.fusedActivationParams.activationKind != static_cast<uint32_t>(ActivationKind::None);
  if (!mHasActivation) return true;
  // Stands in when the view carries no weight list, because a reference has to be bound either
  // way; being static, it outlives this call.
  static const std::vector<DnnROOperand> kNoWeights;
  const std::vector<DnnROOperand>& weights = view.readOnlyOperands != nullptr ? *view.readOnlyOperands : kNoWeights;
  return mActivation.Prepare(p.fusedActivationParams, weights, mpOperator->weights, 0);
}

template <class T, TensorLayoutKind Family>
bool KerElementWiseT<T, Family>::Execute(DnnWorkspace& workspace) {
  const DnnOperator& op = *mpOperator;
  CpuBufferTensor& out = workspace.GetRWTensor(op.outputs[0]);
  const CoeffArray& coeffs = op.params.elementWise.coeffs;
  // A stored count other than the input count would read past the values
  // or leave inputs unweighted; the shape rule refuses it, the kernel too.
  if (coeffs.count > 0 && coeffs.count != op.inputs.size()) return false;
  // A count of 0 means no coefficients were stored, and the null pointer then selects the
  // unweighted Sum.
  if (!mImpl.Execute(out, op.inputs, workspace, coeffs.count > 0 ? coeffs.values : nullptr)) return false;
  return !mHasActivation || mActivation.Apply(out, out, Family);
}

template class KerElementWiseT<float, TensorLayoutKind::NoLayout>;
template class KerElementWiseT<float, TensorLayoutKind::NCS>;
template class KerElementWiseT<float, TensorLayoutKind::NSC>;

}  // namespace drav::cpu
