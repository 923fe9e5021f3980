/*
 * Per-channel passes in which the call for channel q touches only that channel's slot or values,
 * so channels need no order among themselves.
 */
#include "nn/layers/norm/ChannelPasses.h"

#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/norm/NormBlob.h"
#include "nn/layers/norm/OrderedSums.h"

namespace vorn {

// The caller provides sums with room for blob.c floats; earlier contents are overwritten.
void channel_square_sums(const Mat& blob, float* sums, int thread_count) {
  const size_t size = channel_size(blob);
  auto channel = [&](int q) { sums[q] = ordered_square_sum(channel_floats(blob, q), size); };
  parallel_run(blob.c, thread_count, channel);
}

void scale_all_channels(Mat& blob, float factor, int thread_count) {
  const size_t size = channel_size(blob);
  auto channel = [&](int q) {
    float* x = channel_floats(blob, q);
    for (size_t i = 0; i < size; ++i) x[i] *= factor;
  };
  parallel_run(blob.c, thread_count, channel);
}

}  // namespace vorn
