// What a windowed pooling kernel needs to know of the bordered input and of
// its windows, as plain data shared by the generic kernels and the packed
// ones of every level (PoolLanes.h). Positions count elements: one float in
// an unpacked channel, `pack` floats in a packed one.
#pragma once

namespace vorn {

struct PoolWindow {
  int padded_w;
  int out_w;
  int out_h;
  int kernel_w;
  int kernel_h;
  int stride_w;
  int stride_h;
  // Entry r * kernel_w + k is r * padded_w + k: the taps in row order.
  const int* tap_offsets;
  int tap_count;
  // The excluding average keeps rows first_row <= y < row_end and columns
  // first_col <= x < col_end of the bordered input: the explicit pads and
  // the full mode's extra tail are left out, a same-size border is not.
  int first_row;
  int row_end;
  int first_col;
  int col_end;
};

}  // namespace vorn
