// AVX2 level file: the direct int8 kernels (Int8DirectKernels.cpp) built with
// the AVX2 flags; still 128-bit vectors, the input byte of the pack 1 to 4
// kernel broadcast by the 16-bit broadcast instruction.
#include "nn/layers/conv/Int8DirectKernels.cpp"
