// AVX2 level file: the im2col matrix product kernels (Im2colGemmKernels.cpp)
// built with AVX2, FMA and F16C: the tiles fuse multiply and add.
#include "nn/layers/conv/Im2colGemmKernels.cpp"
