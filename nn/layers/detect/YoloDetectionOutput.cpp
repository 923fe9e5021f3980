/*
 * Turns the raw maps of a grid detection head into detection rows, working in its input blobs.
 * create_pipeline must have made the softmax layer before a run. Once all blobs pass their checks,
 * each anchor's class scores are normalised in place and its boxes decoded into a list of its own,
 * so anchors can run in parallel. The lists of all anchors and blobs are then joined, sorted by
 * score and suppressed together, and the surviving boxes replace blob 0.
 */
#include "nn/layers/detect/YoloDetectionOutput.h"

#include <cmath>
#include <vector>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/detect/DetectionRows.h"
#include "nn/layers/detect/LabeledBoxes.h"

namespace vorn {

namespace {

// Channels of one anchor besides its class scores: x, y, w, h, objectness.
constexpr int kGridBoxChannels = 5;

// 1 / (1 + exp(-v)) in double, rounded to float32.
float grid_head_sigmoid(float v) { return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(v)))); }

// One anchor's candidates, in the order of its cells.
struct GridAnchorCandidates {
  // Entry n of boxes belongs to entry n of confidences; both are pushed together.
  std::vector<LabeledBox> boxes;
  std::vector<float> confidences;
  // The worker cannot return from the forward call itself, so it leaves the softmax's code here
  // for the check after the parallel run.
  int softmax_result = 0;
};

}  // namespace

YoloDetectionOutput::YoloDetectionOutput()
    : class_count(20), anchor_count(5), score_threshold(0.01f), overlap_threshold(0.45f), class_softmax(nullptr) {
  single_io = false;
  can_run_in_place = true;
}

YoloDetectionOutput::~YoloDetectionOutput() {
  anchor_sizes.release();
  // A layer never prepared again after its last create_pipeline still owns
  // the softmax; it has no pipeline of its own to tear down.
  delete class_softmax;
}

int YoloDetectionOutput::load_param(const ParamDict& pd) {
  class_count = pd.get_int(0, 20);
  anchor_count = pd.get_int(1, 5);
  score_threshold = pd.get_float(2, 0.01f);
  overlap_threshold = pd.get_float(3, 0.45f);
  anchor_sizes = pd.get_array(4, Mat());
  return 0;
}

int YoloDetectionOutput::create_pipeline(const RunOptions& opt) {
  // Frees the softmax of an earlier call first, so that preparing the layer twice does not leak
  // it.
  destroy_pipeline(opt);
  class_softmax = make_layer_by_index(LayerType::Softmax);
  // Still returns 0; the absence shows up in forward_in_place_multi, which refuses to run without
  // a softmax.
  if (class_softmax == nullptr) return 0;
  ParamDict pd;
  pd.set_int(0, 0);
  class_softmax->load_param(pd);
  class_softmax->create_pipeline(opt);
  return 0;
}

int YoloDetectionOutput::destroy_pipeline(const RunOptions& opt) {
  if (class_softmax != nullptr) {
    class_softmax->destroy_pipeline(opt);
    delete class_softmax;
    // Cleared so that neither the destructor nor a second destroy_pipeline deletes it again.
    class_softmax = nullptr;
  }
  return 0;
}

