// The channel loop of element-wise combining: the output walked as blocks of
// rows, each channel handed to a level's walk (ElementKernels.h) with where
// its operands start. Operands are described by where channel q's data
// starts, so a per-channel vector, a shared plane and a one-element value
// differ only in their stride. Strides and steps count elements of the
// walk's width; the floats of a channel's alignment gap are never touched.
#pragma once

#include <cstddef>

#include "nn/layers/eltwise/ElementKernels.h"

namespace vorn {

// Channel q of an operand starts `stride` elements after `base`: the
// channel step, 0 for a shared plane or value, a row length or 1 for rows
// of a matrix or vector.
struct OperandStart {
  const float* base;
  size_t stride;
};

// The output walked as `channels` blocks of `rows` x `row_length` elements.
struct OutputWalk {
  float* data;
  size_t channel_step;
  int channels;
  long rows;
  long row_length;
  bool parallel;
};

struct CaseWalk {
  Broadcast kind;
  OutputWalk out;
  OperandStart a;
  OperandStart b;
};

// Runs `walk` over every channel of `w.out` (in parallel with `threads`
// threads where the walk says so); elements are `width` floats.
void run_case_walk(const CaseWalk& w, int width, ChannelWalk walk, int threads);

}  // namespace vorn
