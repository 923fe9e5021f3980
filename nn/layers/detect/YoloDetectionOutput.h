// The single-scale grid detection head: every input blob is a grid (w W,
// h H) of anchor_count anchors with class_count + 5 channels each (raw x
// offset, y offset, width, height, objectness, then the class scores). At
// every cell and anchor it decodes a box, normalises the class scores by a
// softmax across their channels (in place, in every blob), keeps the boxes
// whose confidence, best class probability times the sigmoid of the
// objectness, reaches the threshold, sorts all blobs' boxes together,
// suppresses boxes that overlap a better one whatever their class, and
// replaces blob 0 by the detection rows (DetectionRows.h): class index + 1,
// confidence, corners as fractions of the grid.
//
// With no detection blob 0 keeps its map, the class channels normalised:
// the layer runs in place, and its in-place output is that blob.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class YoloDetectionOutput : public Layer {
 public:
  YoloDetectionOutput();
  ~YoloDetectionOutput() override;

  // ids 0 class_count (20), 1 anchor_count (5), 2 score_threshold (0.01),
  // 3 overlap_threshold (0.45), 4 anchor_sizes (width, height of every
  // anchor in grid cells).
  int load_param(const ParamDict& pd) override;
  // Makes the softmax across channels (registry row 32) that the forward
  // runs on the class channels; a second call replaces it.
  int create_pipeline(const RunOptions& opt) override;
  int destroy_pipeline(const RunOptions& opt) override;

  // 0. kFailed with a message, before any blob changes, for no blob, no
  // prepared softmax, anchor_count below 1, class_count below 0, fewer than
  // 2 * anchor_count anchor sizes, or a blob that is not a 3-D unpacked
  // float32 map of anchor_count * (class_count + 5) channels (further
  // channels past the last whole anchor are ignored). kEmptyTensor when the
  // output cannot be made (blob 0 then keeps its normalised map), or the
  // softmax's result when it fails.
  int forward_in_place_multi(std::vector<Mat>& blobs, const RunOptions& opt) const override;

  int class_count;
  int anchor_count;
  float score_threshold;
  float overlap_threshold;
  Mat anchor_sizes;
  Layer* class_softmax;
};

}  // namespace vorn
