/*
 * Both layers work in two steps: they settle which of w, h and c are meant, then express the
 * change as one reshape of the input. A non-empty axis_list decides alone; otherwise the three
 * flags do. List positions are translated per dimension count, because the same position names a
 * different extent in each. The output starts out as the input itself, so a request that changes
 * nothing passes it through.
 */
#include "nn/layers/movement/Squeeze.h"

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// A list without data or with a total size of zero counts as not given, which leaves the decision
// to the flags.
bool list_given(const Mat& list) { return list.data != nullptr && list.channel_step * list.c != 0; }

const int* list_values(const Mat& list) { return static_cast<const int*>(list.data); }

}  // namespace

Squeeze::Squeeze() : drop_w(0), drop_h(0), drop_c(0) { single_io = true; }

int Squeeze::load_param(const ParamDict& pd) {
  drop_w = pd.get_int(0, 0);
  drop_h = pd.get_int(1, 0);
  drop_c = pd.get_int(2, 0);
  axis_list = pd.get_array(3, Mat());
  return 0;
}

int Squeeze::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  const int dims = bottom.ndims;
  bool w = false, h = false, c = false;
  if (list_given(axis_list)) {
    const int* values = list_values(axis_list);
    for (int i = 0; i < axis_list.w; ++i) {
      int a = values[i];
      // With 3 dimensions -1 becomes 2, the width. Positions that match no axis are passed over,
      // an axis whose extent is not 1 is kept, and naming an axis twice does no harm.
      if (a < 0) a += dims;
      if (dims == 1 && a == 0) w = w || bottom.w == 1;
      if (dims == 2 && a == 0) h = h || bottom.h == 1;
      if (dims == 2 && a == 1) w = w || bottom.w == 1;
      if (dims == 3 && a == 0) c = c || bottom.c == 1;
      if (dims == 3 && a == 1) h = h || bottom.h == 1;
      if (dims == 3 && a == 2) w = w || bottom.w == 1;
    }
  } else {
    w = drop_w != 0 && bottom.w == 1;
    h = drop_h != 0 && bottom.h == 1;
    c = drop_c != 0 && bottom.c == 1;
  }
  top = bottom;
  if (dims >= 1 && dims <= 3 && (w || h || c)) {
    // The kept extents, outermost first.
    int kept[3];
    int count = 0;
    // A flag matters only if the input has that axis, so c set on a 2-D input still keeps h and w.
    // At least one flag is set here, so at most two extents are kept from three dimensions.
    if (dims == 3 && !c) kept[count++] = bottom.c;
    if (dims >= 2 && !h) kept[count++] = bottom.h;
    if (!w) kept[count++] = bottom.w;
    // Dropping every axis still leaves a 1-D tensor holding the one scalar.
    if (count == 0) top = bottom.reshape(1, opt.tensor_allocator);
    if (count == 1) top = bottom.reshape(kept[0], opt.tensor_allocator);
    // reshape takes the width first while kept starts at the outermost, hence the swap: w 5, h 1,
    // c 7 without h keeps 7 and 5 and becomes w 5, h 7.
    if (count == 2) top = bottom.reshape(kept[1], kept[0], opt.tensor_allocator);
  }
  return top.is_empty() ? kEmptyTensor : 0;
}

ExpandDims::ExpandDims() : add_w(0), add_h(0), add_c(0) { single_io = true; }

int ExpandDims::load_param(const ParamDict& pd) {
  add_w = pd.get_int(0, 0);
  add_h = pd.get_int(1, 0);
  add_c = pd.get_int(2, 0);
  axis_list = pd.get_array(3, Mat());
  return 0;
}

int ExpandDims::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  const int dims = bottom.ndims;
  bool w = false, h = false, c = false;
  if (list_given(axis_list)) {
    const int* values = list_values(axis_list);
    for (int i = 0; i < axis_list.w; ++i) {
      int a = values[i];
      // Positions refer to a result with one axis more than the input, so for a 2-D input -1
      // becomes 2, the width.
      if (a < 0) a += dims + 1;
      if (dims == 1 && a == 0) h = true;
      if (dims == 1 && a == 1) w = true;
      if (dims == 2 && a == 0) c = true;
      if (dims == 2 && a == 1) h = true;
      if (dims == 2 && a == 2) w = true;
    }
  } else {
    w = add_w != 0;
    h = add_h != 0;
    c = add_c != 0;
  }
  top = bottom;
  if (dims == 1) {
    // Two axes can be added at once here: width 5 with w and h becomes w 1, h 5, c 1. Asking for c
    // alone changes nothing.
    if (w && h) top = bottom.reshape(1, bottom.w, 1, opt.tensor_allocator);
    else if (w) top = bottom.reshape(1, bottom.w, opt.tensor_allocator);
    else if (h) top = bottom.reshape(bottom.w, 1, opt.tensor_allocator);
  } else if (dims == 2) {
    // Only one axis is added to a 2-D input; w goes before h, and h before c.
    if (w) top = bottom.reshape(1, bottom.w, bottom.h, opt.tensor_allocator);
    else if (h) top = bottom.reshape(bottom.w, 1, bottom.h, opt.tensor_allocator);
    else if (c) top = bottom.reshape(bottom.w, bottom.h, 1, opt.tensor_allocator);
  }
  return top.is_empty() ? kEmptyTensor : 0;
}

VORN_DEFINE_LAYER_CLASSES(Squeeze, generic);
VORN_DEFINE_LAYER_CLASSES(ExpandDims, generic);

}  // namespace vorn
