// AVX2 level file: the direct kernels (DirectKernels.cpp) built with AVX2,
// FMA and F16C: the pack 1 to 8, 4 to 8 and 8 to 4 kernels fuse multiply
// and add; the others compute as in the AVX build.
#include "nn/layers/conv/DirectKernels.cpp"
