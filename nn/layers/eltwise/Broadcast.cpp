/*
 * Carries out a two-input broadcast. broadcast_elements checks the operands, asks plan_broadcast
 * for the numbered case, creates the output, and has walk_for turn the case number into strides
 * and row lengths for run_case_walk. The checks come first because walk_for and the loops test
 * nothing themselves. Each failure path releases `out`, so no result of an earlier run stays in
 * it. The case numbers must agree with those in BroadcastPlan.cpp.
 */
#include "nn/layers/eltwise/Broadcast.h"

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/eltwise/BroadcastLoops.h"
#include "nn/layers/eltwise/BroadcastPlan.h"

namespace vorn {
namespace {

// One tensor's storage in elements of its pack.
struct TensorView {
  // This pointer counts floats while the steps count elements, so walk_one_channel multiplies
  // offsets by the width.
  float* data = nullptr;
  TensorShape shape;
  size_t channel_step = 0;  // elements
};

TensorView view_of(const Mat& m) {
  TensorView v;
  v.data = static_cast<float*>(m.data);
  v.shape = shape_of(m);
  v.channel_step = m.channel_step;
  return v;
}

// The cast comes before the multiplications so that the product is formed in long and not in int.
long plane(const TensorShape& s) { return static_cast<long>(s.w) * s.h * s.d; }

// A readable operand: float32 elements of 1 or `width` lanes, and storage
// behind any extents it claims.
bool usable_input(const Mat& m, const char* name, int width) {
  if (m.ndims < 1) return true;  // an empty operand is a case of its own
  const bool float32 = m.pack_count >= 1 && m.elem_bytes == 4u * static_cast<size_t>(m.pack_count);
  if (width == 1 && (!float32 || m.pack_count != 1)) {
    diagnostic("BinaryOp broadcasting takes unpacked float32 tensors; %s has %zu-byte elements packed by %d", name,
               m.elem_bytes, m.pack_count);
    return false;
  }
  // An unpacked operand passes here even at width 4 or 8, because some cases read one operand
  // float by float. Whether this case does is known only after planning, and packing_fits decides
  // it then.
  if (!float32 || (m.pack_count != 1 && m.pack_count != width)) {
    diagnostic(
        "BinaryOp broadcasting by %d lanes takes float32 tensors packed by 1 or %d; %s has %zu-byte elements "
        "packed by %d",
        width, width, name, m.elem_bytes, m.pack_count);
    return false;
  }
  // A null pointer is accepted only along with an extent of zero.
  if (m.data == nullptr && !(m.w == 0 || m.h == 0 || m.d == 0 || m.c == 0)) {
    diagnostic("BinaryOp broadcasting: %s has extents but no storage", name);
    return false;
  }
  return true;
}

// Every operand the case reads in elements must hold elements of `width`
// floats; only the one it reads float by float may be unpacked.
bool packing_fits(const BroadcastPlan& plan, const TensorShape& a, const TensorShape& b, int width) {
  const struct {
    const TensorShape& s;
    bool single;
    const char* name;
  } operands[] = {{a, plan.a_single_floats, "a"}, {b, plan.b_single_floats, "b"}};
  for (const auto& o : operands) {
    // With width 8, an unpacked b passes in case 9, which reads its floats singly, but is refused
    // in case 12, where each read would take 8 floats.
    if (o.single || o.s.pack == width) continue;
    diagnostic("BinaryOp broadcasting case %d reads %s in elements of %d floats, but %s is packed by %d",
               plan.case_number, o.name, width, o.name, o.s.pack);
    return false;
  }
  return true;
}

void create_output(Mat& out, const TensorShape& s, const RunOptions& opt) {
  const size_t elem_bytes = 4u * static_cast<size_t>(s.pack);
  switch (s.ndims) {
    case 4: out.create(s.w, s.h, s.d, s.c, elem_bytes, s.pack, opt.tensor_allocator); break;
    case 3: out.create(s.w, s.h, s.c, elem_bytes, s.pack, opt.tensor_allocator); break;
    case 2: out.create(s.w, s.h, elem_bytes, s.pack, opt.tensor_allocator); break;
    // Only one-dimensional shapes come here: handled cases take the shape of a non-empty operand,
    // and unhandled ones without dimensions are not created.
    default: out.create(s.w, elem_bytes, s.pack, opt.tensor_allocator); break;
  }
}

// Each case becomes a kind of row loop, an output walk and the start of each operand per channel.
// The channel count and row lengths come from the operand whose shape the output takes. The
// strides say how the other one is shared: the channel step for data per channel, 0 for data
// common to all channels, a row length or 1 for one row or element per channel.
CaseWalk walk_for(int number, const TensorView& a, const TensorView& b, const TensorView& o) {
  const TensorShape& as = a.shape;
  const TensorShape& bs = b.shape;
  const OperandStart a_channels{a.data, a.channel_step};
  const OperandStart b_channels{b.data, b.channel_step};
  const OperandStart a_shared{a.data, 0};
  const OperandStart b_shared{b.data, 0};
  // Over a's channels in parallel / over b's channels in parallel / serial.
  auto by_a = [&](long rows, long width) { return OutputWalk{o.data, o.channel_step, as.c, rows, width, true}; };
  auto by_b = [&](long rows, long width) { return OutputWalk{o.data, o.channel_step, bs.c, rows, width, true}; };
  // The channel step can be 0 because a serial walk has the single channel 0.
  auto serial = [&](long rows, long width) { return OutputWalk{o.data, 0, 1, rows, width, false}; };
  switch (number) {
    case 1:
    case 16: return {Broadcast::kNone, by_a(1, plane(as)), a_channels, b_channels};
    // One element of b serves a whole row of a. With a of w 5, h 4, d 3 and b of w 4, h 3, each
    // channel has 12 rows of 5 elements and b supplies 12 elements.
    case 2: return {Broadcast::kRowsRight, by_a(as.d * as.h, as.w), a_channels, b_channels};
    // Channel q reads row q of b, and each element of that row serves one w x h slice of a. With
    // b.w = 3, channel 2 starts at element 6.
    case 3: return {Broadcast::kRowsRight, by_a(as.d, long(as.w) * as.h), a_channels, {b.data, size_t(bs.w)}};
    case 4:
    case 18: return {Broadcast::kValueRight, by_a(1, plane(as)), a_channels, b_shared};
    case 5:
    // Stride 1 gives channel q the element q of the vector b.
    case 19: return {Broadcast::kValueRight, by_a(1, plane(as)), a_channels, {b.data, 1}};
    case 7: return {Broadcast::kRowsLeft, by_b(bs.d * bs.h, bs.w), a_channels, b_channels};
    // b has one element per channel, found at the start of each of its channels, hence the channel
    // step and not 1.
    case 8: return {Broadcast::kValueRight, by_a(1, plane(as)), a_channels, b_channels};
    // b is one unpacked plane used by all channels, and each of its floats is spread over the
    // lanes of one element of a. For 6 elements packed by 4 it reads 6 floats, not 24.
    case 9: return {Broadcast::kSplatRight, by_a(1, plane(as)), a_channels, b_shared};
    case 10: return {Broadcast::kValueLeft, by_b(1, plane(bs)), a_channels, b_channels};
    case 11: return {Broadcast::kSplatLeft, by_b(1, plane(bs)), a_shared, b_channels};
    case 12: return {Broadcast::kRowsRight, by_a(as.h, as.w), a_channels, b_channels};
    // b has a single row, which is used again for each row of a; case 15 is its mirror image.
    case 13: return {Broadcast::kColumnsRight, by_a(as.h, as.w), a_channels, b_channels};
    case 14: return {Broadcast::kRowsLeft, by_b(bs.h, bs.w), a_channels, b_channels};
    case 15: return {Broadcast::kColumnsLeft, by_b(bs.h, bs.w), a_channels, b_channels};
    // Channel q takes row q of b, and each element of that row serves one row of a.
    case 17: return {Broadcast::kRowsRight, by_a(as.h, as.w), a_channels, {b.data, size_t(bs.w)}};
    case 21: return {Broadcast::kRowsLeft, by_b(bs.d, long(bs.w) * bs.h), {a.data, size_t(as.w)}, b_channels};
    case 22: return {Broadcast::kRowsLeft, by_b(bs.h, bs.w), {a.data, size_t(as.w)}, b_channels};
    // Both matrices are walked as one run of w x h elements, so the two rows-by-columns extents
    // need no separate loop.
    case 23: return {Broadcast::kNone, serial(1, long(as.w) * as.h), a_shared, b_shared};
    case 24: return {Broadcast::kValueRight, serial(1, long(as.w) * as.h), a_shared, b_shared};
    case 25: return {Broadcast::kRowsRight, serial(as.h, as.w), a_shared, b_shared};
    case 27:
    case 28: return {Broadcast::kValueLeft, by_b(1, plane(bs)), a_shared, b_channels};
    case 29:
    case 30: return {Broadcast::kValueLeft, serial(1, plane(bs)), a_shared, b_shared};
    case 31:
    case 32: return {Broadcast::kValueLeft, by_b(1, plane(bs)), {a.data, 1}, b_channels};
    case 33: return {Broadcast::kRowsLeft, serial(bs.h, bs.w), a_shared, b_shared};
    case 34: return {Broadcast::kValueRight, serial(1, as.w), a_shared, b_shared};
    default:  // 35
      // Numbers 6, 20, 26, 36 and 37 do not fall in here, since broadcast_elements returns before
      // the walk for unhandled cases.
      return {Broadcast::kNone, serial(1, as.w), a_shared, b_shared};
  }
}

}  // namespace

int broadcast_elements(ElementOp op, const Mat& a, const Mat& b, Mat& out, const RunOptions& opt,
                       const ElementKernels& kernels, int width) {
  if (!usable_input(a, "a", width) || !usable_input(b, "b", width)) {
    out.release();
    return kFailed;
  }
  const TensorShape as = shape_of(a), bs = shape_of(b);
  const BroadcastPlan plan = plan_broadcast(as, bs);
  // Relations are checked before packing and creation, so a mismatch of extents is reported as
  // such and costs no allocation.
  if (plan.handled && plan.broken_relation != nullptr) {
    diagnostic("BinaryOp broadcasting case %d needs %s", plan.case_number, plan.broken_relation);
    out.release();
    return kFailed;
  }
  if (plan.handled && !packing_fits(plan, as, bs, width)) {
    out.release();
    return kFailed;
  }
  // Creation comes before the test for an unhandled case. A pair such as a 4-D a with an empty b
  // therefore returns kEmptyTensor when the output comes out empty, and otherwise kFailed after
  // the new output is released.
  if (plan.handled || plan.creates_early) {
    create_output(out, plan.out, opt);
    if (out.is_empty()) return kEmptyTensor;
  }
  if (!plan.handled) {
    diagnostic("BinaryOp broadcasting has no case for a %d-dimensional a with a %d-dimensional b (case %d)", a.ndims,
               b.ndims, plan.case_number);
    out.release();
    return kFailed;
  }
  TensorView av = view_of(a), bv = view_of(b);
  // A single float goes to every lane of one element on this stack.
  float a_value[8], b_value[8];
  // Cases 9 and 11 also read floats singly, but from a whole plane, so replacing their data with
  // copies of the first float would be wrong. In the other cases, at width 8, a value 2.5 becomes
  // one element of eight 2.5s.
  const bool a_scalar = plan.a_single_floats && plan.case_number != 11;
  const bool b_scalar = plan.b_single_floats && plan.case_number != 9;
  if (a_scalar) {
    for (int l = 0; l < width; ++l) a_value[l] = av.data[0];
    av.data = a_value;
  }
  if (b_scalar) {
    for (int l = 0; l < width; ++l) b_value[l] = bv.data[0];
    bv.data = b_value;
  }
  // The views are passed after their data may have been pointed at the stack arrays, which live
  // until the walk below has finished.
  const CaseWalk walk = walk_for(plan.case_number, av, bv, view_of(out));
  run_case_walk(walk, width, kernels.walk[static_cast<int>(op)], opt.thread_count);
  return 0;
}

}  // namespace vorn
