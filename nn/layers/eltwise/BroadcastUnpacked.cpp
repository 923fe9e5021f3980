#include "nn/layers/eltwise/BroadcastUnpacked.h"

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/eltwise/BroadcastLoops.h"
#include "nn/layers/eltwise/ElementOperations.h"

namespace vorn {
namespace {

// One float per element.
struct SingleLane {
  static constexpr size_t width = 1;
  using Value = float;
  static float load(const float* p) { return *p; }
  static void store(float* p, float v) { *p = v; }
  template <class Op>
  static float apply(const Op& op, float a, float b) {
    return op(a, b);
  }
};

TensorView view_of(const Mat& m) {
  TensorView v;
  v.data = static_cast<float*>(m.data);
  v.shape = shape_of(m);
  v.channel_step = m.channel_step;
  return v;
}

long plane(const TensorShape& s) { return static_cast<long>(s.w) * s.h * s.d; }

// A readable operand: float32 scalars one per element, and storage behind
// any extents it claims.
bool usable_input(const Mat& m, const char* name) {
  if (m.ndims < 1) return true;  // an empty operand is a case of its own
  if (m.elem_bytes != 4 || m.pack_count != 1) {
    diagnostic("BinaryOp broadcasting takes unpacked float32 tensors; %s has %zu-byte elements packed by %d", name,
               m.elem_bytes, m.pack_count);
    return false;
  }
  if (m.data == nullptr && !(m.w == 0 || m.h == 0 || m.d == 0 || m.c == 0)) {
    diagnostic("BinaryOp broadcasting: %s has extents but no storage", name);
    return false;
  }
  return true;
}

void create_output(Mat& out, const TensorShape& s, size_t elem_bytes, const RunOptions& opt) {
  switch (s.ndims) {
    case 4: out.create(s.w, s.h, s.d, s.c, elem_bytes, opt.tensor_allocator); break;
    case 3: out.create(s.w, s.h, s.c, elem_bytes, opt.tensor_allocator); break;
    case 2: out.create(s.w, s.h, elem_bytes, opt.tensor_allocator); break;
    default: out.create(s.w, elem_bytes, opt.tensor_allocator); break;
  }
}

// The walk of a handled case over the created output.
struct CaseWalk {
  Broadcast kind;
  OutputWalk out;
  OperandStart a;
  OperandStart b;
};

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
  auto serial = [&](long rows, long width) { return OutputWalk{o.data, 0, 1, rows, width, false}; };
  switch (number) {
    case 1:
    case 16: return {Broadcast::kNone, by_a(1, plane(as)), a_channels, b_channels};
    case 2: return {Broadcast::kRowsRight, by_a(as.d * as.h, as.w), a_channels, b_channels};
    case 3: return {Broadcast::kRowsRight, by_a(as.d, long(as.w) * as.h), a_channels, {b.data, size_t(bs.w)}};
    case 4:
    case 18: return {Broadcast::kValueRight, by_a(1, plane(as)), a_channels, b_shared};
    case 5:
    case 19: return {Broadcast::kValueRight, by_a(1, plane(as)), a_channels, {b.data, 1}};
    case 7: return {Broadcast::kRowsLeft, by_b(bs.d * bs.h, bs.w), a_channels, b_channels};
    case 8: return {Broadcast::kValueRight, by_a(1, plane(as)), a_channels, b_channels};
    case 9: return {Broadcast::kNone, by_a(1, plane(as)), a_channels, b_shared};
    case 10: return {Broadcast::kValueLeft, by_b(1, plane(bs)), a_channels, b_channels};
    case 11: return {Broadcast::kNone, by_b(1, plane(bs)), a_shared, b_channels};
    case 12: return {Broadcast::kRowsRight, by_a(as.h, as.w), a_channels, b_channels};
    case 13: return {Broadcast::kColumnsRight, by_a(as.h, as.w), a_channels, b_channels};
    case 14: return {Broadcast::kRowsLeft, by_b(bs.h, bs.w), a_channels, b_channels};
    case 15: return {Broadcast::kColumnsLeft, by_b(bs.h, bs.w), a_channels, b_channels};
    case 17: return {Broadcast::kRowsRight, by_a(as.h, as.w), a_channels, {b.data, size_t(bs.w)}};
    case 21: return {Broadcast::kRowsLeft, by_b(bs.d, long(bs.w) * bs.h), {a.data, size_t(as.w)}, b_channels};
    case 22: return {Broadcast::kRowsLeft, by_b(bs.h, bs.w), {a.data, size_t(as.w)}, b_channels};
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
      return {Broadcast::kNone, serial(1, as.w), a_shared, b_shared};
  }
}

}  // namespace

template <class Op>
int broadcast_unpacked(const Mat& a, const Mat& b, Mat& out, const RunOptions& opt) {
  if (!usable_input(a, "a") || !usable_input(b, "b")) {
    out.release();
    return kFailed;
  }
  const BroadcastPlan plan = plan_broadcast(shape_of(a), shape_of(b));
  if (plan.handled && plan.broken_relation != nullptr) {
    diagnostic("BinaryOp broadcasting case %d needs %s", plan.case_number, plan.broken_relation);
    out.release();
    return kFailed;
  }
  if (plan.handled || plan.creates_early) {
    create_output(out, plan.out, a.elem_bytes, opt);
    if (out.is_empty()) return kEmptyTensor;
  }
  if (!plan.handled) {
    diagnostic("BinaryOp broadcasting has no case for a %d-dimensional a with a %d-dimensional b (case %d)", a.ndims,
               b.ndims, plan.case_number);
    out.release();
    return kFailed;
  }
  const CaseWalk walk = walk_for(plan.case_number, view_of(a), view_of(b), view_of(out));
  BroadcastLoops<SingleLane, Op>::run(walk.kind, walk.out, walk.a, walk.b, opt.thread_count);
  return 0;
}

template int broadcast_unpacked<ElementAdd>(const Mat&, const Mat&, Mat&, const RunOptions&);
template int broadcast_unpacked<ElementSub>(const Mat&, const Mat&, Mat&, const RunOptions&);
template int broadcast_unpacked<ElementMul>(const Mat&, const Mat&, Mat&, const RunOptions&);
template int broadcast_unpacked<ElementDiv>(const Mat&, const Mat&, Mat&, const RunOptions&);
template int broadcast_unpacked<ElementMax>(const Mat&, const Mat&, Mat&, const RunOptions&);
template int broadcast_unpacked<ElementMin>(const Mat&, const Mat&, Mat&, const RunOptions&);
template int broadcast_unpacked<ElementPow>(const Mat&, const Mat&, Mat&, const RunOptions&);

}  // namespace vorn
