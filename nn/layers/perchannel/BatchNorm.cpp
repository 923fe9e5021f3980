#include "nn/layers/perchannel/BatchNorm.h"

#include <cmath>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/perchannel/AffinePass.h"

namespace vorn {

BatchNorm::BatchNorm() : channel_count(0), epsilon(0.f) {
  single_io = true;
  can_run_in_place = true;
}

int BatchNorm::load_param(const ParamDict& pd) {
  channel_count = pd.get_int(0, 0);
  epsilon = pd.get_float(1, 0.f);
  return 0;
}

int BatchNorm::load_model(const ModelBin& mb) {
  // No weights to read: the tensors would come back empty.
  if (channel_count < 1) {
    diagnostic("BatchNorm channel_count %d must be at least 1", channel_count);
    return kEmptyTensor;
  }
  Mat* const vectors[] = {&gamma_values, &mean_values, &variance_values, &beta_values};
  const char* const names[] = {"gamma", "mean", "variance", "beta"};
  for (int k = 0; k < 4; ++k) {
    *vectors[k] = mb.load_1d(channel_count, ModelBin::kRawFloat32);
    if (vectors[k]->is_empty()) return kEmptyTensor;
    // A weight source over tensors in memory hands over whatever it holds.
    if (float_count(*vectors[k]) < channel_count) {
      diagnostic("BatchNorm %s has %lld values for a channel_count of %d", names[k], float_count(*vectors[k]),
                 channel_count);
      return kFailed;
    }
  }
  folded_addend.create(channel_count, 4u, nullptr);
  if (folded_addend.is_empty()) return kEmptyTensor;
  folded_multiplier.create(channel_count, 4u, nullptr);
  if (folded_multiplier.is_empty()) return kEmptyTensor;

  const float* gamma = static_cast<const float*>(gamma_values.data);
  const float* mean = static_cast<const float*>(mean_values.data);
  const float* variance = static_cast<const float*>(variance_values.data);
  const float* beta = static_cast<const float*>(beta_values.data);
  float* addend = static_cast<float*>(folded_addend.data);
  float* multiplier = static_cast<float*>(folded_multiplier.data);
  // Float32 throughout, in this order, so that every form and every
  // reimplementation gets the same pair: a correctly rounded square root and
  // a true division, no reciprocal estimate. A zero variance with epsilon 0
  // gives an infinite r and follows IEEE rules from there.
  for (int i = 0; i < channel_count; ++i) {
    const float t = variance[i] + epsilon;
    const float s = std::sqrt(t);
    const float r = 1.f / s;
    addend[i] = beta[i] - (mean[i] * gamma[i]) * r;
    multiplier[i] = r * gamma[i];
  }
  return 0;
}

int BatchNorm::normalise(Mat& blob, const RunOptions& opt, CpuLevel level) const {
  if (blob.ndims < 1 || blob.ndims > 4 || blob.is_empty()) return 0;
  if (!check_float32("BatchNorm", blob)) return kFailed;
  if (!check_covers("BatchNorm", "channel values", folded_multiplier.w, unpacked_outer_extent(blob))) return kFailed;
  AffinePass pass;
  pass.multipliers = static_cast<const float*>(folded_multiplier.data);
  pass.addends = static_cast<const float*>(folded_addend.data);
  pass.level = level;
  pass.blocked_runs = blob.ndims >= 3;
  run_affine_pass(outer_runs(blob), pass, opt.thread_count);
  return 0;
}

int BatchNorm::forward_in_place(Mat& blob, const RunOptions& opt) const { return normalise(blob, opt, CpuLevel::base); }

template <CpuLevel L>
int LayerForm<BatchNorm, L>::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return normalise(blob, opt, L);
}

VORN_DEFINE_LAYER_CLASSES(BatchNorm, cpu_forms);

}  // namespace vorn
