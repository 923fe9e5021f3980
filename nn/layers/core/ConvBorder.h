// The border a convolution-like layer adds around its input before its
// windows slide over it: explicit amounts, same-size padding (-233 on every
// side: the odd cell at the end of each axis, bottom, right and behind;
// -234: at the start, top, left and front), or none; and the padding
// itself, a one-off Padding layer. The plain, depthwise, one-dimensional
// and volumetric convolutions share the rule.
#pragma once

namespace vorn {

class Mat;
class RunOptions;

struct ConvBorder {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
  int front = 0;  // depth, volumes only
  int behind = 0;

  bool none() const { return top == 0 && bottom == 0 && left == 0 && right == 0 && front == 0 && behind == 0; }
};

// The same-size total of one axis: the dilated kernel's `extent` - 1 -
// ((size - 1) mod stride). A stride beyond the extent can make it negative.
int same_size_total(int size, int extent, int stride);

// Two dimensions. `w`, `h`: the input's extents; `extent_x`, `extent_y`: the
// dilated kernel's. A same-size amount that comes out negative on one axis
// counts as 0: the padding copies whole rows and columns and takes no
// removal.
ConvBorder conv_border(int w, int h, int extent_x, int extent_y, int stride_x, int stride_y, int pad_left,
                       int pad_right, int pad_top, int pad_bottom);

// One dimension, along w: both pads as given when either is positive,
// same-size padding when both are -233 or both -234, else none.
ConvBorder conv_border_1d(int w, int extent, int stride, int pad_left, int pad_right);

// Three dimensions, over w, h and d, with the six pads in the order left,
// right, top, bottom, front, behind; same-size padding needs all six equal.
struct VolumeGeometry {
  int w, h, d;
  int extent_x, extent_y, extent_z;
  int stride_x, stride_y, stride_z;
};
ConvBorder conv_border_3d(const VolumeGeometry& g, const int pads[6]);

// `padded` shares `bottom` when the border is none; otherwise it is a new
// tensor from the options' scratch allocator with the border filled with
// `fill` (a 4-D tensor also gets front and behind), empty when the padding
// fails.
void pad_for_convolution(const Mat& bottom, Mat& padded, const ConvBorder& border, float fill, const RunOptions& opt);

}  // namespace vorn
