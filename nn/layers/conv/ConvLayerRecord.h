// What the one-dimensional, transposed and volumetric convolution layers
// share of their parameter and weight records: the weight count and
// activation argument checks of load_param and the weight file record of
// load_model (weights as a tagged array, then the bias as raw float32).
// Each failure names the layer in its message.
#pragma once

#include <cstdint>

namespace vorn {

class Mat;
class ModelBin;

// kFailed, with a message, unless `weight_count` is a positive multiple of
// `per_input` (`what`: "kernel width x output channels", ...).
int check_conv_weight_count(const char* layer, int weight_count, int64_t per_input, const char* what);

// kFailed, with a message, when `args` holds fewer than `needed` values.
int check_conv_activation_args(const char* layer, int kind, const Mat& args, int needed);

// Reads the record into `weights` and, when `has_bias`, `bias`:
// kEmptyTensor, with a message, for a missing or short array; kFailed for
// weights that are not float32.
int load_conv_weights(const char* layer, const ModelBin& mb, int weight_count, int has_bias, int output_channels,
                      Mat& weights, Mat& bias);

}  // namespace vorn
