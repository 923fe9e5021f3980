// AVX level file: the LSTM passes (LstmKernels.cpp) built with -mavx only:
// each product rounded, then added.
#include "nn/layers/recurrent/LstmKernels.cpp"
