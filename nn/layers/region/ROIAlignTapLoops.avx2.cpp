// AVX2 level file: the AVX2 form's sample loop (ROIAlignTapLoops.avx.cpp)
// built with the AVX2 flags. Its code stays within AVX and never fuses, so
// it gives the AVX build's bits.
#include "nn/layers/region/ROIAlignTapLoops.avx.cpp"
