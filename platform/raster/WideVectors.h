// Whether the row kernels that have a 256-bit form (AVX2) take it: on when
// the processor runs AVX2. Every form gives the same results (the kernels
// compute in integers); tests turn the wide forms off to compare them with
// the 128-bit ones.
#pragma once

namespace platform::raster {

bool wideVectors();
// Has no effect on a processor without AVX2.
void useWideVectors(bool enabled);

}  // namespace platform::raster
