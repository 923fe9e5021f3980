// AVX level file: the dense kernels (DenseKernels.cpp) built with -mavx
// only: each product rounded, then added.
#include "nn/layers/dense/DenseKernels.cpp"
