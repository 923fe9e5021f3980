// The checks the convolution layers (plain, one-dimensional, transposed and
// volumetric) share, so that each refuses with the same message: the weight
// count check of load_param, the weight file
// record of load_model (weights as a tagged array, then the bias as raw
// float32), and the forward's checks of the blob's channels and of a
// dilated kernel that fits inside the padded input. Each failure names the
// layer in its message.
#pragma once

#include <cstdint>

#include "nn/layers/core/LayerLimits.h"

namespace vorn {

class Convolution;
class Mat;
class ModelBin;

// The largest stride, pad, output pad, output size or dilated kernel extent
// a network may give a convolution layer (the library's one bound for
// window geometry): the padded sizes and full outputs made from them (sums
// and products with the blob's sizes) are computed without overflow.
inline constexpr int64_t kMaxConvGeometry = kMaxLayerGeometry;

// 0, or kFailed with a message naming the layer and the parameter `name`
// when `value` is past kMaxConvGeometry.
int check_conv_geometry(const char* layer, const char* name, int64_t value);

// The extent of a kernel of `kernel` taps `dilation` apart, without overflow.
inline int64_t dilated_extent(int64_t dilation, int64_t kernel) { return dilation * (kernel - 1) + 1; }

// kFailed, with a message, unless `weight_count` is a positive multiple of
// `per_input` (`what`: "kernel width x output channels", ...).
int check_conv_weight_count(const char* layer, int weight_count, int64_t per_input, const char* what);

// Reads the record into `weights` and, when `has_bias`, `bias`:
// kEmptyTensor, with a message, for a missing or short array; kFailed for
// weights that are not float32.
int load_conv_weights(const char* layer, const ModelBin& mb, int weight_count, int has_bias, int output_channels,
                      Mat& weights, Mat& bias);

// 0, or kFailed with a message when the blob's `channels` differ from the
// `weight_inputs` input channels the weights were made for.
int check_conv_input_channels(const char* layer, int weight_inputs, int channels);

// The same for the convolution layer and a padded blob (c x pack channels).
int conv_check_input_channels(const Convolution& layer, const Mat& padded);

// The output size for a padded input and a kernel of `kernel_w` x
// `kernel_h` taps: kEmptyTensor, with a message, when the dilated kernel
// does not fit (no read may start outside the input).
int conv_output_size(const Convolution& layer, const Mat& padded, int kernel_w, int kernel_h, int& outw, int& outh);

}  // namespace vorn
