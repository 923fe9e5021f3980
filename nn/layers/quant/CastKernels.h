// Cast's AVX2 loops over the n values of one channel. Plain declarations
// only: the definitions live in the AVX2 level file. No access goes past
// the n values.
#pragma once

namespace vorn {
namespace level_avx2 {

void cast_f32_to_f16(const float* in, unsigned short* out, long n);
void cast_f16_to_f32(const unsigned short* in, float* out, long n);
void cast_f32_to_bf16(const float* in, unsigned short* out, long n);
void cast_bf16_to_f32(const unsigned short* in, float* out, long n);

}  // namespace level_avx2
}  // namespace vorn
