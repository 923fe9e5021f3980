// AVX level file: the 8-lane activation (Conv1dActivation.cpp), every step
// rounded on its own.
#include "nn/layers/conv/Conv1dActivation.cpp"
