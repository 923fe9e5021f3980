// AVX level file: the 3x3 pack 1 to 4 kernels (Conv3x3Pack1to4Kernels.cpp)
// built with -mavx only: 4 lanes that multiply, then add.
#include "nn/layers/conv/Conv3x3Pack1to4Kernels.cpp"
