// AVX2 level file: Softmax's 8-lane exponential pass (SoftmaxLanes.avx.cpp)
// built with the AVX2 flags: the vector math's integer steps on whole
// registers, no fused step.
#include "nn/layers/norm/SoftmaxLanes.avx.cpp"
