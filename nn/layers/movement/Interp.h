// Resizes float32 tensors in width and height by nearest-neighbour (1),
// bilinear (2) or bicubic (3) interpolation, to a fixed size, by scale
// factors, or to the width and height of a second input (dynamic_target 1).
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Interp : public Layer {
 public:
  Interp();
  // ids 0 resize_type, 1 height_scale, 2 width_scale (floats), 3
  // output_height, 4 output_width, 5 dynamic_target, 6 align_corners.
  int load_param(const ParamDict& pd) override;
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
  // bottoms[1] gives the output size by its w and h.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                    const RunOptions& opt) const override;

  int resize_type;
  float width_scale;
  float height_scale;
  int output_width;
  int output_height;
  int dynamic_target;
  int align_corners;
};

}  // namespace vorn
