// The checks every forward of the convolution layer makes before it reads a
// weight: the blob's channels against the weights', and a dilated kernel
// that fits inside the padded input. Shared by the reference forward and
// the CPU forms, so that each refuses with the same message.
#pragma once

namespace vorn {

class Convolution;
class Mat;

// 0, or kFailed with a message when the padded blob's channels (c x pack)
// differ from the input channels the weights were made for.
int conv_check_input_channels(const Convolution& layer, const Mat& padded);

// The output size for a padded input and a kernel of `kernel_w` x
// `kernel_h` taps: kEmptyTensor, with a message, when the dilated kernel
// does not fit (no read may start outside the input).
int conv_output_size(const Convolution& layer, const Mat& padded, int kernel_w, int kernel_h, int& outw, int& outh);

}  // namespace vorn
