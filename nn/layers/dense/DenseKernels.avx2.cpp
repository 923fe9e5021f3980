// AVX2 level file: the dense kernels (DenseKernels.cpp) with fused 8-lane
// products and the float16-weight kernels.
#include "nn/layers/dense/DenseKernels.cpp"
