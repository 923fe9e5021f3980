// The fused activation test entry built with AVX2, FMA and F16C: the 8-lane
// HardSwish ramp and Mish's 2s - 1 fused.
#include "nn/layers/core/tests/FusedActivationLanes.cpp"
