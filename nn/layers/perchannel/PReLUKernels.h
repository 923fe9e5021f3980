// PReLU's 8-lane vector rule, x = max(x, 0) + s * min(x, 0) (a multiply,
// then an add; a NaN stays NaN), over `groups` groups of 8 floats where lane
// l uses s[l]. Plain declarations only: the definition lives in the AVX
// level file.
#pragma once

namespace vorn {
namespace level_avx {

void prelu8(float* x, long groups, const float* s);

}  // namespace level_avx
}  // namespace vorn
