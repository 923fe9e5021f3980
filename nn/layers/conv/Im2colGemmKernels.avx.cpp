// AVX level file: the im2col matrix product kernels (Im2colGemmKernels.cpp)
// built with -mavx only: 8-column tiles that multiply, then add.
#include "nn/layers/conv/Im2colGemmKernels.cpp"
