// AVX2 level file: the int8 Winograd kernels (WinogradInt8Kernels.cpp) built
// with AVX2, still on 128-bit vectors.
#include "nn/layers/conv/WinogradInt8Kernels.cpp"