int YoloDetectionOutput::forward_in_place_multi(std::vector<Mat>& blobs, const RunOptions& opt) const {
  if (blobs.empty()) {
    diagnostic("YoloDetectionOutput needs at least one input blob");
    return kFailed;
  }
  if (class_softmax == nullptr) {
    diagnostic("YoloDetectionOutput runs only after create_pipeline made its softmax");
    return kFailed;
  }
  if (anchor_count < 1 || class_count < 0) {
    diagnostic("YoloDetectionOutput needs anchor_count at least 1 and class_count at least 0, not %d and %d",
               anchor_count, class_count);
    return kFailed;
  }
  const int sizes = anchor_sizes.is_empty() ? 0 : anchor_sizes.w;
  // Sizes are flat width and height pairs, at 2q and 2q + 1 for anchor q, so 5 anchors need 10
  // values.
  if (sizes / 2 < anchor_count) {
    diagnostic("YoloDetectionOutput has %d anchor sizes for %d anchors of 2", sizes, anchor_count);
    return kFailed;
  }
  // Every blob is checked before the first is normalised: a refused run
  // leaves them all as they were.
  const int per_anchor = class_count + kGridBoxChannels;
  for (size_t b = 0; b < blobs.size(); ++b) {
    const Mat& blob = blobs[b];
    if (!detection_input_is_float32("YoloDetectionOutput", static_cast<int>(b), blob)) return kFailed;
    if (blob.ndims != 3) {
      diagnostic("YoloDetectionOutput takes 3-dimensional maps, not %d-dimensional ones (blob %zu)", blob.ndims, b);
      return kFailed;
    }
    // With 20 classes an anchor takes 25 channels, so 5 anchors make a blob of 125.
    if (blob.c / anchor_count != per_anchor) {
      diagnostic("YoloDetectionOutput blob %zu has %d channels, not %d anchors of %d", b, blob.c, anchor_count,
                 per_anchor);
      return kFailed;
    }
  }

  const float* anchors = static_cast<const float*>(anchor_sizes.data);
  std::vector<LabeledBox> boxes;
  std::vector<float> confidences;
  for (Mat& blob : blobs) {
    const int W = blob.w;
    const int H = blob.h;
    const float column_scale = 1.f / static_cast<float>(W);
    const float row_scale = 1.f / static_cast<float>(H);
    const double width_scale = 1.0 / static_cast<double>(W);
    const double height_scale = 1.0 / static_cast<double>(H);
    std::vector<GridAnchorCandidates> found(static_cast<size_t>(anchor_count));
    auto anchor = [&](int q) {
      GridAnchorCandidates& out = found[static_cast<size_t>(q)];
      // With 20 classes, anchor 2 starts at channel 50: its box and objectness are channels 50 to
      // 54, its class scores 55 to 74.
      const int base = q * per_anchor;
      // A view, so the softmax rewrites the blob's own channels. The ranges of different anchors
      // do not overlap, which keeps parallel workers apart.
      Mat classes = blob.channels_view(base + kGridBoxChannels, class_count);
      out.softmax_result = class_softmax->forward_in_place(classes, opt);
      const double bias_w = anchors[2 * q];
      const double bias_h = anchors[2 * q + 1];
      const float* xs = reinterpret_cast<const float*>(blob.channel_data(base));
      const float* ys = reinterpret_cast<const float*>(blob.channel_data(base + 1));
      const float* ws = reinterpret_cast<const float*>(blob.channel_data(base + 2));
      const float* hs = reinterpret_cast<const float*>(blob.channel_data(base + 3));
      const float* objectness = reinterpret_cast<const float*>(blob.channel_data(base + 4));
      for (int i = 0; i < H; ++i) {
        for (int j = 0; j < W; ++j) {
          const size_t cell = static_cast<size_t>(i) * W + j;
          // The sigmoid keeps the centre inside its cell, and the scale makes it a fraction of the
          // map: a raw 0 in column 3 of 13 gives (0.5 + 3) / 13 = 0.269.
          const float cx = (grid_head_sigmoid(xs[cell]) + static_cast<float>(j)) * column_scale;
          const float cy = (grid_head_sigmoid(ys[cell]) + static_cast<float>(i)) * row_scale;
          // Anchor sizes are in cells: a raw 0 leaves the anchor as it is, so a width of 1.3 on 13
          // columns becomes 0.1 of the map.
          const float bw = static_cast<float>(std::exp(static_cast<double>(ws[cell])) * bias_w * width_scale);
          const float bh = static_cast<float>(std::exp(static_cast<double>(hs[cell])) * bias_h * height_scale);
          // The best class: a running maximum from 0 with class 0, taken
          // over only by a strictly greater probability.
          int best = 0;
          float maximum = 0.f;
          for (int k = 0; k < class_count; ++k) {
            const float p = reinterpret_cast<const float*>(classes.channel_data(k))[cell];
            if (p > maximum) {
              maximum = p;
              best = k;
            }
          }
          const float confidence = maximum * grid_head_sigmoid(objectness[cell]);
          // Written as a negation so that a NaN confidence is dropped too; one equal to the
          // threshold stays. A best class of 0.5 with a raw objectness of 0 scores 0.25.
          if (!(confidence >= score_threshold)) continue;
          out.boxes.push_back({cx - bw * 0.5f, cy - bh * 0.5f, cx + bw * 0.5f, cy + bh * 0.5f, best});
          out.confidences.push_back(confidence);
        }
      }
    };
    parallel_run(anchor_count, opt.thread_count, anchor);
    // Joined by anchor index, not by which worker finished first, so the candidate order does not
    // depend on the thread count.
    for (const GridAnchorCandidates& candidates : found) {
      // A softmax that failed left raw scores, which no probability
      // threshold can be held against.
      if (candidates.softmax_result != 0) return candidates.softmax_result;
      boxes.insert(boxes.end(), candidates.boxes.begin(), candidates.boxes.end());
      confidences.insert(confidences.end(), candidates.confidences.begin(), candidates.confidences.end());
    }
  }

  // The right bound is inclusive, hence the - 1 and the guard for an empty list. Suppression below
  // needs this order.
  if (!boxes.empty()) sort_labeled_boxes_by_score(boxes, confidences, 0, static_cast<int>(boxes.size()) - 1);
  std::vector<int> kept;
  // All blobs share one list, so a box from one map can suppress a box from another, whatever
  // their classes.
  suppress_overlapping_labeled_boxes(boxes, kept, overlap_threshold);
  const int n = static_cast<int>(kept.size());
  if (n == 0) return 0;
  // Made before blob 0 lets go of its map, so that a failure leaves it.
  Mat rows;
  if (!make_detection_rows(rows, n, opt)) return kEmptyTensor;
  for (int k = 0; k < n; ++k) {
    float* row = detection_row(rows, k);
    // kept holds positions in the sorted lists, so the same index fits both the box and its
    // confidence.
    const size_t index = static_cast<size_t>(kept[static_cast<size_t>(k)]);
    const LabeledBox& box = boxes[index];
    // Labels are shifted by one: class 0 is written as 1, and no row carries label 0.
    row[0] = static_cast<float>(box.label + 1);
    row[1] = confidences[index];
    row[2] = box.xmin;
    row[3] = box.ymin;
    row[4] = box.xmax;
    row[5] = box.ymax;
  }
  // The other blobs keep their maps, with the class scores now normalised.
  blobs[0] = rows;
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(YoloDetectionOutput, generic);

}  // namespace vorn
