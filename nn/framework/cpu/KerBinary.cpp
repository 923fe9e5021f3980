/*
 * Combines two tensors element by element, with broadcasting, as arithmetic, comparison or bitwise
 * operations. Compile stores the operation and, for a one-input operator, loads the weight that
 * serves as right operand. Execute picks the right operand and calls Run, which checks the tensors
 * and fills a BinaryPlan with shapes, strides and scalar flags. Run then chooses the operation
 * family and element type, and the family's helper chooses the loop by the plan.
 */
#include "nn/framework/cpu/KerBinary.h"

#include "nn/framework/cpu/BinaryLoops.h"
#include "nn/framework/ops/Broadcasting.h"
#include "nn/framework/ops/OpBinary.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::uref {

namespace binary_detail {

// The operands as the loops take them.
struct BinaryPlan {
  uint32_t kind;
  // True for one element at any rank, so [1, 1] counts as a scalar as well as [1].
  bool lhsScalar;
  bool rhsScalar;
  // The larger operand rank. It stays as it was when the shapes are padded to four dims, and the
  // helpers choose between the loops by it.
  int32_t rank;
  // The output's element count, which is all the scalar loops need in place of shapes and strides.
  int64_t count;
  TensorShape outShape, lhsShape, rhsShape;
  // In the plan for the four-dim loop, operand strides are 0 along dims of size 1; in the other
  // plans they are plain dense strides.
  TensorStrides outStrides, lhsStrides, rhsStrides;
};

// The order of the tests matters: two one-element operands take the left-scalar loop with a count
// of 1. Above rank 4 the loop gets the operands' shapes as well as strides. The four-dim loop gets
// only their strides, so it relies on the zeros Run put there for broadcasting.
template <class T>
bool arithmetic(const BinaryPlan& p, T* out, const T* lhs, const T* rhs) {
  using namespace drav::cpu;
  if (p.lhsScalar) return ArithmeticLoopScalarLhs<T>(p.kind, out, lhs, rhs, p.count);
  if (p.rhsScalar) return ArithmeticLoopScalarRhs<T>(p.kind, out, lhs, rhs, p.count);
  if (p.rank > 4) {
    return ArithmeticLoopND<T>(p.kind, p.rank, out, lhs, rhs, p.outShape, p.outStrides, p.lhsShape, p.lhsStrides,
                               p.rhsShape, p.rhsStrides);
  }
  return ArithmeticLoop4D<T>(p.kind, out, lhs, rhs, p.outShape, p.outStrides, p.lhsStrides, p.rhsStrides);
}

// The choice of loop is the same as in arithmetic, but the result is u8 whatever the operand type,
// so out has its own pointer type.
template <class T>
bool compare(const BinaryPlan& p, uint8_t* out, const T* lhs, const T* rhs) {
  using namespace drav::cpu;
  if (p.lhsScalar) return CompareLoopScalarLhs<T>(p.kind, out, lhs, rhs, p.count);
  if (p.rhsScalar) return CompareLoopScalarRhs<T>(p.kind, out, lhs, rhs, p.count);
  if (p.rank > 4) {
    return CompareLoopND<T>(p.kind, p.rank, out, lhs, rhs, p.outShape, p.outStrides, p.lhsShape, p.lhsStrides,
                            p.rhsShape, p.rhsStrides);
  }
  return CompareLoop4D<T>(p.kind, out, lhs, rhs, p.outShape, p.outStrides, p.lhsStrides, p.rhsStrides);
}

// Chooses its loop as arithmetic does; Run instantiates it for unsigned element types only.
template <class T>
bool bitwise(const BinaryPlan& p, T* out, const T* lhs, const T* rhs) {
  using namespace drav::cpu;
  if (p.lhsScalar) return BitwiseLoopScalarLhs<T>(p.kind, out, lhs, rhs, p.count);
  if (p.rhsScalar) return BitwiseLoopScalarRhs<T>(p.kind, out, lhs, rhs, p.count);
  if (p.rank > 4) {
    return BitwiseLoopND<T>(p.kind, p.rank, out, lhs, rhs, p.outShape, p.outStrides, p.lhsShape, p.lhsStrides,
                            p.rhsShape, p.rhsStrides);
  }
  return BitwiseLoop4D<T>(p.kind, out, lhs, rhs, p.outShape, p.outStrides, p.lhsStrides, p.rhsStrides);
}

template <class T>
T* dataOf(const CpuBufferTensor& t) {
  return reinterpret_cast<T*>(t.Data());
}

// With zeroBroadcast, a dim of size 1 gets stride 0, so stepping along it stays on the same
// element. For [1, 1, 1, 3] only the last dim keeps its stride, and the same three values serve
// each row.
bool denseStrides(TensorStrides& strides, const TensorShape& shape, bool zeroBroadcast) {
  if (!CalcDenseStrides(strides, shape)) return false;
  if (zeroBroadcast) {
    for (int32_t i = 0; i < shape.Dim(); ++i) {
      if (shape[i] == 1) strides[i] = 0;
    }
  }
  return true;
}

}  // namespace binary_detail

