// AVX level file: the pack-8 depthwise kernels (DepthwiseKernels.cpp) built
// with -mavx only: each product rounded, then added.
#include "nn/layers/depthwise/DepthwiseKernels.cpp"
