// Squeeze removes axes of extent 1, ExpandDims inserts them. Both only
// change the shape (the scalars keep their channel-major order) and share
// the input's storage unless channel padding is in the way.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Squeeze : public Layer {
 public:
  Squeeze();
  // ids 0, 1, 2: drop w, h, c when 1 (default 0); id 3: axis positions
  // counted from the outermost (negative from the end), which then rule.
  int load_param(const ParamDict& pd) override;
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int drop_w;
  int drop_h;
  int drop_c;
  Mat axis_list;
};

class ExpandDims : public Layer {
 public:
  ExpandDims();
  // ids 0, 1, 2: insert w, h, c; id 3: positions in the result.
  int load_param(const ParamDict& pd) override;
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int add_w;
  int add_h;
  int add_c;
  Mat axis_list;
};

}  // namespace vorn
