/*
 * Turns predicted offsets, class scores and prior boxes into detection rows holding a label, a
 * score and four corners. The forward pass first checks the inputs and resolves their layout, then
 * decodes priors into a shared box table. Each class other than background next picks its
 * candidates from that table, sorts them, cuts them to a limit and suppresses overlaps. The
 * survivors of all classes are merged, sorted again, cut to a second limit and written out.
 * Decoding has to finish before selection starts, because selection reads the decoded rows.
 */
#include "nn/layers/detect/DetectionOutput.h"

#include <cmath>
#include <vector>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerLimits.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/detect/DetectionRows.h"
#include "nn/layers/detect/LabeledBoxes.h"

namespace vorn {

namespace {

// class_count asking for the class-major layout.
constexpr int kClassMajorLayout = -233;

// Where one forward finds its values, after the checks.
struct DetectionInputs {
  const float* offsets;
  const float* scores;
  const float* priors;
  const float* variances;  // null in the class-major layout
  int classes;
  int priors_count;
  bool class_major;

  // With 3 classes and 100 priors, prior 5 of class 2 is at 2 * 100 + 5 = 205 in the class-major
  // layout and at 5 * 3 + 2 = 17 otherwise. Widening the first factor keeps the product out of int
  // arithmetic.
  float score(int prior, int cls) const {
    if (class_major) return scores[static_cast<size_t>(cls) * priors_count + prior];
    return scores[static_cast<size_t>(prior) * classes + cls];
  }
};

// One class's survivors, in descending score order.
struct ClassDetections {
  // Parallel to scores: index i in both describes the same detection.
  std::vector<LabeledBox> boxes;
  std::vector<float> scores;
};

// Fills in only if it returns true; after a failure some fields may be unset, so the caller must
// not read them. The value counts are checked here because score() and decode_prior index raw
// pointers without bounds checks.
bool detection_output_inputs(const DetectionOutput& layer, const std::vector<Mat>& bottoms, DetectionInputs& in) {
  if (bottoms.size() < 3) {
    diagnostic("DetectionOutput needs 3 inputs (offsets, scores, priors), not %zu", bottoms.size());
    return false;
  }
  // The types are checked first because the data pointers are later cast to float.
  for (int k = 0; k < 3; ++k)
    if (!detection_input_is_float32("DetectionOutput", k, bottoms[k])) return false;
  const Mat& offsets = bottoms[0];
  const Mat& scores = bottoms[1];
  const Mat& priors = bottoms[2];
  in.class_major = layer.class_count == kClassMajorLayout;
  if (in.class_major) {
    // A one-dimensional score input counts as a single class, which is background alone and leads
    // to an empty result.
    in.classes = scores.ndims >= 2 ? scores.h : 1;
    in.priors_count = priors.ndims >= 2 ? priors.h : 1;
    if (plain_value_count(priors) < 4 * static_cast<size_t>(in.priors_count)) {
      diagnostic("DetectionOutput has %zu prior values for %d priors of 4 corners", plain_value_count(priors),
                 in.priors_count);
      return false;
    }
  } else {
    in.classes = layer.class_count;
    // The division rounds down: a width of 10 gives 2 priors and the last 2 values go unused.
    in.priors_count = priors.w / 4;
    // Row 1, the variances, starts one row of w values after the priors.
    if (priors.ndims < 2 || priors.h < 2 || priors.data == nullptr) {
      diagnostic("DetectionOutput needs priors of 2 rows (corners, variances), not %d",
                 priors.ndims < 2 ? 1 : priors.h);
      return false;
    }
  }
  const size_t needed_offsets = 4 * static_cast<size_t>(in.priors_count);
  if (plain_value_count(offsets) < needed_offsets) {
    diagnostic("DetectionOutput has %zu offsets for %d priors of 4", plain_value_count(offsets), in.priors_count);
    return false;
  }
  const size_t needed_scores = static_cast<size_t>(in.classes) * in.priors_count;
  if (plain_value_count(scores) < needed_scores) {
    diagnostic("DetectionOutput has %zu scores for %d classes of %d priors", plain_value_count(scores), in.classes,
               in.priors_count);
    return false;
  }
  in.offsets = static_cast<const float*>(offsets.data);
  in.scores = static_cast<const float*>(scores.data);
  in.priors = static_cast<const float*>(priors.data);
  // The step is the full row width, not 4 * priors_count, so the variances are found even when the
  // width is no multiple of 4.
  in.variances = in.class_major ? nullptr : in.priors + priors.w;
  return true;
}

// Decodes prior i into its row of the box table, in float32 but for the
// exponentials of the sizes (double).
void decode_prior(const DetectionInputs& in, const float* variance, int i, float* row) {
  // For a prior (0, 0, 10, 20) with offset 1 and variance 0.1 in x, the center moves from 5 to 1 *
  // 0.1 * 10 + 5 = 6. A size offset of 0 gives exp(0) = 1 and keeps the width of 10, so x runs
  // from 1 to 11.
  const float* prior = in.priors + static_cast<size_t>(i) * 4;
  const float* offset = in.offsets + static_cast<size_t>(i) * 4;
  const float pw = prior[2] - prior[0];
  const float ph = prior[3] - prior[1];
  const float pcx = (prior[0] + prior[2]) * 0.5f;
  const float pcy = (prior[1] + prior[3]) * 0.5f;
  const float cx = (offset[0] * variance[0]) * pw + pcx;
  const float cy = (offset[1] * variance[1]) * ph + pcy;
  const float log_w = variance[2] * offset[2];
  const float log_h = offset[3] * variance[3];
  const float bw = static_cast<float>(std::exp(static_cast<double>(log_w)) * static_cast<double>(pw));
  const float bh = static_cast<float>(std::exp(static_cast<double>(log_h)) * static_cast<double>(ph));
  const float half_w = bw * 0.5f;
  const float half_h = bh * 0.5f;
  row[0] = cx - half_w;
  row[1] = cy - half_h;
  row[2] = cx + half_w;
  row[3] = cy + half_h;
}

}  // namespace

DetectionOutput::DetectionOutput()
    : class_count(0),
      overlap_threshold(0.05f),
      pre_nms_limit(300),
      post_nms_limit(100),
      score_threshold(0.5f),
      box_variance{0.1f, 0.1f, 0.2f, 0.2f} {
  single_io = false;
  can_run_in_place = false;
}

// Values are read into locals and checked before any field is assigned, so a rejected parameter
// set leaves the layer as it was.
int DetectionOutput::load_param(const ParamDict& pd) {
  const int classes = pd.get_int(0, 0);
  const int pre_limit = pd.get_int(2, 300);
  const int post_limit = pd.get_int(3, 100);
  if (classes < 0 && classes != kClassMajorLayout) {
    diagnostic("DetectionOutput class_count %d must be at least 0, or -233 for the class-major layout", classes);
    return kFailed;
  }
  if (pre_limit < 0 || post_limit < 0) {
    diagnostic("DetectionOutput limits must be at least 0, not pre_nms_limit %d and post_nms_limit %d", pre_limit,
               post_limit);
    return kFailed;
  }
  // Bounds how many boxes one class can hand to the suppression step.
  if (pre_limit > kMaxSuppressionCandidates) {
    diagnostic("DetectionOutput pre_nms_limit %d: at most %d candidates", pre_limit, kMaxSuppressionCandidates);
    return kFailed;
  }
  class_count = classes;
  overlap_threshold = pd.get_float(1, 0.05f);
  pre_nms_limit = pre_limit;
  post_nms_limit = post_limit;
  score_threshold = pd.get_float(4, 0.5f);
  // These four values are used only in the class-major layout; otherwise each prior brings its own
  // variances.
  box_variance[0] = pd.get_float(5, 0.1f);
  box_variance[1] = pd.get_float(6, 0.1f);
  box_variance[2] = pd.get_float(7, 0.2f);
  box_variance[3] = pd.get_float(8, 0.2f);
  return 0;
}

int DetectionOutput::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                   const RunOptions& opt) const {
  if (tops.empty()) {
    diagnostic("DetectionOutput has no output to write");
    return kFailed;
  }
  DetectionInputs in;
  if (!detection_output_inputs(*this, bottoms, in)) return kFailed;
  const int classes = in.classes;
  const int priors_count = in.priors_count;
  // Class 0 is the background: with fewer than two classes, and without
  // priors, nothing can be detected.
  if (classes <= 1 || priors_count == 0) {
    // Finding nothing is a success: the output is released and 0 returned, so an empty output is
    // not an error.
    tops[0].release();
    return 0;
  }

  Mat box_table(4, priors_count, 4u, opt.scratch_allocator);
  if (box_table.is_empty()) return kEmptyTensor;
  float* table = static_cast<float*>(box_table.data);

  // A prior whose background score leaves no room for a class score above
  // the threshold is skipped, as long as its scores are a distribution
  // over the classes; one whose class score passes anyway (scores that are
  // not a softmax) is decoded, since a candidate will read its row.
  const double background_limit = 1.0 - static_cast<double>(score_threshold);
  // Each call writes only row i, so calls for different priors don't conflict. Skipped rows stay
  // unwritten.
  auto decode = [&](int i) {
    const double background = in.score(i, 0);
    if (background >= background_limit) {
      bool candidate = false;
      // This must stay the same strict comparison as in select_class; otherwise a candidate could
      // read a row that was never decoded.
      for (int c = 1; c < classes && !candidate; ++c) candidate = in.score(i, c) > score_threshold;
      if (!candidate) return;
    }
    const float* variance = in.class_major ? box_variance : in.variances + static_cast<size_t>(i) * 4;
    decode_prior(in, variance, i, table + static_cast<size_t>(i) * 4);
  };
  parallel_run(priors_count, opt.thread_count, decode);

  // Sized before the parallel pass so that each task fills its own slot without resizing the
  // vector. Background has no slot: k = 0 stands for class 1.
  std::vector<ClassDetections> per_class(static_cast<size_t>(classes - 1));
  auto select_class = [&](int k) {
    const int cls = k + 1;
    std::vector<LabeledBox> boxes;
    std::vector<float> scores;
    for (int j = 0; j < priors_count; ++j) {
      const float s = in.score(j, cls);
      // Written as a negated comparison so that a NaN score is dropped too.
      if (!(s > score_threshold)) continue;
      const float* row = table + static_cast<size_t>(j) * 4;
      boxes.push_back({row[0], row[1], row[2], row[3], cls});
      scores.push_back(s);
    }
    if (!boxes.empty()) sort_labeled_boxes_by_score(boxes, scores, 0, static_cast<int>(boxes.size()) - 1);
    // Being sorted, the lists lose their lowest scores: with a limit of 300, 450 candidates lose
    // the last 150. A limit of 0 drops all of them rather than meaning unlimited.
    if (static_cast<size_t>(pre_nms_limit) < boxes.size()) {
      boxes.resize(static_cast<size_t>(pre_nms_limit));
      scores.resize(static_cast<size_t>(pre_nms_limit));
    }
    std::vector<int> kept;
    suppress_overlapping_labeled_boxes(boxes, kept, overlap_threshold);
    ClassDetections& out = per_class[static_cast<size_t>(k)];
    out.boxes.reserve(kept.size());
    out.scores.reserve(kept.size());
    // The kept indices refer to the sorted, shortened lists, so one index fetches both a box and
    // its score.
    for (const int index : kept) {
      out.boxes.push_back(boxes[static_cast<size_t>(index)]);
      out.scores.push_back(scores[static_cast<size_t>(index)]);
    }
  };
  parallel_run(classes - 1, opt.thread_count, select_class);
  // The corners have been copied into per_class, so the table is no longer needed.
  box_table.release();

  // Classes ascending, each by descending score: the order the final sort
  // starts from, which decides the order of equal scores.
  std::vector<LabeledBox> boxes;
  std::vector<float> scores;
  for (const ClassDetections& found : per_class) {
    boxes.insert(boxes.end(), found.boxes.begin(), found.boxes.end());
    scores.insert(scores.end(), found.scores.begin(), found.scores.end());
  }
  if (!boxes.empty()) sort_labeled_boxes_by_score(boxes, scores, 0, static_cast<int>(boxes.size()) - 1);
  // This limit covers all classes together, so a class with low scores may lose every detection.
  // Here too, 0 leaves nothing.
  if (static_cast<size_t>(post_nms_limit) < boxes.size()) {
    boxes.resize(static_cast<size_t>(post_nms_limit));
    scores.resize(static_cast<size_t>(post_nms_limit));
  }

  const int n = static_cast<int>(boxes.size());
  if (n == 0) {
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
    const LabeledBox& box = boxes[static_cast<size_t>(k)];
    row[0] = static_cast<float>(box.label);
    row[1] = scores[static_cast<size_t>(k)];
    row[2] = box.xmin;
    row[3] = box.ymin;
    row[4] = box.xmax;
    row[5] = box.ymax;
  }
  // The output is assigned only once every row has been filled.
  tops[0] = rows;
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(DetectionOutput, generic);

}  // namespace vorn
