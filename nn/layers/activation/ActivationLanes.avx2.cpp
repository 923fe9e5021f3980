// AVX2 level file: the activation loops (ActivationLanes.cpp) built with
// AVX2, FMA and F16C: 256-bit integer steps in the vector math, and the
// 8-lane fused steps (the hard ramp's multiply-add, tanh_simd's last step).
#include "nn/layers/activation/ActivationLanes.cpp"
