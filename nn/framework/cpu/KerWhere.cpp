/*
 * Picks each output element from x or y according to a byte condition, with all three inputs
 * broadcast together. Execute fetches the tensors and calls Run, which pads the shapes to one
 * rank, derives the broadcast shape and its strides, and builds an iterator over them. The select
 * function then moves the elements as unsigned integers of matching width, so their values are
 * never interpreted. Compile checks operand counts and stores nothing.
 */
#include "nn/framework/cpu/KerWhere.h"

#include <cstring>

#include "nn/framework/cpu/BroadcastIterator.h"
#include "nn/framework/ops/Broadcasting.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::uref {

namespace where_detail {

// T stands for an element width, not a number type: fp32 and s32 both travel as uint32_t, and the
// bits, NaN payloads included, arrive unchanged.
template <class T>
void select(cpu::BroadcastIterator<3>& it, uint8_t* out, const uint8_t* condition, const uint8_t* x, const uint8_t* y) {
  T* o = reinterpret_cast<T*>(out);
  const T* xs = reinterpret_cast<const T*>(x);
  const T* ys = reinterpret_cast<const T*>(y);
  int32_t d = 0;
  int32_t s[3] = {0, 0, 0};
  if (!it.Begin(d, s)) return;  // nothing to write: an empty broadcast
  // Begin has already set the first offsets, so the body runs once before Next advances them.
  do {
    // Offsets count elements of each typed pointer, not bytes. Slots 0, 1 and 2 are condition, x
    // and y, the order in which Run fills its shape and stride arrays.
    o[d] = condition[s[0]] != 0 ? xs[s[1]] : ys[s[2]];
  } while (it.Next(d, s));
}

}  // namespace where_detail

bool ImplRefWhere::Run(CpuBufferTensor& out, const CpuBufferTensor& condition, const CpuBufferTensor& x,
                       const CpuBufferTensor& y) const {
  using namespace where_detail;
  if (condition.mDataKind != StorageDataKind::U8) return false;
  if (x.mDataKind != out.mDataKind || y.mDataKind != out.mDataKind) return false;
  // The width is not judged here; one that the switch below lacks returns false there, still
  // before any write.
  const uint32_t size = GetDataKindSize(out.mDataKind);
  int32_t rank = condition.mShape.Dim();
  if (x.mShape.Dim() > rank) rank = x.mShape.Dim();
  if (y.mShape.Dim() > rank) rank = y.mShape.Dim();
  // Copies, because padding changes them while the tensors must keep their own shapes.
  TensorShape c = condition.mShape, xs = x.mShape, ys = y.mShape;
  // Leading 1s align the shapes at their last axes: at rank 2, [3] becomes [1, 3].
  if (!PadFront(c, rank, 1) || !PadFront(xs, rank, 1) || !PadFront(ys, rank, 1)) return false;
  TensorShape values, full;
  // With condition [2, 1], x [3] and y [1], the values broadcast to [1, 3] and the full shape is
  // [2, 3], so the output must hold 6 elements.
  if (!BroadcastShapes(values, xs, ys) || !BroadcastShapes(full, c, values) || full.Dim() != rank) return false;
  TensorStrides cStrides, xStrides, yStrides, fullStrides;
  if (!CalcDenseStrides(xStrides, xs) || !CalcDenseStrides(yStrides, ys) || !CalcDenseStrides(cStrides, c) ||
      !CalcDenseStrides(fullStrides, full)) {
    return false;
  }
  // Dense strides were found for it: its count, 0 for an empty broadcast,
  // fits 32 bits.
  const int32_t count = full.Count();
  // The output is written over the broadcast shape: it must hold that many
  // elements, whatever shape it was given.
  if (out.mShape.Count() != count) return false;
  // An empty broadcast writes nothing; its operands are bound to no storage.
  if (count == 0) return true;
  // Storage is required from here on, since at least one element will be read and written.
  if (!out.IsAllocated() || !condition.IsAllocated() || !x.IsAllocated() || !y.IsAllocated()) return false;
  // The order must match the slots that select reads: exchanging x and y here would walk each with
  // the other's strides.
  const TensorShape* const shapes[3] = {&c, &xs, &ys};
  const TensorStrides* const strides[3] = {&cStrides, &xStrides, &yStrides};
  cpu::BroadcastIterator<3> it(rank, full, fullStrides, shapes, strides);
  const uint8_t* cd = condition.Data();
  switch (size) {
    case 1: select<uint8_t>(it, out.Data(), cd, x.Data(), y.Data()); return true;
    case 2: select<uint16_t>(it, out.Data(), cd, x.Data(), y.Data()); return true;
    case 4: select<uint32_t>(it, out.Data(), cd, x.Data(), y.Data()); return true;
    case 8: select<uint64_t>(it, out.Data(), cd, x.Data(), y.Data()); return true;
    default: return false;
  }
}

}  // namespace drav::uref

namespace drav::CpuRefB {

bool KerWhere::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 3 && mpOperator->outputs.size() == 1);
  return true;
}

bool KerWhere::Execute(DnnWorkspace& workspace) {
  const DnnOperator& op = *mpOperator;
  const CpuBufferTensor& condition = workspace.GetRWTensor(op.inputs[0]);
  const CpuBufferTensor& inX = workspace.GetRWTensor(op.inputs[1]);
  const CpuBufferTensor& inY = workspace.GetRWTensor(op.inputs[2]);
  CpuBufferTensor& out = workspace.GetRWTensor(op.outputs[0]);
  // Packing is checked here because Run derives dense strides from the shapes alone and would
  // misplace elements of a padded tensor.
  DRAV_CHECK(condition.IsFullyPacked() && inX.IsFullyPacked() && inY.IsFullyPacked() && out.IsFullyPacked());
  return mImpl.Run(out, condition, inX, inY);
}

}  // namespace drav::CpuRefB
