/*
 * Multiplies batches of float matrices, broadcasting the batch dims, where either operand may be a
 * run-time input or a weight. Compile fetches the weight operands and prepares a fused activation,
 * consuming the weights in the order a, b, activation. Execute picks each operand from the inputs
 * or from the stored weights, multiplies, and then applies the activation to the output in place.
 */
#include "nn/framework/cpu/KerMatMul.h"

#include "nn/framework/cpu/DenseFloat.h"
#include "nn/framework/ops/OpMatMul.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

namespace matmul_detail {

// The batch dims of an operand of rank `rank` (those before its last two),
// right-aligned to `outRank` batch dims with leading 1s.
void alignedBatchDims(int64_t dims[MaxTensorDim], const TensorShape& shape, int32_t outRank) {
  const int32_t own = shape.Dim() >= 2 ? shape.Dim() - 2 : 0;
  for (int32_t i = 0; i < outRank; ++i) {
    // Negative for the missing leading dims: one own batch dim B aligned to three becomes [1, 1,
    // B].
    const int32_t j = i - (outRank - own);
    dims[i] = j >= 0 ? shape[j] : 1;
  }
}

}  // namespace matmul_detail

// The output needs storage apart from both operands, because its rows are written while the
// operands are still being read.
bool ImplRefMatMul(CpuBufferTensor& output, const CpuBufferTensor& a, const CpuBufferTensor& b) {
  if (!IsDenseFloat32(a) || !IsDenseFloat32(b) || !IsDenseFloat32(output)) return false;
  for (const CpuBufferTensor* t :
       {&a, static_cast<const CpuBufferTensor*>(&b), static_cast<const CpuBufferTensor*>(&output)}) {
    // The upper bound also keeps the batch dims within the fixed arrays below.
    if (t->mShape.Dim() < 1 || t->mShape.Dim() > MaxTensorDim) return false;
  }
  MatMulShape shape;
  if (!CalcMatMulShape(shape, a.mShape, b.mShape)) return false;
  // Only the count is compared, so an output of another shape with as many elements is accepted.
  if (ElementCount(output.mShape) != shape.batch * shape.m * shape.n) return false;
  if (a.Data() == nullptr || b.Data() == nullptr || output.Data() == nullptr) return false;

  // Output batch index -> each operand's matrix, by broadcasting the batch
  // dims (a flat index modulo each operand's count would pair B batch
  // [2, 1] with the wrong matrices of A batch [2, 3]).
  const int32_t outRank = shape.output.Dim() >= 2 ? shape.output.Dim() - 2 : 0;
  // With a one-dim operand the batch dims come from the other operand's rank: A [5, 2, 3] by b [3]
  // has one. Two one-dim operands give -1, so the loops over batch dims do nothing and matrix 0 is
  // used on both sides.
  const int32_t batchRank = (a.mShape.Dim() >= 2 && b.mShape.Dim() >= 2) ? outRank
                            : a.mShape.Dim() >= 2                        ? a.mShape.Dim() - 2
                                                                         : b.mShape.Dim() - 2;
  int64_t dimsA[MaxTensorDim];
  int64_t dimsB[MaxTensorDim];
  matmul_detail::alignedBatchDims(dimsA, a.mShape, batchRank);
  matmul_detail::alignedBatchDims(dimsB, b.mShape, batchRank);

  const int64_t m = shape.m;
  const int64_t n = shape.n;
  const int64_t k = shape.k;
  const auto* pa = reinterpret_cast<const float*>(a.Data());
  const auto* pb = reinterpret_cast<const float*>(b.Data());
  auto* po = reinterpret_cast<float*>(output.Data());
  for (int64_t batch = 0; batch < shape.batch; ++batch) {
    int64_t rest = batch;
    int64_t ia = 0;
    int64_t ib = 0;
    int64_t strideA = 1;
    int64_t strideB = 1;
    // Peels coordinates off the batch index, last dim first. For A batch [2, 3] and B batch [2,
    // 1], index 4 gives coordinate 1 in both dims, so ia = 1 + 3 = 4 and ib = 1.
    for (int32_t d = batchRank - 1; d >= 0; --d) {
      const int64_t extent = dimsA[d] > dimsB[d] ? dimsA[d] : dimsB[d];
      const int64_t coord = rest % extent;
      rest /= extent;
      // A broadcast dim has a single matrix, so its coordinate must not move the index.
      if (dimsA[d] != 1) ia += coord * strideA;
      if (dimsB[d] != 1) ib += coord * strideB;
      strideA *= dimsA[d];
      strideB *= dimsB[d];
    }
    const float* ma = pa + ia * m * k;
    const float* mb = pb + ib * k * n;
    float* mo = po + batch * m * n;
    for (int64_t row = 0; row < m; ++row) {
      float* out = mo + row * n;
      const float* arow = ma + row * k;
      // The first term assigns rather than adds, so earlier output contents do not leak into the
      // sum.
      for (int64_t j = 0; j < n; ++j) out[j] = arow[0] * mb[j];
      for (int64_t kk = 1; kk < k; ++kk) {
        const float v = arow[kk];
        // Going through b row by row keeps the inner loop on contiguous values of both b and the
        // output.
        const float* brow = mb + kk * n;
        for (int64_t j = 0; j < n; ++j) {
          const float product = v * brow[j];
          out[j] += product;
        }
      }
    }
  }
  return true;
}

