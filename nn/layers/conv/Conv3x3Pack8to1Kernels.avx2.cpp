// AVX2 level file: the 3x3 pack 8 to 1 kernel (Conv3x3Pack8to1Kernels.cpp)
// built with AVX2, FMA and F16C: the rows of a kernel column fuse.
#include "nn/layers/conv/Conv3x3Pack8to1Kernels.cpp"
