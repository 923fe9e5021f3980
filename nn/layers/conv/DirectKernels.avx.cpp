// AVX level file: the direct kernels (DirectKernels.cpp) built with -mavx
// only: the 8-lane kernels multiply, then add; no fused step.
#include "nn/layers/conv/DirectKernels.cpp"
