// The vector math test entry built with -mavx (8 lanes on 128-bit integer halves).
#include "nn/layers/core/tests/VectorMathLanes.cpp"
