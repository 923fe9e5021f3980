// AVX2 level file: LRN's 8-lane loop (LRNKernels.avx.cpp) built with the
// AVX2 flags: the vector math's integer steps on whole registers, no fused
// step.
#include "nn/layers/norm/LRNKernels.avx.cpp"
