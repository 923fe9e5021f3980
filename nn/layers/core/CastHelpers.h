// Storage-type and quantization conversions, each one run of a one-off
// layer (Cast, Quantize, Dequantize, Requantize). An empty output means the
// conversion failed; the quantization helpers also return the failing
// step's result (0 when the conversion ran).
#pragma once

namespace vorn {

class Mat;
class RunOptions;

// The storage types a Cast layer converts between (its parameters 0 and 1).
constexpr int kCastFloat32 = 1;
constexpr int kCastFloat16 = 2;
constexpr int kCastInt8 = 3;
constexpr int kCastBfloat16 = 4;

void cast_bf16_to_f32(const Mat& in, Mat& out, const RunOptions& opt);
void cast_f32_to_bf16(const Mat& in, Mat& out, const RunOptions& opt);
void cast_f32_to_f16(const Mat& in, Mat& out, const RunOptions& opt);
void cast_int8_to_f32(const Mat& in, Mat& out, const RunOptions& opt);

// float32 to int8 with one scale (w 1) or one per unpacked outer index.
int quantize_tensor(const Mat& in, Mat& out, const Mat& scales, const RunOptions& opt);
// int32 to float32: x * scale + bias; `biases` empty for no bias.
int dequantize_tensor(const Mat& in, Mat& out, const Mat& scales, const Mat& biases, const RunOptions& opt);
// int32 to int8 through input scales, biases (empty: none), the fused
// activation `activation` with its arguments, and output scales.
int requantize_tensor(const Mat& in, Mat& out, const Mat& input_scales, const Mat& output_scales, const Mat& biases,
                      int activation, const Mat& activation_args, const RunOptions& opt);

}  // namespace vorn
