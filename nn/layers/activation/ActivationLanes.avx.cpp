// AVX level file: the activation loops (ActivationLanes.cpp) built with -mavx
// only: 8-lane groups without fused steps, the vector math's integer steps on
// 128-bit halves.
#include "nn/layers/activation/ActivationLanes.cpp"
