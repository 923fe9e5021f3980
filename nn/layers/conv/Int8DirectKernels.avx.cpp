// AVX level file: the direct int8 kernels (Int8DirectKernels.cpp) built with
// -mavx only; 128-bit vectors, VEX encoded.
#include "nn/layers/conv/Int8DirectKernels.cpp"
