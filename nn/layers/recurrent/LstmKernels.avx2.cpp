// AVX2 level file: the LSTM passes (LstmKernels.cpp) with fused gate sums
// and the float16-weight pass.
#include "nn/layers/recurrent/LstmKernels.cpp"
