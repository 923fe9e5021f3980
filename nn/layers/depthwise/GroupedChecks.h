// The checks the grouped convolution layers (ConvolutionDepthWise, its
// one-dimensional and volumetric forms) share, each naming the layer in its
// one diagnostic line: the parameters of load_param, the weight record of
// load_model, the channels and weights a forward meets, and windows that
// must fit inside the padded input before anything reads it.
#pragma once

#include <cstdint>

namespace vorn {

class Mat;
class ModelBin;

// kFailed for a group count below 1 (every loop divides by it); then
// kEmptyTensor for output channels that do not split into the groups.
int check_group_params(const char* layer, int group_count, int output_channels);

// kFailed unless every value of `values` (strides, dilations, ...) is at
// least 1; `what` names them in the message.
int check_at_least_one(const char* layer, const char* what, const int* values, int count);

// kFailed, with a message, for a dilated kernel extent past
// kMaxLayerGeometry (LayerLimits.h).
int check_kernel_extent(const char* layer, int64_t extent);

// kFailed, with a message, when a value of `values` (strides, dilations,
// pads, output sizes: `what` names them) is past kMaxLayerGeometry: the
// padded and output extents made from them stay within int and memory.
int check_window_geometry(const char* layer, const char* what, const int* values, int count);

// The weights (`weight_count` values, tagged; int8 only with `int8_ok`) and
// with `has_bias` the bias (`output_channels` raw float32 values).
// kEmptyTensor, with a message, for a missing or short array; kFailed for
// int8 weights a layer cannot read.
int load_grouped_weights(const char* layer, const ModelBin& mb, int weight_count, int has_bias, int output_channels,
                         bool int8_ok, Mat& weights, Mat& bias);

// kFailed, with a message, unless `channels` split into `group_count`
// groups; `what` is "input channels", "kernel blob output channels", ...
int check_channels_split(const char* layer, const char* what, int channels, int group_count);

// kFailed, with a message, unless `weights` values are output channels x
// (input channels / groups) x taps; `source` names the count in the
// message ("weight_count", "kernel blob value count").
int check_weights_fit(const char* layer, const char* source, int64_t weights, int output_channels, int input_channels,
                      int group_count, int64_t taps);

// The output extents of windows of `extents` (dilated kernel sizes) moving
// by `strides` over `padded` extents, `dims` axes in the order w, h, d:
// (padded - extent) / stride + 1 each. kEmptyTensor, with a message, when a
// kernel extent exceeds its padded extent (a window would start or reach
// outside the input).
int fit_windows(const char* layer, int dims, const int* padded, const int* extents, const int* strides, int* out);

// A dilated kernel's extent, (kernel - 1) x dilation + 1, in 64 bits.
int64_t dilated_extent(int kernel, int dilation);

// A kernel or bias blob given as an input: unpacked float32 (the network
// hands these layers unpacked blobs).
bool unpacked_floats(const Mat& m);

// The number of values a tensor holds (packed lanes counted), 0 when empty.
int64_t value_count(const Mat& m);

}  // namespace vorn
