// The packed weight layout of the direct kernels (and of the 3x3 and 2x2
// families that read it): output groups of out_pack channels as tensor
// channels, input groups of in_pack channels as rows, taps as elements, and
// in each element an in_pack x out_pack block of float32 with the output
// lane running fastest: element (p, q, k) holds at float i * out_pack + j
// the weight of output channel p * out_pack + j, input channel
// q * in_pack + i and tap k.
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Mat;

// The pack a form gives a channel count: SSE2 4 for a multiple of 4, else
// 1; AVX and AVX2 8 for a multiple of 8, else 4 for a multiple of 4, else 1.
int direct_pack_for(CpuLevel form, int channels);

// `weights`: the loaded float32 weights, flat, in the layer's order (output
// channel, input channel, tap). `in_pack` must divide num_input and
// `out_pack` num_output. `packed` is created on the default heap with
// w = maxk, h = num_input / in_pack, c = num_output / out_pack; it is empty
// when that allocation fails.
void build_packed_weight_layout(const Mat& weights, int maxk, int num_input, int num_output, int in_pack, int out_pack,
                                Mat& packed);

}  // namespace vorn
