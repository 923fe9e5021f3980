// AVX2 level file: the pack-8 and 3x3 pack-4 depthwise kernels
// (DepthwiseKernels.cpp) built with AVX2, FMA and F16C: one fused
// multiply-add a tap; the float16 3x3 weights widened with F16C.
#include "nn/layers/depthwise/DepthwiseKernels.cpp"
