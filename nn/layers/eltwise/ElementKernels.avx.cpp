// AVX level file: the element-wise loops (ElementKernels.cpp) built with
// -mavx only, widths 4 and 8: no fused step, the power's integer steps on
// 128-bit halves. The AVX2 forms run these too, but for the two width-8
// entries of ElementKernels.avx2.cpp.
#include "nn/layers/eltwise/ElementKernels.cpp"
