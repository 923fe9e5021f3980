// Storage-type conversions, each one run of a one-off Cast layer. None
// returns a value: an empty output means the conversion failed.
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

}  // namespace vorn
