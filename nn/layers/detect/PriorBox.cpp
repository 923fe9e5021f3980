/*
 * Generates reference boxes for every cell of a feature map from the layer's parameters and the
 * map's width and height. forward_multi picks one of two modes; each works out the boxes per cell,
 * has the total checked, allocates the output and fills it row by row in parallel. A row's start
 * follows from its index alone, so threads share no write position. Clipping waits until the rows
 * are done, and the output is handed over last, so a failed run leaves the caller's tensor as it
 * was.
 */
#include "nn/layers/detect/PriorBox.h"

#include <climits>
#include <cmath>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// "Derive it" in the image sizes and the steps.
constexpr int kDerivedSize = -233;
// Compared exactly with ==, which works because float32 represents -233 without rounding.
constexpr float kDerivedStep = -233.f;

int array_count(const Mat& m) { return m.data == nullptr || m.is_empty() ? 0 : m.w; }

const float* array_floats(const Mat& m) { return static_cast<const float*>(m.data); }

// 4 * boxes * W * H values must fit a tensor's int width.
bool prior_value_count(int boxes_per_cell, const Mat& map, int& values) {
  // Starting with 4LL makes the whole product 64-bit, so an excessive count is seen instead of
  // overflowing int. For 6 boxes a cell on a 38 x 38 map it is 4 * 6 * 38 * 38 = 34656.
  const long long count = 4LL * boxes_per_cell * map.w * map.h;
  if (count > INT_MAX) {
    diagnostic("PriorBox would make %lld values for %d boxes a cell on a %d x %d map, more than a tensor holds", count,
               boxes_per_cell, map.w, map.h);
    return false;
  }
  values = static_cast<int>(count);
  return true;
}

// Values below 0 become 0, above 1 become 1 (NaN stays).
void clip_to_unit_range(float* v, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    if (v[k] < 0.f) v[k] = 0.f;
    if (v[k] > 1.f) v[k] = 1.f;
  }
}

}  // namespace

PriorBox::PriorBox()
    : box_variance{0.1f, 0.1f, 0.2f, 0.2f},
      add_flipped(1),
      clip_to_unit(0),
      image_width(0),
      image_height(0),
      step_x(kDerivedStep),
      step_y(kDerivedStep),
      centre_offset(0.f),
      round_up_steps(false),
      pixel_index_centres(false) {
  single_io = false;
  can_run_in_place = false;
}

PriorBox::~PriorBox() {
  aspect_ratios.release();
  large_box_sizes.release();
  box_sizes.release();
}

int PriorBox::load_param(const ParamDict& pd) {
  box_sizes = pd.get_array(0, Mat());
  large_box_sizes = pd.get_array(1, Mat());
  aspect_ratios = pd.get_array(2, Mat());
  box_variance[0] = pd.get_float(3, 0.1f);
  box_variance[1] = pd.get_float(4, 0.1f);
  box_variance[2] = pd.get_float(5, 0.2f);
  box_variance[3] = pd.get_float(6, 0.2f);
  add_flipped = pd.get_int(7, 1);
  clip_to_unit = pd.get_int(8, 0);
  image_width = pd.get_int(9, 0);
  image_height = pd.get_int(10, 0);
  step_x = pd.get_float(11, kDerivedStep);
  step_y = pd.get_float(12, kDerivedStep);
  centre_offset = pd.get_float(13, 0.f);
  round_up_steps = pd.get_int(14, 0) != 0;
  pixel_index_centres = pd.get_int(15, 0) != 0;
  return 0;
}

int PriorBox::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const {
  if (bottoms.empty() || tops.empty()) {
    diagnostic("PriorBox needs a feature map input and an output");
    return kFailed;
  }
  // Both modes rely on this check; the map-relative one reads size_values[0] without looking at
  // the count again.
  if (array_count(box_sizes) == 0) {
    diagnostic("PriorBox has no box_sizes");
    return kFailed;
  }
  // All four conditions must hold: a second input, one explicit image size or a single large size
  // sends the layer to image mode.
  const bool map_relative = bottoms.size() == 1 && image_width == kDerivedSize && image_height == kDerivedSize &&
                            array_count(large_box_sizes) == 0;
  if (map_relative) return forward_map_relative(bottoms[0], tops[0], opt);
  return forward_image(bottoms, tops[0], opt);
}