bool ImplRefBinary::Run(CpuBufferTensor& out, const CpuBufferTensor& lhs, const CpuBufferTensor& rhs) const {
  using namespace binary_detail;
  if (!lhs.IsAllocated() || !rhs.IsAllocated() || !out.IsAllocated()) return false;
  if (!lhs.IsFullyPacked() || !rhs.IsFullyPacked() || !out.IsFullyPacked()) return false;
  const auto kind = static_cast<uint32_t>(binaryKind);
  const StorageDataKind dataKind = lhs.mDataKind;
  if (rhs.mDataKind != dataKind) return false;
  // The output is written with the loops' element type: a comparison's u8,
  // else the operands' kind; any other output kind would be overrun.
  const StorageDataKind outKind = IsCompareBinaryKind(kind) ? StorageDataKind::U8 : dataKind;
  if (out.mDataKind != outKind) return false;

  BinaryPlan p{};
  p.kind = kind;
  p.lhsShape = lhs.mShape;
  p.rhsShape = rhs.mShape;
  // The shorter shape gets leading ones: with [4, 3] and [3], rank is 2 and the second operand
  // becomes [1, 3].
  p.rank = p.lhsShape.Dim() > p.rhsShape.Dim() ? p.lhsShape.Dim() : p.rhsShape.Dim();
  if (!PadFront(p.lhsShape, p.rank, 1) || !PadFront(p.rhsShape, p.rank, 1)) return false;
  p.lhsScalar = p.lhsShape.Count() == 1;
  p.rhsScalar = p.rhsShape.Count() == 1;
  if (!BroadcastShapes(p.outShape, p.lhsShape, p.rhsShape)) return false;
  // This comparison must come before the padding to four dims below, because out keeps its own
  // rank.
  if (!(out.mShape == p.outShape)) return false;
  p.count = 1;
  for (int32_t i = 0; i < p.rank; ++i) p.count *= p.outShape[i];

  // This must agree with the tests in arithmetic, compare and bitwise: it is true exactly when
  // they reach the four-dim loop, which needs four-dim shapes and zero strides. For ranks above 4
  // the operand shapes go along and the strides stay dense.
  const bool rowLoop = !p.lhsScalar && !p.rhsScalar && p.rank <= 4;
  if (rowLoop) {
    PadFront(p.lhsShape, 4, 1);
    PadFront(p.rhsShape, 4, 1);
    PadFront(p.outShape, 4, 1);
  }
  // The output never gets zero strides, since each of its elements has its own place even along a
  // dim of size 1.
  if (!denseStrides(p.lhsStrides, p.lhsShape, rowLoop) || !denseStrides(p.rhsStrides, p.rhsShape, rowLoop) ||
      !denseStrides(p.outStrides, p.outShape, false)) {
    return false;
  }

  // Comparisons are split off first because their output type differs from the operands'. In each
  // family a data kind without a case returns false before a loop has run.
  if (IsCompareBinaryKind(kind)) {
    uint8_t* o = dataOf<uint8_t>(out);
    switch (dataKind) {
      case StorageDataKind::S32: return compare(p, o, dataOf<const int32_t>(lhs), dataOf<const int32_t>(rhs));
      case StorageDataKind::S64: return compare(p, o, dataOf<const int64_t>(lhs), dataOf<const int64_t>(rhs));
      case StorageDataKind::Fp32: return compare(p, o, dataOf<const float>(lhs), dataOf<const float>(rhs));
      default: return false;
    }
  }
  if (IsBitwiseBinaryKind(kind)) {
    switch (dataKind) {
      case StorageDataKind::U8:
        return bitwise(p, dataOf<uint8_t>(out), dataOf<const uint8_t>(lhs), dataOf<const uint8_t>(rhs));
      case StorageDataKind::U32:
        return bitwise(p, dataOf<uint32_t>(out), dataOf<const uint32_t>(lhs), dataOf<const uint32_t>(rhs));
      case StorageDataKind::U64:
        return bitwise(p, dataOf<uint64_t>(out), dataOf<const uint64_t>(lhs), dataOf<const uint64_t>(rhs));
      default: return false;
    }
  }
  // Whatever is neither a comparison nor bitwise ends here, and the arithmetic loop's own result
  // is passed back.
  switch (dataKind) {
    case StorageDataKind::S32:
      return arithmetic(p, dataOf<int32_t>(out), dataOf<const int32_t>(lhs), dataOf<const int32_t>(rhs));
    case StorageDataKind::S64:
      return arithmetic(p, dataOf<int64_t>(out), dataOf<const int64_t>(lhs), dataOf<const int64_t>(rhs));
    case StorageDataKind::Fp32:
      return arithmetic(p, dataOf<float>(out), dataOf<const float>(lhs), dataOf<const float>(rhs));
    default: return false;
  }
}

}  // namespace drav::uref

