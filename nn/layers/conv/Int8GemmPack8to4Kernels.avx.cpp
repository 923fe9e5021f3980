// AVX level file: the int8 pack 8 to 4 product (Int8GemmPack8to4Kernels.cpp)
// built with -mavx: the SSE2 operations in VEX encoding, still 128 bits
// wide. The AVX2 form runs this build too.
#include "nn/layers/conv/Int8GemmPack8to4Kernels.cpp"