int PriorBox::forward_image(const std::vector<Mat>& bottoms, Mat& top, const RunOptions& opt) const {
  const Mat& map = bottoms[0];
  const int sizes = array_count(box_sizes);
  const int large = array_count(large_box_sizes);
  const int ratios = array_count(aspect_ratios);
  // Sizes and large sizes are paired by index in the cell loop, so a shorter large list would be
  // read past its end.
  if (large != 0 && large != sizes) {
    diagnostic("PriorBox has %d large_box_sizes for %d box_sizes: none or one each", large, sizes);
    return kFailed;
  }
  const bool derive_w = image_width == kDerivedSize;
  const bool derive_h = image_height == kDerivedSize;
  if ((derive_w || derive_h) && bottoms.size() < 2) {
    diagnostic("PriorBox takes the image size from input 1, which it does not have");
    return kFailed;
  }
  // Width and height are derived independently: with image_width 300 and image_height -233, just
  // the height comes from input 1.
  const int image_w = derive_w ? bottoms[1].w : image_width;
  const int image_h = derive_h ? bottoms[1].h : image_height;
  if (image_w < 1 || image_h < 1) {
    diagnostic("PriorBox image size %d x %d must be at least 1 x 1", image_w, image_h);
    return kFailed;
  }
  const int W = map.w;
  const int H = map.h;

  float sx = step_x;
  float sy = step_y;
  if (sx == kDerivedStep) {
    // An image 300 wide over 19 columns gives a step of 15.79, or 16 when rounded up. An explicit
    // step is taken as given, without rounding.
    sx = static_cast<float>(image_w) / static_cast<float>(W);
    if (round_up_steps) sx = std::ceil(sx);
  }
  if (sy == kDerivedStep) {
    sy = static_cast<float>(image_h) / static_cast<float>(H);
    if (round_up_steps) sy = std::ceil(sy);
  }

  // Must equal the number of put calls per cell below, or neighbouring rows would overlap or leave
  // gaps. One size, one large size and two ratios with flips give 1 + 1 * 3 + 2 = 6.
  const int per_cell = large + sizes * (ratios + 1) + (add_flipped != 0 ? ratios * sizes : 0);
  int values = 0;
  if (!prior_value_count(per_cell, map, values)) return kFailed;
  Mat out(values, 2, 4u, opt.tensor_allocator);
  if (out.is_empty()) return kEmptyTensor;
  float* boxes = static_cast<float*>(out.data);

  const float iw = 1.f / static_cast<float>(image_w);
  const float ih = 1.f / static_cast<float>(image_h);
  const float* size_values = array_floats(box_sizes);
  const float* large_values = array_floats(large_box_sizes);
  const float* ratio_values = array_floats(aspect_ratios);
  auto row = [&](int i) {
    // With 19 columns and 6 boxes a cell, row 2 starts at float 2 * 19 * 6 * 4 = 912.
    float* v = boxes + static_cast<size_t>(i) * W * per_cell * 4;
    auto put = [&](float cx, float cy, float half_w, float half_h) {
      v[0] = (cx - half_w) * iw;
      v[1] = (cy - half_h) * ih;
      v[2] = (half_w + cx) * iw;
      v[3] = (half_h + cy) * ih;
      v += 4;
    };
    const float fi = static_cast<float>(i);
    // With a step of 16 and an offset of 0.5, row 0 is centred at 8, or at (16 - 1) * 0.5 = 7.5
    // with pixel_index_centres.
    const float cy = pixel_index_centres ? (sy - 1.f) * centre_offset + fi * sy : (fi + centre_offset) * sy;
    // A running sum along the row, as the models' boxes were made.
    float cx = pixel_index_centres ? centre_offset * (sx - 1.f) : centre_offset * sx;
    for (int j = 0; j < W; ++j, cx += sx) {
      for (int k = 0; k < sizes; ++k) {
        const float size = size_values[k];
        const float half = size * 0.5f;
        put(cx, cy, half, half);
        if (large > 0) {
          // The side is the geometric mean of the size and its large partner: 30 and 60 give
          // sqrt(1800) = 42.43, so a half side of 21.21.
          const float large_half = std::sqrt(size * large_values[k]) * 0.5f;
          put(cx, cy, large_half, large_half);
        }
        for (int r = 0; r < ratios; ++r) {
          // Multiplying the width and dividing the height by the root keeps the area of the
          // square: size 30 with ratio 4 gives 60 x 15, and its flip 15 x 60.
          const double root = std::sqrt(static_cast<double>(ratio_values[r]));
          const float half_w = static_cast<float>(static_cast<double>(size) * root) * 0.5f;
          const float half_h = static_cast<float>(static_cast<double>(size) / root) * 0.5f;
          put(cx, cy, half_w, half_h);
          if (add_flipped != 0) put(cx, cy, half_h, half_w);
        }
      }
    }
  };
  parallel_run(H, opt.thread_count, row);

  if (clip_to_unit != 0) clip_to_unit_range(boxes, static_cast<size_t>(values));
  // Row 1 begins right after the box values. It is filled after clipping, which covers row 0
  // alone, so variances above 1 survive.
  float* variances = boxes + values;
  for (int b = 0; b < values / 4; ++b)
    for (int k = 0; k < 4; ++k) variances[b * 4 + k] = box_variance[k];
  top = out;
  return 0;
}

