// AVX2 level file: the 3x3 pack 8 kernel (Conv3x3Pack8Kernels.cpp) built
// with AVX2, FMA and F16C: one fused multiply-add a product.
#include "nn/layers/conv/Conv3x3Pack8Kernels.cpp"
