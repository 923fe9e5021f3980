// The fixed reference boxes of a single-shot detector for one feature map
// (input 0, whose w and h alone are read): at every cell, for each size a
// square box, an optional larger square and one box per aspect ratio (and
// its flip), centred on the cell. Box b = (i * W + j) * P + p of cell row i,
// column j takes values 4b..4b+3 (xmin, ymin, xmax, ymax).
//
// Image mode: coordinates divided by the image size (image_width and
// image_height, -233 taking them from input 1), output w 4 * P * W * H by
// h 2, row 1 the variances; P = L + S * (R + 1), plus R * S with flips
// (S, L, R the counts of box_sizes, large_box_sizes, aspect_ratios).
// Map-relative mode (one input, both image sizes -233, no large sizes):
// coordinates relative to the map, one row without variances, P = S + R - 1
// (the first ratio stands for the square box).
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class PriorBox : public Layer {
 public:
  PriorBox();
  ~PriorBox() override;

  // ids 0-2 the arrays, 3-6 box_variance, 7 add_flipped (1), 8 clip_to_unit
  // (0), 9 image_width and 10 image_height (0), 11 step_x and 12 step_y
  // (-233: derived), 13 centre_offset (0), 14 round_up_steps (0), 15
  // pixel_index_centres (0).
  int load_param(const ParamDict& pd) override;

  // 0, or kEmptyTensor when the output cannot be made. kFailed with a
  // message, before any output, for no input or output, no box sizes,
  // large sizes neither absent nor one per size, an image size below 1
  // (the default 0, or -233 without input 1), no aspect ratios in the
  // map-relative mode, or more values than a tensor holds.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  Mat box_sizes;
  Mat large_box_sizes;
  Mat aspect_ratios;
  float box_variance[4];
  int add_flipped;
  int clip_to_unit;
  int image_width;
  int image_height;
  float step_x;
  float step_y;
  float centre_offset;
  bool round_up_steps;
  bool pixel_index_centres;

 private:
  int forward_image(const std::vector<Mat>& bottoms, Mat& top, const RunOptions& opt) const;
  int forward_map_relative(const Mat& map, Mat& top, const RunOptions& opt) const;
};

}  // namespace vorn
