// Layers that move elements between channels and positions: ShuffleChannel
// interleaves channel groups, Reorg turns s x s blocks of positions into
// channels (space to depth), PixelShuffle does the reverse. Each reads its
// input as (w, h, c) and gives a three-dimensional output. A group, stride
// or factor below 1 fails load_param with kFailed.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class ShuffleChannel : public Layer {
 public:
  ShuffleChannel();
  // id 0: group (default 1), id 1: reverse (default 0).
  int load_param(const ParamDict& pd) override;
  // kEmptyTensor when the channels do not split into the groups.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int group;
  int reverse;
};

class Reorg : public Layer {
 public:
  Reorg();
  // id 0: stride (default 1), id 1: mode (0 channel-major, else block-major).
  int load_param(const ParamDict& pd) override;
  // Float32 tensors; rows and columns past the last whole block are dropped.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int stride;
  int mode;
};

class PixelShuffle : public Layer {
 public:
  PixelShuffle();
  // id 0: upscale_factor (default 1), id 1: mode as for Reorg.
  int load_param(const ParamDict& pd) override;
  // Float32 tensors; channels past the last whole group are not used.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int upscale_factor;
  int mode;
};

}  // namespace vorn
