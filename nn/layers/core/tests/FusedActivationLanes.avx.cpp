// The fused activation test entry built with -mavx: 8 lanes, every step rounded.
#include "nn/layers/core/tests/FusedActivationLanes.cpp"
