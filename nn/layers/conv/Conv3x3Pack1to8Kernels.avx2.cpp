// AVX2 level file: the 3x3 pack 1 to 8 kernels (Conv3x3Pack1to8Kernels.cpp)
// built with AVX2, FMA and F16C: one fused multiply-add a product.
#include "nn/layers/conv/Conv3x3Pack1to8Kernels.cpp"
