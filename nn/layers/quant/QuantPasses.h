// How the quantization layers' forms hand work to the level loops
// (QuantKernels.h): the table of a level, the lanes of a fixed weight for
// one outer unit, and a one-dimensional run split into one slice per
// thread.
#pragma once

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/quant/QuantKernels.h"

namespace vorn {

class Mat;

// The loops of an SSE2, AVX or AVX2 form.
const QuantKernels& quant_kernels_for(CpuLevel level);

// kWeightFixed for a count of 1 (one value for every index), else
// kWeightAdvancing; kWeightAbsent for a bias count of 0.
int weight_mode(int count);

// Lanes 0..lanes-1 of `lanes` (8 written): the one value of a count-1 array,
// else values[first + l].
void fill_lanes(float (&lanes)[8], const Mat& values, int count, long first, int lanes_used);

// Runs `loop` over run.groups groups split into contiguous slices, one per
// thread: each slice's pointers move on by its first group (input
// run.in_step scalars of 4 bytes, output `lanes` scalars of `out_bytes`,
// advancing weights `lanes` values).
void run_sliced(QuantLoop loop, const QuantRun& run, int lanes, int out_bytes, int thread_count);

}  // namespace vorn
