// AVX2 level file: the 2x2 pack 8 kernels (Conv2x2Pack8Kernels.cpp) built
// with AVX2, FMA and F16C: the products fuse into the chain, the float16
// weights widen with vcvtph2ps.
#include "nn/layers/conv/Conv2x2Pack8Kernels.cpp"
