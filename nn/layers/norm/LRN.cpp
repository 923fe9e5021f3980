#include "nn/layers/norm/LRN.h"

#include <cmath>
#include <cstring>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/OneOffLayerRun.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/norm/LRNKernels.h"
#include "nn/layers/norm/NormBlob.h"

namespace vorn {

namespace {

constexpr int kAcrossChannels = 0;
constexpr int kWithinChannel = 1;
// The widest square window whose entry count fits an int.
constexpr int kWidestSquareWindow = 46340;

bool vector_level(CpuLevel level) { return level == CpuLevel::avx || level == CpuLevel::avx2; }

// x * base^-beta in double with the C library's pow, rounded once.
float raised(float x, float base, float negative_beta) {
  return static_cast<float>(static_cast<double>(x) *
                            std::pow(static_cast<double>(base), static_cast<double>(negative_beta)));
}

// The within-channel window sum of the generic and SSE2 forms: eight partial
// sums over the whole eights, combined pairwise, then the rest in order.
float window_sum_in_eights(const float* p, const int* offsets, int n) {
  if (n < 8) {
    float s = 0.f;
    for (int k = 0; k < n; ++k) s += p[offsets[k]];
    return s;
  }
  float partial[8] = {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f};
  const int whole = n / 8 * 8;
  for (int k = 0; k < whole; ++k) partial[k % 8] += p[offsets[k]];
  float s =
      ((partial[0] + partial[4]) + (partial[2] + partial[6])) + ((partial[1] + partial[5]) + (partial[3] + partial[7]));
  for (int k = whole; k < n; ++k) s += p[offsets[k]];
  return s;
}

// A one-off Padding layer, reached through the registry like every layer
// of another family: a constant border of zeros, `before` rows and columns
// ahead of the values and `after` behind them. `out` is empty on failure.
void pad_with_zeros(const Mat& in, Mat& out, int before, int after, const RunOptions& opt) {
  ParamDict pd;
  pd.set_int(0, before);
  pd.set_int(1, after);
  pd.set_int(2, before);
  pd.set_int(3, after);
  pd.set_int(4, 0);
  pd.set_float(5, 0.f);
  run_layer_once(LayerType::Padding, pd, nullptr, in, out, opt);
}

// The AVX forms sum every window in order.
float window_sum_in_order(const float* p, const int* offsets, int n) {
  float s = 0.f;
  for (int k = 0; k < n; ++k) s += p[offsets[k]];
  return s;
}

}  // namespace

LRN::LRN() : norm_region(0), window_size(5), alpha(1.f), beta(0.75f), offset(1.f) {
  single_io = true;
  can_run_in_place = true;
}

int LRN::load_param(const ParamDict& pd) {
  norm_region = pd.get_int(0, 0);
  window_size = pd.get_int(1, 5);
  alpha = pd.get_float(2, 1.f);
  beta = pd.get_float(3, 0.75f);
  offset = pd.get_float(4, 1.f);
  if (window_size < 1) {
    diagnostic("LRN window_size %d must be at least 1", window_size);
    return kFailed;
  }
  return 0;
}

int LRN::normalise(Mat& blob, const RunOptions& opt, CpuLevel level) const {
  if (blob.ndims >= 1 && !norm_blob_accepted("LRN", blob)) return kFailed;
  const int w = blob.w;
  const int h = blob.ndims >= 2 ? blob.h : 1;
  const int c = blob.ndims >= 3 ? blob.c : 1;
  const size_t size = static_cast<size_t>(w) * h;
  const float negative_beta = -beta;

  Mat squared_input(w, h, c, 4u, opt.scratch_allocator);
  if (squared_input.is_empty()) return kEmptyTensor;
  auto square = [&](int q) {
    const float* x = channel_floats(blob, q);
    float* s = channel_floats(squared_input, q);
    for (size_t i = 0; i < size; ++i) s[i] = x[i] * x[i];
  };
  parallel_run(c, opt.thread_count, square);

  if (norm_region == kAcrossChannels) {
    Mat window_sums(w, h, c, 4u, opt.scratch_allocator);
    if (window_sums.is_empty()) return kEmptyTensor;
    std::memset(window_sums.data, 0, static_cast<size_t>(c) * window_sums.channel_step * 4);
    const float alpha_prime = alpha / static_cast<float>(window_size);
    const int half = window_size / 2;
    auto channel = [&](int q) {
      float* sums = channel_floats(window_sums, q);
      // The window's channels in increasing order, clipped at both ends.
      const int first = q - half < 0 ? 0 : q - half;
      const int last = half >= c - q ? c - 1 : q + half;
      for (int p = first; p <= last; ++p) {
        const float* s = channel_floats(squared_input, p);
        for (size_t i = 0; i < size; ++i) sums[i] += s[i];
      }
      float* x = channel_floats(blob, q);
      size_t i = 0;
      if (vector_level(level)) {
        const long groups = static_cast<long>(size / 8);
        if (level == CpuLevel::avx2)
          level_avx2::lrn_scale8(x, sums, groups, alpha_prime, offset, negative_beta);
        else
          level_avx::lrn_scale8(x, sums, groups, alpha_prime, offset, negative_beta);
        i = static_cast<size_t>(groups) * 8;
      }
      for (; i < size; ++i) x[i] = raised(x[i], alpha_prime * sums[i] + offset, negative_beta);
    };
    parallel_run(c, opt.thread_count, channel);
    return 0;
  }
  if (norm_region != kWithinChannel) return 0;

  // The window's window_size^2 offsets are ints.
  if (window_size > kWidestSquareWindow) {
    diagnostic("LRN window_size %d is too wide for a window within a channel (at most %d)", window_size,
               kWidestSquareWindow);
    return kFailed;
  }
  // Positions outside the blob count as zeros: the squares get a border of
  // half before and window_size - half - 1 after, in rows and columns.
  const int half = window_size / 2;
  Mat bordered = squared_input;
  if (half > 0) {
    RunOptions scratch_opt = opt;
    scratch_opt.tensor_allocator = opt.scratch_allocator;
    if (level == CpuLevel::base) scratch_opt.enable_packed_layout = false;
    const int after = window_size - half - 1;
    pad_with_zeros(squared_input, bordered, half, after, scratch_opt);
    if (bordered.is_empty()) return kEmptyTensor;
  }
  const int wide = bordered.w;
  const float alpha_prime = alpha / static_cast<float>(window_size * window_size);
  const int n = window_size * window_size;
  // From the heap as a tensor, so that a failed allocation is an empty
  // tensor rather than an exception.
  Mat window_offsets(n, 4u, nullptr);
  if (window_offsets.is_empty()) return kEmptyTensor;
  int* offsets = static_cast<int*>(window_offsets.data);
  for (int r = 0; r < window_size; ++r)
    for (int s = 0; s < window_size; ++s) offsets[r * window_size + s] = r * wide + s;
  const bool in_order = vector_level(level);
  auto channel = [&](int q) {
    float* x = channel_floats(blob, q);
    const float* squares = channel_floats(bordered, q);
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j) {
        const float* p = squares + static_cast<size_t>(i) * wide + j;
        const float sum = in_order ? window_sum_in_order(p, offsets, n) : window_sum_in_eights(p, offsets, n);
        float& v = x[static_cast<size_t>(i) * w + j];
        v = raised(v, alpha_prime * sum + offset, negative_beta);
      }
  };
  parallel_run(c, opt.thread_count, channel);
  return 0;
}

int LRN::forward_in_place(Mat& blob, const RunOptions& opt) const { return normalise(blob, opt, CpuLevel::base); }

template <CpuLevel L>
int LayerForm<LRN, L>::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return normalise(blob, opt, L);
}

VORN_DEFINE_LAYER_CLASSES(LRN, cpu_forms);

}  // namespace vorn
