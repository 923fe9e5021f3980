// AVX level file: the 1x1 convolution products (Conv1x1GemmKernels.cpp)
// built with -mavx only: every product is rounded before its addition.
#include "nn/layers/conv/Conv1x1GemmKernels.cpp"
