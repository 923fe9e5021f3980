// What the two resampling operators share: the names of the resize kinds
// and the output size a zoom factor gives.
#pragma once

#include <cstdint>

namespace drav {

// "Nearest", "Bilinear"; "Invalid" above 1.
const char* GetResizeKindName(uint32_t kind);

// ceil(dim x factor), product and ceiling in single precision, truncated to
// an integer; -1 when the result is not a number or does not fit 32 bits.
int32_t ScaleDim(int32_t dim, float factor);

}  // namespace drav
