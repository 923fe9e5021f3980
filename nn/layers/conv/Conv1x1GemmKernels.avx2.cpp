// AVX2 level file: the 1x1 convolution products (Conv1x1GemmKernels.cpp)
// built with AVX2, FMA and F16C: the sequential updates fuse, the float16
// weights widen with vcvtph2ps.
#include "nn/layers/conv/Conv1x1GemmKernels.cpp"
