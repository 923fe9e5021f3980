// Runs a one-off Flatten layer: every value of a tensor, channel by channel
// (within a channel w fastest, then h, then d), on one axis. With packing
// on the result may be packed by 4 or 8 (int8), which keeps the values in
// order; `out` is empty on failure.
#pragma once

namespace vorn {

class Mat;
class RunOptions;

void flatten_tensor(const Mat& in, Mat& out, const RunOptions& opt);

}  // namespace vorn
