/*
 * Turns the anchor grids of several maps into one list of scored boxes, sorts and suppresses them,
 * and writes the survivors as rows. The generic and per-level entry points share one routine that
 * takes the CPU level as an argument; the level picks only the class search and the confidence
 * formula, so boxes are decoded by the same code everywhere. Parameters and inputs are checked
 * before the first map value is read, because the decoding loops do no bounds tests of their own.
 * Anchors are decoded in parallel into separate lists, then joined in a fixed order before the
 * sort.
 */
#include "nn/layers/detect/Yolov3DetectionOutput.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <utility>

#include "nn/layers/core/BoxSelection.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/detect/DetectionRows.h"
#include "nn/layers/detect/GridCellScores.h"

namespace vorn {

namespace {

// Channels of one anchor besides its class scores: x, y, w, h, objectness.
constexpr int kScaleBoxChannels = 5;

// An absent array counts as zero entries, so the count checks in detect refuse it before its data
// pointer is read.
int scale_array_count(const Mat& m) { return m.is_empty() ? 0 : m.w; }

// Computed in double and rounded to float once; a very negative input makes the exponential
// infinite and the result 0.
float scale_head_sigmoid(float v) { return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(v)))); }

// The class scan of the generic form: a running maximum from the lowest
// float with class 0, taken over only by a strictly greater score.
int best_class_in_order(const float* first_score, size_t channel_step, int class_count, float* best_score) {
  float running = -FLT_MAX;
  int best = 0;
  for (int k = 0; k < class_count; ++k) {
    // The step counts floats, not bytes, and leads from one class to the next at the same cell.
    const float v = first_score[static_cast<size_t>(k) * channel_step];
    // Scores 2, 5, 5 give class 1, and a NaN is never greater, so it is passed over. With no
    // classes the result stays class 0 with the lowest float.
    if (v > running) {
      running = v;
      best = k;
    }
  }
  *best_score = running;
  return best;
}

// 1 / (1 + exp(-s) + exp(-s - c)) in double, -s - c a double difference.
float summed_confidence(float s, float c) {
  // For s = 2 and c = 1 this is 1 / (1 + 0.1353 + 0.0498), about 0.844. The order of the additions
  // is part of the result's last bit.
  const double ds = static_cast<double>(s);
  return static_cast<float>(1.0 / ((1.0 + std::exp(-ds)) + std::exp(-ds - static_cast<double>(c))));
}

// What a level uses for the two per-cell steps.
struct CellScoring {
  int (*best_class)(const float*, size_t, int, float*);
  // Takes the objectness first, then the best class score; the formula is not symmetric, so
  // swapping them changes the result.
  float (*confidence)(float, float);
};

// AVX changes only the confidence and keeps the ordered scan; AVX2 replaces both steps. Any other
// level, SSE2 included, takes the generic pair.
CellScoring cell_scoring_for(CpuLevel level) {
  switch (level) {
    case CpuLevel::avx: return {best_class_in_order, level_avx::grouped_confidence};
    case CpuLevel::avx2: return {level_avx2::best_class_by_eights, level_avx2::grouped_confidence};
    default: return {best_class_in_order, summed_confidence};
  }
}

// Input b's network size in pixels: W * stride in float32, truncated.
struct ScaleGeometry {
  int net_w;
  int net_h;
};

// A product below 1 would truncate to 0 and later be a divisor; one of 2^31 or more would not fit
// an int. The negated test refuses NaN too. 13 cells at stride 32 give 416.
bool scale_network_size(float cells, float stride, int& pixels) {
  const float product = cells * stride;
  if (!(product >= 1.f && product < 2147483648.f)) return false;
  pixels = static_cast<int>(product);
  return true;
}

}  // namespace

// Both bounds are inclusive. Whole records are swapped, so label, corners and area stay with their
// score.
void sort_scored_boxes(std::vector<ScoredBox>& boxes, int left, int right) {
  sort_by_descending_score(
      left, right, [&](int i) { return boxes[i].score; }, [&](int i, int j) { std::swap(boxes[i], boxes[j]); });
}

// The boxes must already be sorted by descending score; kept receives positions in that sorted
// list, not class labels.
void suppress_overlapping_scored_boxes(const std::vector<ScoredBox>& boxes, std::vector<int>& kept, float threshold) {
  suppress_by_scaled_union(boxes.data(), static_cast<int>(boxes.size()), threshold, kept);
}

// The defaults repeat those of load_param, but the arrays start empty, so a layer without loaded
// parameters is refused by the stride check.
Yolov3DetectionOutput::Yolov3DetectionOutput()
    : class_count(20), anchor_count(5), score_threshold(0.01f), overlap_threshold(0.45f) {
  single_io = false;
  can_run_in_place = false;
}

