// AVX2 level file: the 3x3 pack 1 to 4 kernels (Conv3x3Pack1to4Kernels.cpp)
// built with AVX2, FMA and F16C: 4 lanes that fuse multiply and add.
#include "nn/layers/conv/Conv3x3Pack1to4Kernels.cpp"
