// AVX2 level file: the packed pooling kernels (PoolLanes.cpp) built with the
// AVX2 flags. They use nothing beyond AVX and fuse nothing, so they give the
// AVX build's bits.
#include "nn/layers/pool/PoolLanes.cpp"