int PriorBox::forward_map_relative(const Mat& map, Mat& top, const RunOptions& opt) const {
  const int sizes = array_count(box_sizes);
  const int ratios = array_count(aspect_ratios);
  // The first ratio stands for the square box every size makes: without it
  // the count of boxes a cell would be one short of those written.
  if (ratios == 0) {
    diagnostic("PriorBox needs aspect_ratios in the map-relative mode, the first standing for the square box");
    return kFailed;
  }
  const int W = map.w;
  const int H = map.h;
  // With no image size to divide by, a derived step is one cell as a fraction of the map: 0.1 for
  // 10 columns.
  const float sx = step_x != kDerivedStep ? step_x : 1.f / static_cast<float>(W);
  const float sy = step_y != kDerivedStep ? step_y : 1.f / static_cast<float>(H);
  // Two sizes and three ratios make 2 + 3 - 1 = 4 boxes: a square for each size, then ratios 1 and
  // 2 applied to the first size.
  const int per_cell = sizes + ratios - 1;
  int values = 0;
  if (!prior_value_count(per_cell, map, values)) return kFailed;
  Mat out(values, 4u, opt.tensor_allocator);
  if (out.is_empty()) return kEmptyTensor;
  float* boxes = static_cast<float*>(out.data);

  const float* size_values = array_floats(box_sizes);
  const float* ratio_values = array_floats(aspect_ratios);
  const float map_h = static_cast<float>(H);
  const float map_w = static_cast<float>(W);
  const float half_of_column = (1.f / map_w) * 0.5f;
  auto row = [&](int i) {
    float* v = boxes + static_cast<size_t>(i) * W * per_cell * 4;
    auto put = [&](float cx, float cy, float half_w, float half_h) {
      v[0] = cx - half_w;
      v[1] = cy - half_h;
      v[2] = half_w + cx;
      v[3] = half_h + cy;
      v += 4;
    };
    const float cy = (static_cast<float>(i) + centre_offset) * sy;
    float cx = centre_offset * sx;
    for (int j = 0; j < W; ++j, cx += sx) {
      for (int k = 0; k < sizes; ++k) {
        const float size = size_values[k];
        // The size is a fraction of the map's height, and the width is rescaled by H / W to stay
        // square in cells. Size 0.2 on a map 20 wide and 10 high gives half sides of 0.05 and 0.1,
        // which is 2 x 2 cells.
        put(cx, cy, (map_h * size) * half_of_column, size * 0.5f);
      }
      const float size0 = size_values[0];
      // Starts at 1 because ratio 0 is the square already written. Later sizes get no ratio boxes.
      for (int r = 1; r < ratios; ++r) {
        const float root = std::sqrt(ratio_values[r]);
        const float half_w = (((map_h * size0) / map_w) * root) * 0.5f;
        const float half_h = (size0 / root) * 0.5f;
        put(cx, cy, half_w, half_h);
      }
    }
  };
  parallel_run(H, opt.thread_count, row);
  if (clip_to_unit != 0) clip_to_unit_range(boxes, static_cast<size_t>(values));
  top = out;
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(PriorBox, generic);

}  // namespace vorn
