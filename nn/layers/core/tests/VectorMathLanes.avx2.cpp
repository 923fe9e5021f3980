// The vector math test entry built with AVX2, FMA and F16C.
#include "nn/layers/core/tests/VectorMathLanes.cpp"
