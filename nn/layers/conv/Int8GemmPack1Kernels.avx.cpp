// AVX level file: the pack 1 int8 products (Int8GemmPack1Kernels.cpp) built
// with -mavx: VEX-encoded scalar steps, no fused multiply-add. The AVX2 form
// runs this build too.
#include "nn/layers/conv/Int8GemmPack1Kernels.cpp"
