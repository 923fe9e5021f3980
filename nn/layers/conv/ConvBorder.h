// The border a convolution adds around its input: explicit amounts, or
// same-size padding (-233 on every side: the odd cell at the bottom and the
// right; -234: at the top and the left), or none.
#pragma once

namespace vorn {

struct ConvBorder {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
};

// `w`, `h`: the input's extents; `extent_x`, `extent_y`: the dilated kernel's.
// A same-size amount that comes out negative on one axis (a stride beyond
// the kernel extent) counts as 0: the padding copies whole rows and columns
// and takes no removal.
ConvBorder conv_border(int w, int h, int extent_x, int extent_y, int stride_x, int stride_y, int pad_left,
                       int pad_right, int pad_top, int pad_bottom);

}  // namespace vorn
