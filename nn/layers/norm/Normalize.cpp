/*
 * Scales a blob in place by the reciprocal of an L2 norm times loaded factors. load_param must run
 * before load_model, because scale_count sets how many factors are read. forward_in_place checks
 * the blob and the factor count before it writes a value, then the two flags choose one norm for
 * the whole blob, one per channel, or one per position across the channels. These paths share
 * reciprocal_norm, so epsilon acts alike in each.
 */
#include "nn/layers/norm/Normalize.h"

#include <cmath>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/norm/ChannelPasses.h"
#include "nn/layers/norm/NormBlob.h"

namespace vorn {

namespace {

// The larger of a and b; a when the comparison fails (a NaN stays).
float larger(float a, float b) { return a < b ? b : a; }

}  // namespace

Normalize::Normalize()
    : norm_over_space(0), norm_over_channels(1), shared_scale(0), epsilon(0.0001f), scale_count(0), epsilon_mode(0) {
  single_io = true;
  can_run_in_place = true;
}

int Normalize::load_param(const ParamDict& pd) {
  norm_over_space = pd.get_int(0, 0);
  shared_scale = pd.get_int(1, 0);
  epsilon = pd.get_float(2, 0.0001f);
  scale_count = pd.get_int(3, 0);
  norm_over_channels = pd.get_int(4, 1);
  epsilon_mode = pd.get_int(9, 0);
  return 0;
}

int Normalize::load_model(const ModelBin& mb) {
  scale_values = mb.load_1d(scale_count, ModelBin::kRawFloat32);
  if (scale_values.is_empty()) return kEmptyTensor;
  return 0;
}

// The modes differ most near zero: with s = 0 and epsilon = 0.0001, mode 0 and the last form give
// about 100, while mode 1 gives about 10000, since there epsilon bounds the root and not the sum.
float Normalize::reciprocal_norm(float s) const {
  if (epsilon_mode == 0) return static_cast<float>(1.0 / std::sqrt(static_cast<double>(s + epsilon)));
  if (epsilon_mode == 1) return 1.f / larger(std::sqrt(s), epsilon);
  return static_cast<float>(1.0 / std::sqrt(static_cast<double>(larger(s, epsilon))));
}

int Normalize::forward_in_place(Mat& blob, const RunOptions& opt) const {
  if (!norm_blob_has_values(blob)) return 0;
  if (!norm_blob_accepted("Normalize", blob)) return kFailed;
  const int c = blob.ndims == 3 ? blob.c : 1;
  // Factors that are not four bytes wide count as none, so the check below also keeps scale[q]
  // within the tensor for q up to c - 1.
  const long long held = scale_values.is_empty() || scale_values.elem_bytes != 4 ? 0 : scale_values.w;
  const long long needed = shared_scale != 0 ? 1 : c;
  if (held < needed) {
    diagnostic("Normalize has %lld scale factors for %lld channels", held, needed);
    return kFailed;
  }
  const float* scale = static_cast<const float*>(scale_values.data);
  const size_t size = channel_size(blob);

  if (norm_over_space != 0 && norm_over_channels != 0) {
    Mat squares(c, 4u, opt.scratch_allocator);
    if (squares.is_empty()) return kEmptyTensor;
    float* sums = static_cast<float*>(squares.data);
    channel_square_sums(blob, sums, opt.thread_count);
    float total = 0.f;
    // Added in channel order outside the parallel pass, so the rounding of this step does not
    // depend on the thread count.
    for (int q = 0; q < c; ++q) total += sums[q];
    const float a = reciprocal_norm(total);
    if (shared_scale != 0) {
      scale_all_channels(blob, a * scale[0], opt.thread_count);
      return 0;
    }
    auto channel = [&](int q) {
      const float factor = a * scale[q];
      float* x = channel_floats(blob, q);
      for (size_t i = 0; i < size; ++i) x[i] *= factor;
    };
    parallel_run(c, opt.thread_count, channel);
    return 0;
  }

  if (norm_over_space != 0) {
    auto channel = [&](int q) {
      float* x = channel_floats(blob, q);
      float sum = 0.f;
      for (size_t i = 0; i < size; ++i) sum += x[i] * x[i];
      const float factor = (shared_scale != 0 ? scale[0] : scale[q]) * reciprocal_norm(sum);
      for (size_t i = 0; i < size; ++i) x[i] *= factor;
    };
    parallel_run(c, opt.thread_count, channel);
    return 0;
  }

  if (norm_over_channels != 0) {
    Mat factors(static_cast<int>(size), 4u, opt.scratch_allocator);
    if (factors.is_empty()) return kEmptyTensor;
    float* f = static_cast<float*>(factors.data);
    auto position = [&](int i) {
      float sum = 0.f;
      for (int q = 0; q < c; ++q) {
        const float v = channel_floats(blob, q)[i];
        sum += v * v;
      }
      // Values 3 and 4 at one position sum to 25, so f is about 0.2; a shared factor of 20 makes
      // it about 4 and the outputs about 12 and 16.
      f[i] = shared_scale != 0 ? reciprocal_norm(sum) * scale[0] : reciprocal_norm(sum);
    };
    parallel_run(static_cast<int>(size), opt.thread_count, position);
    // Must start after the last factor is computed: each sum reads its position in all channels,
    // so rewriting a channel earlier would spoil the norms.
    auto channel = [&](int q) {
      float* x = channel_floats(blob, q);
      if (shared_scale != 0) {
        for (size_t i = 0; i < size; ++i) x[i] = f[i] * x[i];
      } else {
        for (size_t i = 0; i < size; ++i) x[i] = (f[i] * x[i]) * scale[q];
      }
    };
    parallel_run(c, opt.thread_count, channel);
  }
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(Normalize, generic);

}  // namespace vorn
