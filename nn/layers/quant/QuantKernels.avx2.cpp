// AVX2 level file: the quantization layers' loops (QuantKernels.cpp) built
// with AVX2, FMA and F16C: the 8-lane Requantize loops fuse the bias step and
// the hard-swish ramp, the 8-lane Dequantize loops with a bias the multiply
// and the add.
#include "nn/layers/quant/QuantKernels.cpp"
