/*
 * Normalises groups of neighbouring channels in place, taking the grouping from the loaded
 * parameters. A forward call first runs its checks, so a refused blob is still untouched, then
 * handles the groups in parallel. Each group is read twice, for the sum and for the squared
 * deviations, before its values are overwritten.
 */
#include "nn/layers/norm/GroupNorm.h"

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/norm/AffineWeights.h"
#include "nn/layers/norm/GroupStatistics.h"
#include "nn/layers/norm/NormBlob.h"
#include "nn/layers/norm/OrderedSums.h"

namespace vorn {

GroupNorm::GroupNorm() : group_count(1), channel_count(0), epsilon(0.001f), use_affine(1) {
  single_io = true;
  can_run_in_place = true;
}

int GroupNorm::load_param(const ParamDict& pd) {
  group_count = pd.get_int(0, 1);
  channel_count = pd.get_int(1, 0);
  epsilon = pd.get_float(2, 0.001f);
  use_affine = pd.get_int(3, 1);
  if (group_count < 1) {
    diagnostic("GroupNorm group_count %d must be at least 1", group_count);
    return kFailed;
  }
  return 0;
}

int GroupNorm::load_model(const ModelBin& mb) {
  if (use_affine == 0) return 0;
  return load_affine_weights(mb, channel_count, gamma_values, beta_values);
}

int GroupNorm::forward_in_place(Mat& blob, const RunOptions& opt) const {
  if (!norm_blob_has_values(blob)) return 0;
  if (!norm_blob_accepted("GroupNorm", blob)) return kFailed;
  // Integer division: 10 channels in 3 groups give k = 3, covering channels 0 to 8 and leaving
  // channel 9 as it was.
  const int k = channel_count / group_count;
  // Fewer channels than groups leave nothing to normalise, and a k of 0 would also make the
  // divisor size * k zero.
  if (k < 1) return 0;
  const long long covered = static_cast<long long>(k) * group_count;
  const int channels = blob.ndims == 3 ? blob.c : 1;
  if (covered > channels) {
    diagnostic("GroupNorm has %d groups of %d channels, the blob %d channels", group_count, k, channels);
    return kFailed;
  }
  if (use_affine != 0 && !affine_weights_cover("GroupNorm", gamma_values, beta_values, covered, "channels"))
    return kFailed;
  const size_t size = channel_size(blob);
  // These are read only when use_affine is set, after the check above has shown that they reach
  // index covered - 1.
  const float* gamma = static_cast<const float*>(gamma_values.data);
  const float* beta = static_cast<const float*>(beta_values.data);
  // The sums run channel after channel: each channel's eights, combined,
  // then its leftover values one at a time, into the group's running sum.
  auto group = [&](int g) {
    const int first = g * k;
    float sum = 0.f;
    for (int j = 0; j < k; ++j) sum = ordered_sum(channel_floats(blob, first + j), size, sum, SumTail::kSingles);
    // The same float expression as in statistics_from_sums, so the deviations are taken from
    // exactly the mean that is later folded in.
    const float mean = sum * (1.f / static_cast<float>(size * k));
    float deviation_sum = 0.f;
    for (int j = 0; j < k; ++j)
      deviation_sum =
          ordered_deviation_sum(channel_floats(blob, first + j), size, mean, deviation_sum, SumTail::kSingles);
    const GroupStatistics s = statistics_from_sums(sum, deviation_sum, size * k, epsilon);
    for (int j = 0; j < k; ++j) {
      const int i = first + j;
      // Statistics are shared by the group, but gamma and beta are indexed by the blob's channel
      // i, not by the group.
      multiply_add(channel_floats(blob, i), size, use_affine != 0 ? fold_affine(s, gamma[i], beta[i]) : fold_plain(s));
    }
  };
  parallel_run(group_count, opt.thread_count, group);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(GroupNorm, generic);

}  // namespace vorn
