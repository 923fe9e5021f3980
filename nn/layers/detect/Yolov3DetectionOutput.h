// The multi-scale grid detection head: one input map per scale (w W, h H,
// anchor_count anchors of class_count + 5 channels: raw x offset, y offset,
// width, height, objectness, then the raw class scores). For every map,
// cell and anchor it finds the best class c, keeps the cell when its
// confidence 1 / (1 + exp(-s) + exp(-s - c)) (s the objectness) reaches the
// threshold and decodes its box against the anchor's size in image pixels;
// it merges all maps, sorts, suppresses boxes that overlap a better one
// whatever their class, and writes the detection rows (DetectionRows.h):
// class index + 1, confidence, corners as fractions of the image. Inputs
// are only read.
//
// The confidence is not sigmoid(s) * sigmoid(c): with s = c = 0 it is 1/3,
// not 1/4. The models' thresholds were set against this form, so it stays.
#pragma once

#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

// One candidate: its confidence, corners, area (from the decoded width and
// height) and class index.
struct ScoredBox {
  float score;
  float xmin;
  float ymin;
  float xmax;
  float ymax;
  float area;
  int label;
};

// Sorts entries left..right by descending score (sort_by_descending_score,
// BoxSelection.h).
void sort_scored_boxes(std::vector<ScoredBox>& boxes, int left, int right);
// The indexes of the boxes no better kept box overlaps too much, by
// intersection > union * threshold with the records' own areas
// (suppress_by_scaled_union, BoxSelection.h).
void suppress_overlapping_scored_boxes(const std::vector<ScoredBox>& boxes, std::vector<int>& kept, float threshold);

class Yolov3DetectionOutput : public Layer {
 public:
  Yolov3DetectionOutput();
  ~Yolov3DetectionOutput() override;

  // ids 0 class_count (20), 1 anchor_count (5), 2 score_threshold (0.01),
  // 3 overlap_threshold (0.45), 4 anchor_sizes (width, height pairs in
  // image pixels), 5 anchor_indexes (input b's anchors: entries
  // b * anchor_count ..), 6 grid_strides (input b's image pixels per cell).
  int load_param(const ParamDict& pd) override;

  // 0; output 0 released to empty when nothing is detected. kFailed with a
  // message, before any value is read, for no input or output,
  // anchor_count below 1, class_count below 0, fewer grid strides than
  // inputs or a stride that gives no network size, fewer than anchor_count
  // anchor indexes per input, an index outside the anchor sizes, or an
  // input that is not a 3-D unpacked float32 map of anchor_count *
  // (class_count + 5) channels (channels past the last whole anchor are
  // ignored). kEmptyTensor when the output cannot be made.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  int class_count;
  int anchor_count;
  float score_threshold;
  float overlap_threshold;
  Mat anchor_sizes;
  Mat anchor_indexes;
  Mat grid_strides;

 protected:
  int detect(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt, CpuLevel level) const;
};

// The forms compute the same rows. SSE2 as the generic class; AVX with the
// confidence grouped as 1 / (1 + exp(-s) * (1 + exp(-c))), which may differ
// in the last bit; AVX2 grouped as well, its class search gathering eight
// channels at a time (the same class as a scan).
template <CpuLevel L>
class LayerForm<Yolov3DetectionOutput, L> : virtual public Yolov3DetectionOutput {
 public:
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;
};

}  // namespace vorn
