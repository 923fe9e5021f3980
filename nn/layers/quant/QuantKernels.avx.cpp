// AVX level file: the quantization layers' loops (QuantKernels.cpp) built
// with -mavx only: 8-lane loops without fused steps, integer steps on
// 128-bit halves.
#include "nn/layers/quant/QuantKernels.cpp"
