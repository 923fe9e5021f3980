// AVX level file: the pack 8 Winograd stages (WinogradPack8Kernels.cpp)
// built with -mavx only: every product rounded, then added.
#include "nn/layers/conv/WinogradPack8Kernels.cpp"
