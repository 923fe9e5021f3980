// Which broadcasting case two tensors fall in, the output shape it takes,
// and whether the extents the case indexes with agree. Extents count
// elements (of `pack` floats); a one-element operand is a single float, and
// a single-channel plane is read float by float, only when it is unpacked.
// Pure shape logic: the loops are BroadcastLoops.h.
#pragma once

namespace vorn {

class Mat;

struct TensorShape {
  int ndims = 0;
  int w = 1;
  int h = 1;
  int d = 1;
  int c = 1;
  int pack = 1;
};

TensorShape shape_of(const Mat& m);

struct BroadcastPlan {
  // 1..37 in the order the shapes are tested; 6, 20, 26, 36 and 37 are the
  // pairs that have no loop.
  int case_number = 37;
  bool handled = false;
  // The output is made in a's shape before b is looked at (a four-
  // dimensional, or two- or three-dimensional with b of fewer than three
  // dimensions), so a failed allocation shows before an unhandled b.
  bool creates_early = false;
  // ndims 0: no output. The output takes its element size and pack from
  // the input whose shape it takes.
  TensorShape out;
  bool out_like_b = false;
  // The operand the case reads as single floats (a one-element scalar, or
  // the unpacked plane of cases 9 and 11), which needs no packing.
  bool a_single_floats = false;
  bool b_single_floats = false;
  // Null when the extents the case reads by agree; else the relation that
  // fails, as text for the message.
  const char* broken_relation = nullptr;
};

BroadcastPlan plan_broadcast(const TensorShape& a, const TensorShape& b);

}  // namespace vorn
