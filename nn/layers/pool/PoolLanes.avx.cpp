// AVX level file: the packed pooling kernels (PoolLanes.cpp) built with -mavx
// only: pack 4 in VEX-encoded 128-bit steps, pack 8 and the unpacked
// 2 x 2 stride-2 maximum in 256-bit steps.
#include "nn/layers/pool/PoolLanes.cpp"
