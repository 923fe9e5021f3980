// AVX level file: the 2x2 pack 8 kernel (Conv2x2Pack8Kernels.cpp) built
// with -mavx only: every product rounded, then added.
#include "nn/layers/conv/Conv2x2Pack8Kernels.cpp"
