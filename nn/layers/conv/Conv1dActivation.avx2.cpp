// AVX2 level file: the 8-lane activation (Conv1dActivation.cpp) with the
// fused HardSwish ramp and Mish step.
#include "nn/layers/conv/Conv1dActivation.cpp"
