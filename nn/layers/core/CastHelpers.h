// Storage-type conversions, each one run of a one-off Cast layer. None
// returns a value: an empty output means the conversion failed.
#pragma once

namespace vorn {

class Mat;
class RunOptions;

void cast_bf16_to_f32(const Mat& in, Mat& out, const RunOptions& opt);
void cast_f32_to_bf16(const Mat& in, Mat& out, const RunOptions& opt);
void cast_f32_to_f16(const Mat& in, Mat& out, const RunOptions& opt);
void cast_int8_to_f32(const Mat& in, Mat& out, const RunOptions& opt);

}  // namespace vorn