Yolov3DetectionOutput::~Yolov3DetectionOutput() {
  grid_strides.release();
  anchor_indexes.release();
  anchor_sizes.release();
}

// Stores the values unchecked. How many strides and indexes are enough depends on the number of
// inputs, so detect checks them on each run.
int Yolov3DetectionOutput::load_param(const ParamDict& pd) {
  class_count = pd.get_int(0, 20);
  anchor_count = pd.get_int(1, 5);
  score_threshold = pd.get_float(2, 0.01f);
  overlap_threshold = pd.get_float(3, 0.45f);
  anchor_sizes = pd.get_array(4, Mat());
  anchor_indexes = pd.get_array(5, Mat());
  grid_strides = pd.get_array(6, Mat());
  return 0;
}

int Yolov3DetectionOutput::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                         const RunOptions& opt) const {
  return detect(bottoms, tops, opt, CpuLevel::base);
}

template <CpuLevel L>
int LayerForm<Yolov3DetectionOutput, L>::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                                       const RunOptions& opt) const {
  return detect(bottoms, tops, opt, L);
}

int Yolov3DetectionOutput::detect(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt,
                                  CpuLevel level) const {
  const char* kName = "Yolov3DetectionOutput";
  if (bottoms.empty() || tops.empty()) {
    diagnostic("%s needs at least one input and an output", kName);
    return kFailed;
  }
  // anchor_count divides the channel count further down, so zero has to be refused here.
  if (anchor_count < 1 || class_count < 0) {
    diagnostic("%s needs anchor_count at least 1 and class_count at least 0, not %d and %d", kName, anchor_count,
               class_count);
    return kFailed;
  }
  const int inputs = static_cast<int>(bottoms.size());
  if (scale_array_count(grid_strides) < inputs) {
    diagnostic("%s has %d grid strides for %d inputs", kName, scale_array_count(grid_strides), inputs);
    return kFailed;
  }
  // Widened before multiplying, so a large anchor_count cannot overflow the product.
  const long long needed_indexes = static_cast<long long>(anchor_count) * inputs;
  if (scale_array_count(anchor_indexes) < needed_indexes) {
    diagnostic("%s has %d anchor indexes for %d inputs of %d anchors", kName, scale_array_count(anchor_indexes), inputs,
               anchor_count);
    return kFailed;
  }
  // An odd last entry is dropped: seven values make three pairs.
  const int pairs = scale_array_count(anchor_sizes) / 2;
  const float* sizes = static_cast<const float*>(anchor_sizes.data);
  const float* indexes = static_cast<const float*>(anchor_indexes.data);
  const float* strides = static_cast<const float*>(grid_strides.data);
  for (long long k = 0; k < needed_indexes; ++k) {
    // Truncated toward zero, it must name one of the pairs.
    if (!(indexes[k] > -1.f && indexes[k] < static_cast<float>(pairs))) {
      diagnostic("%s anchor index %g (entry %lld) is outside the %d anchor sizes", kName, indexes[k], k, pairs);
      return kFailed;
    }
  }
  const int per_anchor = class_count + kScaleBoxChannels;
  std::vector<ScaleGeometry> geometry(static_cast<size_t>(inputs));
  for (int b = 0; b < inputs; ++b) {
    const Mat& map = bottoms[static_cast<size_t>(b)];
    if (!detection_input_is_float32(kName, b, map)) return kFailed;
    if (map.ndims != 3) {
      diagnostic("%s takes 3-dimensional maps, not %d-dimensional ones (input %d)", kName, map.ndims, b);
      return kFailed;
    }
    // The integer division lets spare channels through: 3 anchors of 85 accept 255 to 257
    // channels, while 258 gives 86 and is refused.
    if (map.c / anchor_count != per_anchor) {
      diagnostic("%s input %d has %d channels, not %d anchors of %d", kName, b, map.c, anchor_count, per_anchor);
      return kFailed;
    }
    ScaleGeometry& g = geometry[static_cast<size_t>(b)];
    if (!scale_network_size(static_cast<float>(map.w), strides[b], g.net_w) ||
        !scale_network_size(static_cast<float>(map.h), strides[b], g.net_h)) {
      diagnostic("%s grid stride %g of input %d gives no network size for a %d x %d map", kName, strides[b], b, map.w,
                 map.h);
      return kFailed;
    }
  }

  const CellScoring scoring = cell_scoring_for(level);
  std::vector<ScoredBox> merged;
  for (int b = 0; b < inputs; ++b) {
    const Mat& map = bottoms[static_cast<size_t>(b)];
    const int W = map.w;
    const int H = map.h;
    const double net_w = geometry[static_cast<size_t>(b)].net_w;
    const double net_h = geometry[static_cast<size_t>(b)].net_h;
    // One list per anchor, so parallel bodies never append to the same vector.
    std::vector<std::vector<ScoredBox>> found(static_cast<size_t>(anchor_count));
    auto anchor = [&](int q) {
      // With 3 anchors per input, anchor 2 of input 1 reads entry 5; if that holds 4, the size is
      // at sizes[8] and sizes[9].
      const int pair = static_cast<int>(indexes[static_cast<size_t>(b) * anchor_count + q]);
      const double bias_w = sizes[2 * pair];
      const double bias_h = sizes[2 * pair + 1];
      const int base = q * per_anchor;
      const float* xs = reinterpret_cast<const float*>(map.channel_data(base));
      const float* ys = reinterpret_cast<const float*>(map.channel_data(base + 1));
      const float* ws = reinterpret_cast<const float*>(map.channel_data(base + 2));
      const float* hs = reinterpret_cast<const float*>(map.channel_data(base + 3));
      const float* objectness = reinterpret_cast<const float*>(map.channel_data(base + 4));
      const float* first_class = reinterpret_cast<const float*>(map.channel_data(base + kScaleBoxChannels));
      std::vector<ScoredBox>& out = found[static_cast<size_t>(q)];
      for (int i = 0; i < H; ++i) {
        for (int j = 0; j < W; ++j) {
          // The same row-major offset addresses this cell in every channel of the anchor.
          const size_t cell = static_cast<size_t>(i) * W + j;
          float c = 0.f;
          const int best = scoring.best_class(first_class + cell, map.channel_step, class_count, &c);
          const float confidence = scoring.confidence(objectness[cell], c);
          // Written negated so that a NaN confidence drops the cell.
          if (!(confidence >= score_threshold)) continue;
          // A raw offset of 0 in column 6 of a 13-wide map gives (0.5 + 6) / 13 = 0.5, the middle
          // of the image.
          const float cx = (scale_head_sigmoid(xs[cell]) + static_cast<float>(j)) / static_cast<float>(W);
          const float cy = (scale_head_sigmoid(ys[cell]) + static_cast<float>(i)) / static_cast<float>(H);
          // A raw width of 0 with a 104 pixel anchor and a 416 pixel network gives 0.25.
          const float bw = static_cast<float>(std::exp(static_cast<double>(ws[cell])) * bias_w / net_w);
          const float bh = static_cast<float>(std::exp(static_cast<double>(hs[cell])) * bias_h / net_h);
          // The corners are not clipped, so a box near the border may reach below 0 or above 1.
          // The values follow the field order of ScoredBox.
          out.push_back({confidence, cx - bw * 0.5f, cy - bh * 0.5f, cx + bw * 0.5f, cy + bh * 0.5f, bh * bw, best});
        }
      }
    };
    parallel_run(anchor_count, opt.thread_count, anchor);
    // Joining by anchor rather than by finishing time gives the sort the same input order at any
    // thread count, so equal scores are settled alike.
    for (const std::vector<ScoredBox>& list : found) merged.insert(merged.end(), list.begin(), list.end());
  }

  // An empty list would make the right bound -1, so the sort is skipped.
  if (!merged.empty()) sort_scored_boxes(merged, 0, static_cast<int>(merged.size()) - 1);
  std::vector<int> kept;
  suppress_overlapping_scored_boxes(merged, kept, overlap_threshold);
  const int n = static_cast<int>(kept.size());
  if (n == 0) {
    // Releasing drops rows a previous run may have left in the output.
    tops[0].release();
    return 0;
  }
  Mat rows;
  if (!make_detection_rows(rows, n, opt)) {
    tops[0].release();
    return kEmptyTensor;
  }
  for (int k = 0; k < n; ++k) {
    float* row = detection_row(rows, k);
    // Two lookups: kept holds positions in the sorted merged list, which holds the record.
    const ScoredBox& box = merged[static_cast<size_t>(kept[static_cast<size_t>(k)])];
    row[0] = static_cast<float>(box.label + 1);
    row[1] = box.score;
    row[2] = box.xmin;
    row[3] = box.ymin;
    row[4] = box.xmax;
    row[5] = box.ymax;
  }
  tops[0] = rows;
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(Yolov3DetectionOutput, cpu_forms);

}  // namespace vorn
