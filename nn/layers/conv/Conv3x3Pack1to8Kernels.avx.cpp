// AVX level file: the 3x3 pack 1 to 8 kernels (Conv3x3Pack1to8Kernels.cpp)
// built with -mavx only: each product rounded, then added.
#include "nn/layers/conv/Conv3x3Pack1to8Kernels.cpp"
