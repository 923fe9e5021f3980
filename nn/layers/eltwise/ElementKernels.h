// The element-wise loops of BinaryOp and Eltwise, one table per instruction-
// set level and element width. A walk combines one channel of the output with
// its two operands in one of a few broadcasting patterns; the parallel loop
// over channels, and which pointers each channel gets, is the caller's
// (BroadcastLoops.h).
//
// Plain declarations only: the loops are compiled once per level
// (ElementKernels.cpp for SSE2, *.avx.cpp and *.avx2.cpp with their flags)
// and reached through these tables.
#pragma once

namespace vorn {

// The element operations, a the left operand; the order of BinaryOp's codes
// 0 to 6.
enum class ElementOp { kAdd, kSub, kMul, kDiv, kMax, kMin, kPow };
constexpr int kElementOpCount = 7;

// How a walk pairs an output element with its operands. Elements are
// `width` floats; `rows` x `row_length` of them make the channel.
// - kNone: element i of each operand;
// - kValueRight / kValueLeft: one element of b (a) for all;
// - kRowsRight / kRowsLeft: element r of b (a) for every element of row r;
// - kColumnsRight / kColumnsLeft: element k of b (a) for column k of every row;
// - kSplatRight / kSplatLeft: float i of b (a), repeated in every lane, for
//   element i (an unpacked plane against a packed operand).
enum class Broadcast {
  kNone,
  kValueRight,
  kValueLeft,
  kRowsRight,
  kRowsLeft,
  kColumnsRight,
  kColumnsLeft,
  kSplatRight,
  kSplatLeft,
};

using ChannelWalk = void (*)(Broadcast kind, float* out, const float* a, const float* b, long rows, long row_length);
// out = x0 * k0 + x1 * k1, over `elements` elements of the table's width.
using WeightedFirst = void (*)(float* out, const float* x0, const float* x1, long elements, float k0, float k1);
// out = out + x * k.
using WeightedUpdate = void (*)(float* out, const float* x, long elements, float k);

struct ElementKernels {
  ChannelWalk walk[kElementOpCount];
  WeightedFirst weighted_first;
  WeightedUpdate weighted_update;
};

// Functions rather than shared tables: a level file defines no data others
// could bind to. Null for a width the level does not build.
namespace level_sse2 {
// Widths 1 (the scalar loops every class shares) and 4.
const ElementKernels* element_kernels(int width);
}  // namespace level_sse2

namespace level_avx {
// Widths 4 (128-bit VEX forms) and 8, no fused step and no 256-bit integer
// instruction; the AVX2 forms use these too.
const ElementKernels* element_kernels(int width);
}  // namespace level_avx

namespace level_avx2 {
// Width 8, and only what differs from the AVX table: the power (256-bit
// integer steps in the vector math) and the fused weighted sums. The other
// entries are null.
const ElementKernels* element_kernels(int width);
}  // namespace level_avx2

}  // namespace vorn
