// The reference loops of the grouped convolutions in one, two and three
// dimensions: the input channels and the output channels split into equal
// groups, output group g computed from input group g alone (depthwise: one
// channel per group). One output value is bias + the sum over its group's
// input channels q and kernel taps t, in that order, of input x weight in
// float32 (int32 for int8 data), then the fused activation. The loop runs
// in parallel over the groups, so each value is computed by one thread in
// the same order at any thread count.
#pragma once

#include "nn/layers/core/FusedActivationForms.h"

namespace vorn {

// Where the values lie. A one-dimensional signal is one row per channel
// (out_h = out_d = 1); a plane has out_d = 1.
struct GroupedGeometry {
  int groups = 0;
  int group_inputs = 0;   // input channels per group
  int group_outputs = 0;  // output channels per group
  int taps = 0;
  const int* tap_offsets = nullptr;  // from the window's first element, tap order
  int out_w = 0;
  int out_h = 1;
  int out_d = 1;
  int stride_x = 1;
  int stride_y = 1;
  int stride_z = 1;
  long in_row = 0;       // elements between rows of an input channel
  long in_plane = 0;     // elements between planes of an input channel
  long in_channel = 0;   // elements between input channels
  long out_channel = 0;  // elements between output channels
};

// Weights ordered output channel, input channel of its group, tap.
struct GroupedFloatRun {
  GroupedGeometry geometry;
  const float* input = nullptr;
  float* output = nullptr;
  const float* weights = nullptr;
  const float* bias = nullptr;  // null: no bias
  FusedActivationArgs activation;
};

void run_grouped_float(const GroupedFloatRun& run, int thread_count);

// The int8 loop: int32 sums of int8 input x int8 weight; per group the
// factor 1 / (weight scale x input scale), 0 for a weight scale of 0; value
// = sum x factor (+ bias), then the activation; with output scales the
// result is requantized to int8 (round half away from zero, -127..127).
struct GroupedInt8Run {
  GroupedGeometry geometry;
  const signed char* input = nullptr;
  void* output = nullptr;  // float, or int8 with output_scales
  const signed char* weights = nullptr;
  const float* bias = nullptr;           // null: no bias
  const float* weight_scales = nullptr;  // one per group
  const float* input_scales = nullptr;   // one per group
  const float* output_scales = nullptr;  // one per group; null: float output
  FusedActivationArgs activation;
};

void run_grouped_int8(const GroupedInt8Run& run, int thread_count);

}  // namespace vorn
