/*
 * Decides from two shapes alone which numbered case combines them, and reads no tensor data.
 * plan_broadcast branches on the dimensions of a, and a function per count then branches on those
 * of b. The plan carries the output shape, any extent relation that fails and which operand is
 * read float by float. broadcast_elements acts on these fields and its walk_for on the number, so
 * a new or changed case needs both files altered together.
 */
#include "nn/layers/eltwise/BroadcastPlan.h"

#include "nn/layers/core/Mat.h"

namespace vorn {

// Axes a tensor does not have become 1, so later products and comparisons need no special cases: a
// 5 x 3 matrix gives w 5, h 3, d 1, c 1. Dimension counts outside 1 to 4 become 0, the empty
// operand.
TensorShape shape_of(const Mat& m) {
  TensorShape s;
  s.ndims = m.ndims;
  if (m.ndims < 1 || m.ndims > 4) {
    s.ndims = 0;
    return s;
  }
  s.w = m.w;
  s.h = m.ndims >= 2 ? m.h : 1;
  s.d = m.ndims == 4 ? m.d : 1;
  s.c = m.ndims >= 3 ? m.c : 1;
  s.pack = m.pack_count;
  return s;
}

namespace {

// The pack matters: a vector with w 1 packed by 4 holds four floats, so it goes to the vector
// cases instead.
bool single_float(const TensorShape& s) { return s.ndims == 1 && s.w == 1 && s.pack == 1; }

// Packs are not compared here; packing_fits does that once the case is known.
bool same_extents(const TensorShape& a, const TensorShape& b) {
  return a.w == b.w && a.h == b.h && a.d == b.d && a.c == b.c;
}

// A handled case: its output shape and, unless `holds`, the relation text.
BroadcastPlan handled_case(int number, const TensorShape& out, bool holds, const char* relation) {
  BroadcastPlan plan;
  plan.case_number = number;
  plan.handled = true;
  plan.out = out;
  // A case can be handled and still broken: the shape pair has a rule, but the extents violate it.
  // The text ends up in the failure message.
  if (!holds) plan.broken_relation = relation;
  return plan;
}

// A case whose output takes b's shape.
BroadcastPlan like_b(BroadcastPlan plan) {
  plan.out_like_b = true;
  return plan;
}

// A case that reads a's (b's) floats one by one.
BroadcastPlan a_single(BroadcastPlan plan) {
  plan.a_single_floats = true;
  return plan;
}

BroadcastPlan b_single(BroadcastPlan plan) {
  plan.b_single_floats = true;
  return plan;
}

BroadcastPlan unhandled_case(int number, const TensorShape& out) {
  BroadcastPlan plan;
  plan.case_number = number;
  plan.out = out;
  // With a known output shape the caller creates the output before it reports the failure; without
  // dimensions there is nothing to create.
  plan.creates_early = out.ndims != 0;
  return plan;
}

BroadcastPlan four_dimensional_a(const TensorShape& a, const TensorShape& b) {
  BroadcastPlan plan;
  switch (b.ndims) {
    case 4: plan = handled_case(1, a, same_extents(a, b), "b's extents equal a's"); break;
    case 3: plan = handled_case(2, a, b.w == a.h && b.h == a.d && b.c == a.c, "b.w = a.h, b.h = a.d, b.c = a.c"); break;
    case 2: plan = handled_case(3, a, b.h == a.c && b.w == a.d, "b.h = a.c, b.w = a.d"); break;
    case 1:
      plan = single_float(b) ? b_single(handled_case(4, a, true, "")) : handled_case(5, a, b.w == a.c, "b.w = a.c");
      break;
    default: return unhandled_case(6, a);
  }
  plan.creates_early = true;
  return plan;
}

// The order of the tests decides, as several can match. Two operands that are both 1 x 1 with
// equal channels take case 8, and equal shapes with one unpacked channel take case 9 before the
// plain case 16 is reached.
BroadcastPlan three_dimensional_pair(const TensorShape& a, const TensorShape& b) {
  const bool same_c = b.c == a.c;
  if (b.w == 1 && b.h == 1 && same_c) return handled_case(8, a, true, "");
  // b must be unpacked here, because one packed channel holds several real channels and not one
  // shared plane.
  if (b.w == a.w && b.h == a.h && b.c == 1 && b.pack == 1) return b_single(handled_case(9, a, true, ""));
  if (a.w == 1 && a.h == 1 && same_c) return like_b(handled_case(10, b, true, ""));
  if (b.w == a.w && b.h == a.h && a.c == 1 && a.pack == 1) return a_single(like_b(handled_case(11, b, true, "")));
  const char* equal = "b's extents equal a's";
  if (a.w != 1 && b.w == 1) {
    // For a of 5 x 3 x 2, a b of 1 x 3 x 2 gives one element per row.
    if (b.h == a.h && same_c) return handled_case(12, a, true, "");
    // The widths already differ here, so same_extents is false and the plan carries the relation
    // text as its failure. The same holds in the branch for a.w equal to 1.
    return handled_case(16, a, same_extents(a, b), equal);
  }
  // b has one row of a's width, used for every row: 5 x 1 x 2 against 5 x 3 x 2.
  if (b.w == a.w && a.h != 1 && b.h == 1 && same_c) return handled_case(13, a, true, "");
  if (a.w == 1 && b.w != 1) {
    if (b.h == a.h && same_c) return like_b(handled_case(14, b, true, ""));
    return handled_case(16, a, same_extents(a, b), equal);
  }
  if (b.w == a.w && b.h != 1 && a.h == 1 && same_c) return like_b(handled_case(15, b, true, ""));
  return handled_case(16, a, same_extents(a, b), equal);
}

BroadcastPlan three_dimensional_a(const TensorShape& a, const TensorShape& b) {
  if (b.ndims == 4)
    return like_b(handled_case(7, b, a.w == b.h && a.h == b.d && a.c == b.c, "a.w = b.h, a.h = b.d, a.c = b.c"));
  if (b.ndims == 3) return three_dimensional_pair(a, b);
  BroadcastPlan plan;
  if (b.ndims == 2) {
    // b lies across channels and rows: an a with w 5, h 4, c 3 needs a b with w 4, h 3, one
    // element for each row of each channel.
    plan = handled_case(17, a, b.h == a.c && b.w == a.h, "b.h = a.c, b.w = a.h");
  } else if (b.ndims == 1) {
    plan = single_float(b) ? b_single(handled_case(18, a, true, "")) : handled_case(19, a, b.w == a.c, "b.w = a.c");
  } else {
    return unhandled_case(20, a);
  }
  plan.creates_early = true;
  return plan;
}

BroadcastPlan two_dimensional_a(const TensorShape& a, const TensorShape& b) {
  if (b.ndims == 4) return like_b(handled_case(21, b, a.h == b.c && a.w == b.d, "a.h = b.c, a.w = b.d"));
  if (b.ndims == 3) return like_b(handled_case(22, b, a.h == b.c && a.w == b.h, "a.h = b.c, a.w = b.h"));
  BroadcastPlan plan;
  if (b.ndims == 2) {
    plan = handled_case(23, a, a.w == b.w && a.h == b.h, "b's extents equal a's");
  } else if (b.ndims == 1) {
    // The vector gives one element per row, not per column: a 5 x 3 matrix takes a b of 3
    // elements. The single float is tested first, since it fits any height.
    plan = single_float(b) ? b_single(handled_case(24, a, true, "")) : handled_case(25, a, b.w == a.h, "b.w = a.h");
  } else {
    return unhandled_case(26, a);
  }
  plan.creates_early = true;
  return plan;
}

BroadcastPlan one_dimensional_a(const TensorShape& a, const TensorShape& b) {
  // An empty b leaves no output shape, unlike in the functions for more dimensions, which pass a's
  // shape on.
  if (b.ndims < 1 || b.ndims > 4) return unhandled_case(36, TensorShape{});
  // The subtraction gives case 27 for a 4-D b, 28 for 3-D, 29 for 2-D and 30 for a vector. Two
  // single floats therefore take case 30 and not 34.
  if (single_float(a)) return a_single(like_b(handled_case(31 - b.ndims, b, true, "")));
  switch (b.ndims) {
    case 4: return like_b(handled_case(31, b, a.w == b.c, "a.w = b.c"));
    case 3: return like_b(handled_case(32, b, a.w == b.c, "a.w = b.c"));
    case 2: return like_b(handled_case(33, b, a.w == b.h, "a.w = b.h"));
    default:
      // a is a real vector here, as single floats have returned above, so the output keeps a's
      // length.
      return single_float(b) ? b_single(handled_case(34, a, true, "")) : handled_case(35, a, b.w == a.w, "b.w = a.w");
  }
}

}  // namespace

BroadcastPlan plan_broadcast(const TensorShape& a, const TensorShape& b) {
  switch (a.ndims) {
    case 4: return four_dimensional_a(a, b);
    case 3: return three_dimensional_a(a, b);
    case 2: return two_dimensional_a(a, b);
    case 1: return one_dimensional_a(a, b);
    // An empty a is unhandled whatever b is, and no output shape is given.
    default: return unhandled_case(37, TensorShape{});
  }
}

}  // namespace vorn
