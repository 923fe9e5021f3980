/*
 * Turns per-cell scores and box deltas into a short list of scored boxes. load_param has to run
 * first, because it builds the anchor table that forward_multi decodes from. A run decodes all
 * anchors in parallel into a temporary table, then collects the large enough boxes serially into
 * two vectors, boxes and scores, which share one index. Sorting, cutting and suppression work on
 * that index, and the surviving indices pick what is copied to the outputs.
 */
#include "nn/layers/region/Proposal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "nn/layers/core/BoxSelection.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerLimits.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/region/RegionInputs.h"

namespace vorn {

namespace {

// One candidate box, its corners named as the shared suppression reads
// them.
struct ProposalBox {
  float xmin;
  float ymin;
  float xmax;
  float ymax;
};

// Values of one working box in the decoded table: x1, y1, x2, y2.
constexpr int kProposalCorners = 4;

// A failed allocation comes back as an empty Mat; the constructor cannot return an error, so
// load_param tests for it.
Mat proposal_fixed_array(float a, float b, float c) {
  Mat m(3, 4u, nullptr);
  if (!m.is_empty()) {
    float* v = static_cast<float*>(m.data);
    v[0] = a;
    v[1] = b;
    v[2] = c;
  }
  return m;
}

// round() with halves away from zero, in double. The result is whole; it
// stays a double so that a huge base size converts to float32 without an
// undefined int conversion (within int's range the values are the same).
double proposal_round(double v) { return std::round(v); }

// max(min(v, limit), 0): a NaN corner stays NaN (both comparisons fail).
float proposal_clip(float v, float limit) { return std::max(std::min(v, limit), 0.f); }

// The order of the tests matters: the input count is checked before bottoms is indexed, and the
// score map before the delta map is measured against it.
bool proposal_inputs_fit(const std::vector<Mat>& bottoms, const std::vector<Mat>& tops, int anchors) {
  if (bottoms.size() < 3 || tops.empty()) {
    diagnostic("Proposal needs 3 inputs (scores, deltas, image information) and an output, not %zu and %zu",
               bottoms.size(), tops.size());
    return false;
  }
  for (int k = 0; k < 3; ++k)
    if (!region_input_is_float32("Proposal", k, bottoms[k])) return false;
  const Mat& scores = bottoms[0];
  const Mat& deltas = bottoms[1];
  if (scores.is_empty() || scores.c != 2 * anchors) {
    diagnostic("Proposal score map has %d channels of %d x %d, not 2 x %d anchors", scores.is_empty() ? 0 : scores.c,
               scores.w, scores.h, anchors);
    return false;
  }
  if (deltas.is_empty() || deltas.w != scores.w || deltas.h != scores.h || deltas.c != 4 * anchors) {
    diagnostic("Proposal delta map is %d x %d with %d channels, not %d x %d with 4 x %d anchors", deltas.w, deltas.h,
               deltas.is_empty() ? 0 : deltas.c, scores.w, scores.h, anchors);
    return false;
  }
  // forward_multi reads the three values straight from the data pointer, so a shorter input would
  // be read past its end.
  const size_t info = region_plain_value_count(bottoms[2]);
  if (info < 3) {
    diagnostic("Proposal needs 3 values of image information (height, width, scale), not %zu", info);
    return false;
  }
  return true;
}

}  // namespace

Proposal::Proposal()
    : anchor_stride(16),
      anchor_base_size(16),
      pre_nms_limit(6000),
      post_nms_limit(300),
      overlap_threshold(0.7f),
      min_box_size(16) {
  single_io = false;
  can_run_in_place = false;
  // Only the ratios and scales are made here; anchor_table stays empty until load_param succeeds.
  anchor_ratios = proposal_fixed_array(0.5f, 1.f, 2.f);
  anchor_scales = proposal_fixed_array(8.f, 16.f, 32.f);
}

Proposal::~Proposal() {
  anchor_table.release();
  anchor_scales.release();
  anchor_ratios.release();
}

int Proposal::load_param(const ParamDict& pd) {
  anchor_stride = pd.get_int(0, 16);
  anchor_base_size = pd.get_int(1, 16);
  pre_nms_limit = pd.get_int(2, 6000);
  post_nms_limit = pd.get_int(3, 300);
  overlap_threshold = pd.get_float(4, 0.7f);
  min_box_size = pd.get_int(5, 16);
  // The parameters are already stored when this fails, but anchor_table is still the earlier one.
  // A limit of 0 or less passes, which is why forward_multi tests the real count again.
  if (pre_nms_limit > kMaxSuppressionCandidates) {
    diagnostic("Proposal pre_nms_limit %d: at most %d candidates", pre_nms_limit, kMaxSuppressionCandidates);
    return kFailed;
  }

  if (anchor_ratios.is_empty() || anchor_scales.is_empty()) return kEmptyTensor;
  const int ratio_count = anchor_ratios.w;
  const int scale_count = anchor_scales.w;
  Mat table(kProposalCorners, ratio_count * scale_count, 4u, nullptr);
  if (table.is_empty()) return kEmptyTensor;
  const float* ratios = static_cast<const float*>(anchor_ratios.data);
  const float* scales = static_cast<const float*>(anchor_scales.data);
  const float centre = static_cast<float>(anchor_base_size) * 0.5f;
  for (int r = 0; r < ratio_count; ++r) {
    // The height comes from the rounded width, not from the base size. For base 16 and ratio 0.5,
    // 16 / sqrt(0.5) = 22.6 gives a width of 23, and 23 * 0.5 = 11.5 gives a height of 12.
    const double rw = proposal_round(static_cast<double>(anchor_base_size) / std::sqrt(static_cast<double>(ratios[r])));
    const double rh = proposal_round(static_cast<double>(static_cast<float>(rw) * ratios[r]));
    for (int s = 0; s < scale_count; ++s) {
      const float half_w = (static_cast<float>(rw) * scales[s]) * 0.5f;
      const float half_h = (static_cast<float>(rh) * scales[s]) * 0.5f;
      // The row number is the anchor number q that selects the score and delta channels, so the
      // loop order is part of the input layout. Ratio 0.5 at scale 8 has half sizes 92 and 48
      // around centre 8, so row 0 is -84, -40, 100, 56.
      float* row = static_cast<float*>(table.data) + static_cast<size_t>(r * scale_count + s) * kProposalCorners;
      row[0] = centre - half_w;
      row[1] = centre - half_h;
      row[2] = centre + half_w;
      row[3] = centre + half_h;
    }
  }
  // Assigned last, so a failure above leaves the previous table in place.
  anchor_table = table;
  return 0;
}

int Proposal::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const {
  // Without a table the anchor count is 0, and the channel check then refuses any non-empty score
  // map.
  const int anchors = anchor_table.is_empty() ? 0 : anchor_table.h;
  if (!proposal_inputs_fit(bottoms, tops, anchors)) return kFailed;
  const Mat& score_map = bottoms[0];
  const Mat& delta_map = bottoms[1];
  const float* info = static_cast<const float*>(bottoms[2].data);
  const float image_h = info[0];
  const float image_w = info[1];
  const float image_scale = info[2];
  const int w = score_map.w;
  const int h = score_map.h;
  const long long cell_count = static_cast<long long>(w) * h;
  // Keeps four values per cell within int's range, and makes the narrowing of cell_count below
  // lossless.
  if (cell_count > INT_MAX / kProposalCorners) return kEmptyTensor;
  const int cells = static_cast<int>(cell_count);

  // Decoding and clipping: channel q holds anchor q's box at every cell.
  Mat decoded(kProposalCorners, cells, anchors, 4u, nullptr);
  if (decoded.is_empty()) return kEmptyTensor;
  const float stride = static_cast<float>(anchor_stride);
  // The limits are the last pixel, not the size: an image 640 wide clips x to 639.
  const float lim_x = image_w - 1.f;
  const float lim_y = image_h - 1.f;
  auto decode = [&](int q) {
    const float* anchor = static_cast<const float*>(anchor_table.data) + static_cast<size_t>(q) * kProposalCorners;
    const float anchor_w = anchor[2] - anchor[0];
    const float anchor_h = anchor[3] - anchor[1];
    const float* dxs = reinterpret_cast<const float*>(delta_map.channel_data(4 * q));
    const float* dys = reinterpret_cast<const float*>(delta_map.channel_data(4 * q + 1));
    const float* dws = reinterpret_cast<const float*>(delta_map.channel_data(4 * q + 2));
    const float* dhs = reinterpret_cast<const float*>(delta_map.channel_data(4 * q + 3));
    float* box = reinterpret_cast<float*>(decoded.channel_data(q));
    // The shifts grow by one stride a step, in float32.
    float shift_y = anchor[1];
    for (int i = 0; i < h; ++i) {
      float shift_x = anchor[0];
      for (int j = 0; j < w; ++j, box += kProposalCorners) {
        const size_t m = static_cast<size_t>(i) * w + j;
        // The delta moves the centre in units of the anchor's size. For the anchor -84, -40, 100,
        // 56 at the first cell, zero deltas give cx = 0.5 * 184 - 84 = 8 and cy = 0.5 * 96 - 40 =
        // 8. The size factor is exp(0) = 1, so the corners are the anchor's own, clipped to 0, 0,
        // 100, 56 on a large enough image.
        const float cx = (dxs[m] + 0.5f) * anchor_w + shift_x;
        const float cy = (dys[m] + 0.5f) * anchor_h + shift_y;
        const float box_w = static_cast<float>(std::exp(static_cast<double>(dws[m])) * static_cast<double>(anchor_w));
        const float box_h = static_cast<float>(std::exp(static_cast<double>(dhs[m])) * static_cast<double>(anchor_h));
        box[0] = proposal_clip(cx - box_w * 0.5f, lim_x);
        box[1] = proposal_clip(cy - box_h * 0.5f, lim_y);
        box[2] = proposal_clip(cx + box_w * 0.5f, lim_x);
        box[3] = proposal_clip(cy + box_h * 0.5f, lim_y);
        shift_x += stride;
      }
      shift_y += stride;
    }
  };
  // Each task writes only its own channel of decoded, so the tasks need no locking.
  parallel_run(anchors, opt.thread_count, decode);

  // Anchor-major collection of the boxes that pass the size filter: the
  // order the sort starts from. A NaN corner fails both comparisons.
  const float min_side = static_cast<float>(min_box_size) * image_scale;
  std::vector<ProposalBox> boxes;
  std::vector<float> scores;
  // Serial on purpose of order: the push_back calls fill shared vectors, and their sequence must
  // not depend on the thread count.
  for (int q = 0; q < anchors; ++q) {
    const float* box = reinterpret_cast<const float*>(decoded.channel_data(q));
    const float* score = reinterpret_cast<const float*>(score_map.channel_data(anchors + q));
    // decode filled its channel row by row, so box number m and score element m belong to the same
    // cell.
    for (int m = 0; m < cells; ++m, box += kProposalCorners) {
      // The test is written as a negated "large enough" so that NaN is dropped too. With
      // min_box_size 16 and scale 2 the least side is 32, which a box from 10 to 41 just meets.
      if (!((box[2] - box[0] + 1.f) >= min_side && (box[3] - box[1] + 1.f) >= min_side)) continue;
      boxes.push_back({box[0], box[1], box[2], box[3]});
      scores.push_back(score[m]);
    }
  }
  // The surviving boxes have been copied out, so the full table need not stay allocated during
  // sorting and suppression.
  decoded.release();

  int count = static_cast<int>(boxes.size());
  if (count > 0) {
    // The last index is inclusive, hence the guard against an empty list. The swap has to move box
    // and score together, or the shared index breaks.
    sort_by_descending_score(
        0, count - 1, [&](int i) { return scores[i]; },
        [&](int i, int j) {
          std::swap(boxes[i], boxes[j]);
          std::swap(scores[i], scores[j]);
        });
  }
  // Cutting after the sort drops the lowest scores. Only count shrinks; the vectors keep their
  // full length, so later code must go by count and not by size().
  if (pre_nms_limit > 0 && pre_nms_limit < count) count = pre_nms_limit;
  // Suppression compares each candidate with every box kept before it.
  if (count > kMaxSuppressionCandidates) {
    diagnostic("Proposal: %d candidate boxes to suppress, past the %d allowed (pre_nms_limit %d)", count,
               kMaxSuppressionCandidates, pre_nms_limit);
    return kFailed;
  }
  std::vector<int> kept;
  // kept receives indices into the sorted boxes, not the boxes themselves.
  suppress_by_overlap_ratio(boxes.data(), count, overlap_threshold, kept, std::max(post_nms_limit, 0));

  // No survivor is a result, not a failure: the outputs are left empty.
  int n = static_cast<int>(kept.size());
  // A negative limit ends as n = 0 and takes the empty-result path below.
  if (post_nms_limit < n) n = std::max(post_nms_limit, 0);
  if (n == 0) {
    // Releasing keeps results of an earlier run from being taken for this one's.
    tops[0].release();
    if (tops.size() >= 2) tops[1].release();
    return 0;
  }
  Mat& out_boxes = tops[0];
  out_boxes.create(kProposalCorners, 1, n, 4u, nullptr);
  if (out_boxes.is_empty()) return kEmptyTensor;
  for (int k = 0; k < n; ++k) {
    // The same kept[k] selects the score further down, so entry k of both outputs describes one
    // box.
    const ProposalBox& box = boxes[static_cast<size_t>(kept[k])];
    float* out = reinterpret_cast<float*>(out_boxes.channel_data(k));
    out[0] = box.xmin;
    out[1] = box.ymin;
    out[2] = box.xmax;
    out[3] = box.ymax;
  }
  // The score output is optional, so tops[1] is touched only when the caller supplied it.
  if (tops.size() >= 2) {
    Mat& out_scores = tops[1];
    out_scores.create(1, 1, n, 4u, nullptr);
    if (out_scores.is_empty()) return kEmptyTensor;
    for (int k = 0; k < n; ++k)
      *reinterpret_cast<float*>(out_scores.channel_data(k)) = scores[static_cast<size_t>(kept[k])];
  }
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(Proposal, generic);

}  // namespace vorn
