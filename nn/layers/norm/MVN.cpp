/*
 * Centres the input into a separate output and, if asked, scales that output by its deviation. The
 * order matters: channel sums give the means, centring fills the output, and the squares are then
 * summed over the centred output. Per-channel and whole-tensor modes share these passes and differ
 * in how the sums are combined.
 */
#include "nn/layers/norm/MVN.h"

#include <cmath>

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/norm/ChannelPasses.h"
#include "nn/layers/norm/NormBlob.h"
#include "nn/layers/norm/OrderedSums.h"

namespace vorn {

namespace {

// 1 / (sqrt(v) + epsilon): the root and the addition in double, rounded to
// float before the reciprocal.
float deviation_factor(float variance, float epsilon) {
  // At variance 0 epsilon alone keeps the divisor from zero: the default 0.0001 gives a factor of
  // about 10000.
  return 1.f / static_cast<float>(std::sqrt(static_cast<double>(variance)) + static_cast<double>(epsilon));
}

}  // namespace

MVN::MVN() : divide_by_deviation(0), whole_tensor(0), epsilon(0.0001f) {
  single_io = true;
  can_run_in_place = false;
}

int MVN::load_param(const ParamDict& pd) {
  divide_by_deviation = pd.get_int(0, 0);
  whole_tensor = pd.get_int(1, 0);
  epsilon = pd.get_float(2, 0.0001f);
  return 0;
}

int MVN::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (bottom.ndims >= 1 && !norm_blob_accepted("MVN", bottom)) return kFailed;
  const int w = bottom.w;
  const int h = bottom.ndims >= 2 ? bottom.h : 1;
  const int c = bottom.ndims >= 3 ? bottom.c : 1;
  top.create(w, h, c, 4u, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  Mat sums(c, 4u, opt.scratch_allocator);
  if (sums.is_empty()) return kEmptyTensor;

  // Taken from top, whose shape is (w, h, c) with missing dimensions set to 1, so it holds for the
  // input's channels too.
  const size_t size = channel_size(top);
  float* channel_sums = static_cast<float*>(sums.data);
  auto sum_channel = [&](int q) { channel_sums[q] = ordered_sum(channel_floats(bottom, q), size); };
  parallel_run(c, opt.thread_count, sum_channel);

  const float count = static_cast<float>(static_cast<long long>(c) * static_cast<long long>(size));
  // Adds up the channel sums rather than averaging means: sums 6 and 10 over 2 channels of 2
  // values give 16 / 4 = 4.
  const float whole_mean = whole_tensor != 0 ? ordered_sum(channel_sums, static_cast<size_t>(c)) / count : 0.f;
  auto centre = [&](int q) {
    const float mean = whole_tensor != 0 ? whole_mean : (1.f / static_cast<float>(size)) * channel_sums[q];
    const float* in = channel_floats(bottom, q);
    float* out = channel_floats(top, q);
    for (size_t i = 0; i < size; ++i) out[i] = in[i] - mean;
  };
  parallel_run(c, opt.thread_count, centre);
  // The centred values are already in top, so this result is complete.
  if (divide_by_deviation == 0) return 0;

  Mat squares(c, 4u, opt.scratch_allocator);
  if (squares.is_empty()) return kEmptyTensor;
  float* square_sums = static_cast<float*>(squares.data);
  // Reads top, not bottom: its values are already deviations from the mean, so their squares sum
  // to the variance times the count.
  channel_square_sums(top, square_sums, opt.thread_count);
  if (whole_tensor != 0) {
    const float variance = ordered_sum(square_sums, static_cast<size_t>(c)) / count;
    // One factor for all channels, whereas the per-channel path below derives one from each
    // channel's own square sum.
    scale_all_channels(top, deviation_factor(variance, epsilon), opt.thread_count);
    return 0;
  }
  auto scale = [&](int q) {
    const float factor = deviation_factor((1.f / static_cast<float>(size)) * square_sums[q], epsilon);
    float* out = channel_floats(top, q);
    for (size_t i = 0; i < size; ++i) out[i] *= factor;
  };
  parallel_run(c, opt.thread_count, scale);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(MVN, generic);

}  // namespace vorn
