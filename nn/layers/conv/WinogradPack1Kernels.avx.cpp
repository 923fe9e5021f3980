// AVX level file: the pack 1 Winograd product kernels (WinogradPack1Kernels.cpp)
// built with -mavx only: 8 lanes that multiply, then add.
#include "nn/layers/conv/WinogradPack1Kernels.cpp"
