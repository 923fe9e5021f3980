// AVX2 level file: the pack 8 Winograd stages (WinogradPack8Kernels.cpp)
// built with AVX2, FMA and F16C: the transforms' factored terms and the
// product's groups of tiles fuse multiply and add.
#include "nn/layers/conv/WinogradPack8Kernels.cpp"
