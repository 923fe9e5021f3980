/*
 * Normalises every channel by its own statistics, in place. Loading fills the weights, and a
 * forward call checks the blob and the weights before it writes. The channels then run in
 * parallel, sharing only read access to the weights.
 */
#include "nn/layers/norm/InstanceNorm.h"

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/norm/AffineWeights.h"
#include "nn/layers/norm/GroupStatistics.h"
#include "nn/layers/norm/NormBlob.h"

namespace vorn {

InstanceNorm::InstanceNorm() : channel_count(0), epsilon(0.001f), use_affine(1) {
  single_io = true;
  can_run_in_place = true;
}

int InstanceNorm::load_param(const ParamDict& pd) {
  channel_count = pd.get_int(0, 0);
  epsilon = pd.get_float(1, 0.001f);
  use_affine = pd.get_int(2, 1);
  return 0;
}

int InstanceNorm::load_model(const ModelBin& mb) {
  if (use_affine == 0) return 0;
  return load_affine_weights(mb, channel_count, gamma_values, beta_values);
}

int InstanceNorm::forward_in_place(Mat& blob, const RunOptions& opt) const {
  // Tested first, so a blob without values succeeds with no diagnostic, whatever its element size.
  if (!norm_blob_has_values(blob)) return 0;
  if (!norm_blob_accepted("InstanceNorm", blob)) return kFailed;
  const int channels = blob.ndims == 3 ? blob.c : 1;
  // The need is the blob's channel count, not channel_count: weights for 8 channels also serve a
  // blob of 4.
  if (use_affine != 0 && !affine_weights_cover("InstanceNorm", gamma_values, beta_values, channels, "channels"))
    return kFailed;
  const size_t size = channel_size(blob);
  const float* gamma = static_cast<const float*>(gamma_values.data);
  const float* beta = static_cast<const float*>(beta_values.data);
  auto channel = [&](int q) {
    float* x = channel_floats(blob, q);
    // Both passes over x must end before multiply_add overwrites it.
    const GroupStatistics s = group_statistics(x, size, epsilon);
    multiply_add(x, size, use_affine != 0 ? fold_affine(s, gamma[q], beta[q]) : fold_plain(s));
  };
  parallel_run(channels, opt.thread_count, channel);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(InstanceNorm, generic);

}  // namespace vorn
