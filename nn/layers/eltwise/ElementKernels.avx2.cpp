// AVX2 level file: from the element-wise loops (ElementKernels.cpp) only the
// width-8 power, whose vector math takes 256-bit integer steps, and the
// fused width-8 weighted sums.
#include "nn/layers/eltwise/ElementKernels.cpp"
