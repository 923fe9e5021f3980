// AVX level file: the 3x3 pack 8 to 1 kernel (Conv3x3Pack8to1Kernels.cpp)
// built with -mavx only: every product rounded, then added.
#include "nn/layers/conv/Conv3x3Pack8to1Kernels.cpp"
