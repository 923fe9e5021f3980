// AVX level file: the 3x3 pack 8 kernel (Conv3x3Pack8Kernels.cpp) built with
// -mavx only: each product rounded, then added.
#include "nn/layers/conv/Conv3x3Pack8Kernels.cpp"
