// The region-proposal layer of a two-stage detector: decodes every anchor
// of every grid cell (anchor q at cell m: score channel A + q of input 0,
// delta channels 4q..4q+3 of input 1, element m = row * w + column) into a
// box in image pixels, clips it to the image (input 2: height, width,
// scale), drops boxes with a side (x2 - x1 + 1) below min_box_size times
// the scale, sorts the rest by score, keeps the best pre_nms_limit,
// suppresses boxes that overlap a better one by an intersection over union
// above overlap_threshold and outputs the best post_nms_limit: output 0
// (w 4, h 1, c n) the corners x1, y1, x2, y2 of box k in channel k, output 1
// (when asked for) the scores as (1, 1, n). Outputs come from the default
// heap, not the options' allocator.
//
// The A anchors are fixed: ratios 0.5, 1, 2 (outer) by scales 8, 16, 32,
// shaped around a square of anchor_base_size (anchor_table, rebuilt by
// load_param). Sizes count x2 - x1 + 1 in the filter but x2 - x1 in the
// overlap areas; both are part of the results.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Proposal : public Layer {
 public:
  Proposal();
  ~Proposal() override;

  // ids 0 anchor_stride (16), 1 anchor_base_size (16), 2 pre_nms_limit
  // (6000; 0 or less keeps all), 3 post_nms_limit (300; below 0 counts as
  // 0), 4 overlap_threshold (0.7), 5 min_box_size (16). Rebuilds
  // anchor_table; 0.
  int load_param(const ParamDict& pd) override;

  // 0, also when no box survives: then the outputs are released to empty.
  // kFailed with a message, before any value is read, for fewer than three
  // inputs or no output, an input that is not unpacked float32, a score map
  // other than 2 * A channels, a delta map other than 4 * A channels of the
  // score map's w and h, or image information of fewer than three values.
  // kEmptyTensor when a tensor cannot be made.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  int anchor_stride;
  int anchor_base_size;
  int pre_nms_limit;
  int post_nms_limit;
  float overlap_threshold;
  int min_box_size;

  // Fixed at construction: height / width ratios and size multipliers.
  Mat anchor_ratios;
  Mat anchor_scales;
  // w 4 by h ratios x scales: one anchor (x1, y1, x2, y2) per row, for the
  // cell at the origin; row r * scales + s.
  Mat anchor_table;
};

}  // namespace vorn
