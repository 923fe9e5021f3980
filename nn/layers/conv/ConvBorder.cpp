/*
 * Works out how many cells to add on each side before a convolution. One positive amount makes all
 * four explicit; the same-size rule applies when all four sides hold the same marker, and other
 * input adds nothing.
 */
#include "nn/layers/conv/ConvBorder.h"

namespace vorn {

namespace {

constexpr int kSameSizeEndLast = -233;
constexpr int kSameSizeEndFirst = -234;

bool all_sides(int value, int left, int right, int top, int bottom) {
  return left == value && right == value && top == value && bottom == value;
}

}  // namespace

ConvBorder conv_border(int w, int h, int extent_x, int extent_y, int stride_x, int stride_y, int pad_left,
                       int pad_right, int pad_top, int pad_bottom) {
  ConvBorder border;
  if (pad_left > 0 || pad_right > 0 || pad_top > 0 || pad_bottom > 0) {
    // As given: the padding refuses a negative amount beside a positive one.
    border.left = pad_left;
    border.right = pad_right;
    border.top = pad_top;
    border.bottom = pad_bottom;
    return border;
  }
  const bool end_last = all_sides(kSameSizeEndLast, pad_left, pad_right, pad_top, pad_bottom);
  const bool end_first = all_sides(kSameSizeEndFirst, pad_left, pad_right, pad_top, pad_bottom);
  if (!end_last && !end_first) return border;
  // Pads so that the output is input / stride rounded up: w 8, extent 3 and stride 2 give 2 - 7 %
  // 2 = 1, and (9 - 3) / 2 + 1 = 4. That odd cell goes right under end_last and left otherwise.
  int wpad = extent_x - 1 - (w - 1) % stride_x;
  int hpad = extent_y - 1 - (h - 1) % stride_y;
  if (wpad <= 0 && hpad <= 0) return border;
  if (wpad < 0) wpad = 0;
  if (hpad < 0) hpad = 0;
  if (end_last) {
    border.top = hpad / 2;
    border.bottom = hpad - border.top;
    border.left = wpad / 2;
    border.right = wpad - border.left;
  } else {
    border.bottom = hpad / 2;
    border.top = hpad - border.bottom;
    border.right = wpad / 2;
    border.left = wpad - border.right;
  }
  return border;
}

}  // namespace vorn
