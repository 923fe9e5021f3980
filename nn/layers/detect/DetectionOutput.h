// The last stage of a single-shot box detector: decodes the predicted
// offsets (input 0) against the prior boxes (input 2), takes for every
// class but the background 0 the boxes whose score (input 1) exceeds the
// threshold, suppresses boxes of the same class that overlap a better one,
// merges the classes and keeps the best boxes, one detection row each
// (DetectionRows.h): label (class index), score, xmin, ymin, xmax, ymax in
// the priors' units, unclipped.
//
// Layouts: standard (class_count >= 0): C = class_count, P = w / 4 of input
// 2, whose row 0 holds the priors and row 1 their variances; score of class
// c at prior i is element i * C + c of input 1. Class-major (class_count
// -233): C = h of input 1, P = h of input 2 (rows of 4 corners), score
// element c * P + i, the variances box_variance. Offsets of prior i are
// elements 4i..4i+3 of input 0. Inputs are read as plain float32 arrays.
//
// The barcode engine runs it outside any network: made by name, load_param
// only, forward_multi on views over its own arrays with one thread.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class DetectionOutput : public Layer {
 public:
  DetectionOutput();

  // ids 0 class_count (0), 1 overlap_threshold (0.05), 2 pre_nms_limit
  // (300), 3 post_nms_limit (100), 4 score_threshold (0.5), 5-8
  // box_variance (0.1, 0.1, 0.2, 0.2). kFailed with a message, the layer's
  // values unchanged, for a negative limit or a negative class_count other
  // than -233.
  int load_param(const ParamDict& pd) override;

  // 0; output 0 released to empty when nothing is detected. kFailed with a
  // message, before any value is read, for fewer than three inputs, no
  // output, inputs that are not unpacked float32, fewer than 4 * P offsets
  // or C * P scores, a standard prior input of fewer than 2 rows or
  // class-major priors of fewer than 4 * P values. kEmptyTensor when the
  // box table or the output cannot be made.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  int class_count;
  float overlap_threshold;
  int pre_nms_limit;
  int post_nms_limit;
  float score_threshold;
  float box_variance[4];
};

}  // namespace vorn
