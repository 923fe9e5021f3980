// AVX2 level file: the pack 1 Winograd product kernels (WinogradPack1Kernels.cpp)
// built with AVX2, FMA and F16C: groups of four output channels fuse
// multiply and add.
#include "nn/layers/conv/WinogradPack1Kernels.cpp"
