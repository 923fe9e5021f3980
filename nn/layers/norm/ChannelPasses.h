// The two channel loops MVN and Normalize share, in parallel over the
// channels of a blob of w * h values per channel.
#pragma once

#include "nn/layers/core/Mat.h"

namespace vorn {

// sums[q] = the ordered sum (OrderedSums.h) of the squares of channel q.
void channel_square_sums(const Mat& blob, float* sums, int thread_count);

// Every value of every channel times `factor`.
void scale_all_channels(Mat& blob, float factor, int thread_count);

}  // namespace vorn