namespace drav::CpuRefB {

bool KerBinary::Compile(const DnnModelOperandView& view, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  const DnnOperator& op = *mpOperator;
  const size_t numInputs = op.inputs.size();
  DRAV_KERNEL_EXPECT_OPERANDS((numInputs == 1 || numInputs == 2) && op.outputs.size() == 1);
  const int32_t idx = op.inputs[0];
  DRAV_CHECK(view.readWriteOperands != nullptr && idx >= 0 &&
             static_cast<size_t>(idx) < view.readWriteOperands->size());
  if (numInputs == 1) {
    // The weight is fetched in input 0's data kind, because Run refuses operands of different
    // kinds.
    const StorageDataKind kind = (*view.readWriteOperands)[static_cast<size_t>(idx)].tensorParams.dataKind;
    CpuBufferTensor weight;
    if (!GetWeight(weight, 0, kind)) return false;
    mConstRhs = weight;
  }
  mImpl.binaryKind = static_cast<int32_t>(op.params.binary.binaryKind);
  return true;
}

bool KerBinary::Execute(DnnWorkspace& workspace) {
  const DnnOperator& op = *mpOperator;
  const CpuBufferTensor& in0 = workspace.GetRWTensor(op.inputs[0]);
  // The same input count that made Compile load the weight selects it here.
  const CpuBufferTensor& in1 = op.inputs.size() == 1 ? mConstRhs : workspace.GetRWTensor(op.inputs[1]);
  CpuBufferTensor& out = workspace.GetRWTensor(op.outputs[0]);
  DRAV_CHECK(in0.IsFullyPacked() && in1.IsFullyPacked() && out.IsFullyPacked());
  return mImpl.Run(out, in0, in1);
}

}  // namespace drav::CpuRefB
