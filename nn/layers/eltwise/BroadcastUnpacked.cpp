/*
 * Maps an operation given as a type to the enum value that indexes the loop tables, then passes
 * both operands to broadcast_elements with the single-float loops.
 */
#include "nn/layers/eltwise/BroadcastUnpacked.h"

#include "nn/layers/eltwise/Broadcast.h"
#include "nn/layers/eltwise/ElementKernels.h"
#include "nn/layers/eltwise/ElementOperations.h"

namespace vorn {
namespace {

// The primary template answers kAdd for every type without a specialization, ElementAdd among
// them, so a new operation needs its own entry here or it would add.
template <class Op>
constexpr ElementOp kOperationOf = ElementOp::kAdd;
template <>
constexpr ElementOp kOperationOf<ElementSub> = ElementOp::kSub;
template <>
constexpr ElementOp kOperationOf<ElementMul> = ElementOp::kMul;
template <>
constexpr ElementOp kOperationOf<ElementDiv> = ElementOp::kDiv;
template <>
constexpr ElementOp kOperationOf<ElementMax> = ElementOp::kMax;
template <>
constexpr ElementOp kOperationOf<ElementMin> = ElementOp::kMin;
template <>
constexpr ElementOp kOperationOf<ElementPow> = ElementOp::kPow;

}  // namespace

template <class Op>
int broadcast_unpacked(const Mat& a, const Mat& b, Mat& out, const RunOptions& opt) {
  // The SSE2 table builds width 1, so the pointer is not null here.
  return broadcast_elements(kOperationOf<Op>, a, b, out, opt, *level_sse2::element_kernels(1), 1);
}

// The header only declares the template, so an operation without a line here fails at link time.
template int broadcast_unpacked<ElementAdd>(const Mat&, const Mat&, Mat&, const RunOptions&);
template int broadcast_unpacked<ElementSub>(const Mat&, const Mat&, Mat&, const RunOptions&);
template int broadcast_unpacked<ElementMul>(const Mat&, const Mat&, Mat&, const RunOptions&);
template int broadcast_unpacked<ElementDiv>(const Mat&, const Mat&, Mat&, const RunOptions&);
template int broadcast_unpacked<ElementMax>(const Mat&, const Mat&, Mat&, const RunOptions&);
template int broadcast_unpacked<ElementMin>(const Mat&, const Mat&, Mat&, const RunOptions&);
template int broadcast_unpacked<ElementPow>(const Mat&, const Mat&, Mat&, const RunOptions&);

}  // namespace vorn
