/*
 * Standardises rows or channels in place, then applies weights that belong to positions rather
 * than to channels. A forward call settles the shapes it passes through, checks the rest, and runs
 * the groups in parallel. All groups read the same gamma and beta arrays.
 */
#include "nn/layers/norm/LayerNorm.h"

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/norm/AffineWeights.h"
#include "nn/layers/norm/GroupStatistics.h"
#include "nn/layers/norm/NormBlob.h"

namespace vorn {

LayerNorm::LayerNorm() : weight_count(0), epsilon(0.001f), use_affine(1) {
  single_io = true;
  can_run_in_place = true;
}

int LayerNorm::load_param(const ParamDict& pd) {
  weight_count = pd.get_int(0, 0);
  epsilon = pd.get_float(1, 0.001f);
  use_affine = pd.get_int(2, 1);
  return 0;
}

int LayerNorm::load_model(const ModelBin& mb) {
  if (use_affine == 0) return 0;
  return load_affine_weights(mb, weight_count, gamma_values, beta_values);
}

int LayerNorm::forward_in_place(Mat& blob, const RunOptions& opt) const {
  if (!norm_blob_has_values(blob)) return 0;
  // A four-dimensional blob has no group this layer walks: it passes unchanged.
  if (blob.ndims > 3 && blob.pack_count == 1) return 0;
  if (!norm_blob_accepted("LayerNorm", blob)) return kFailed;
  // Comes after the acceptance check, so a one-dimensional blob that is packed or not made of
  // 4-byte elements still fails instead of passing through.
  if (blob.ndims == 1) return 0;
  // A row of a two-dimensional blob, a channel of a three-dimensional one.
  const size_t n = blob.ndims == 2 ? static_cast<size_t>(blob.w) : channel_size(blob);
  // A blob with w = 4 and h = 3 gives 3 groups of 4 values and needs 4 gammas and 4 betas, not 12.
  const int groups = blob.ndims == 2 ? blob.h : blob.c;
  if (use_affine != 0 &&
      !affine_weights_cover("LayerNorm", gamma_values, beta_values, static_cast<long long>(n), "positions per group"))
    return kFailed;
  const float* gamma = static_cast<const float*>(gamma_values.data);
  const float* beta = static_cast<const float*>(beta_values.data);
  auto group = [&](int k) {
    // Rows lie w floats apart from the start of the data, while channels are located through
    // channel_floats.
    float* x = blob.ndims == 2 ? static_cast<float*>(blob.data) + k * n : channel_floats(blob, k);
    const FoldedAffine f = fold_plain(group_statistics(x, n, epsilon));
    if (use_affine == 0) {
      // Without weights the folded step is the whole result, and the null or unused weight arrays
      // are not read.
      multiply_add(x, n, f);
      return;
    }
    // Standardised first, then gamma and beta of the position.
    for (size_t i = 0; i < n; ++i) x[i] = (f.a * x[i] + f.b) * gamma[i] + beta[i];
  };
  parallel_run(groups, opt.thread_count, group);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(LayerNorm, generic);

}  // namespace vorn