template <class T>
bool KerMatMulT<T>::Compile(const DnnModelOperandView& view, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr && view.readOnlyOperands != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->outputs.size() == 1);
  // Two weight operands are refused by the definition; should one still
  // come here, it fails instead of ending the process.
  if (mpOperator->inputs.empty()) return false;
  const MatMulParams& p = mpOperator->params.matMul;
  // Counts the weights taken so far. With a from an input and b a weight, b is weight 0 and the
  // activation's begin at 1.
  int32_t used = 0;
  mA.Release();
  mB.Release();
  if (p.aFromInput == 0) {
    if (!GetWeight(mA, 0, StorageDataKind::Fp32)) return false;
    used = 1;
  }
  if (p.bFromInput == 0) {
    if (!GetWeight(mB, used, StorageDataKind::Fp32)) return false;
    used += 1;
  }
  mHasActivation = p.fusedActivationParams.activationKind != static_cast<uint32_t>(ActivationKind::None);
  if (mHasActivation &&
      !mActivation.Prepare(p.fusedActivationParams, *view.readOnlyOperands, mpOperator->weights, used)) {
    return false;
  }
  // Set only on success, after the operands and the activation have been prepared from the
  // weights.
  mpOperator->mCanReleaseWeightsData = true;
  return true;
}

template <class T>
bool KerMatMulT<T>::Execute(DnnWorkspace& workspace) {
  const MatMulParams& p = mpOperator->params.matMul;
  // The number of inputs must match the operands the record says come from inputs, otherwise the
  // indices below would pick the wrong tensor.
  const size_t fromInputs = (p.aFromInput != 0 ? 1 : 0) + (p.bFromInput != 0 ? 1 : 0);
  if (mpOperator->inputs.size() != fromInputs || fromInputs == 0) return false;
  const CpuBufferTensor* a = p.aFromInput != 0 ? &workspace.GetRWTensor(mpOperator->inputs[0]) : &mA;
  const CpuBufferTensor* b = nullptr;
  if (p.bFromInput != 0) {
    // b is input 1 when a is also an input, and input 0 when a is a weight.
    b = &workspace.GetRWTensor(mpOperator->inputs[p.aFromInput != 0 ? 1 : 0]);
  } else {
    b = &mB;
  }
  CpuBufferTensor& output = workspace.GetRWTensor(mpOperator->outputs[0]);
  if (!ImplRefMatMul(output, *a, *b)) return false;
  if (mHasActivation) return mActivation.Apply(output, output, TensorLayoutKind::NoLayout);
  return true;
}

template class KerMatMulT<float>;

}  // namespace drav::cpu
