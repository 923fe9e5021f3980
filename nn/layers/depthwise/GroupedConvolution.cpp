/*
 * Computes grouped convolutions by handing group indices to parallel_run, with float_group or
 * int8_group doing all the work of one group. Both let each_window pair every output position with
 * the input offset of its window, then sum over the group's input channels and taps. A group
 * writes only its own output channels and the run description is only read, so the groups share no
 * mutable state.
 */
#include "nn/layers/depthwise/GroupedConvolution.h"

#include <cstdint>

#include "nn/layers/core/FloatToInt8.h"
#include "nn/layers/core/ParallelFor.h"

namespace vorn {

namespace {

// Visits every output position of one output channel in storage order with
// the offset of its window's first element inside an input channel.
template <class Visit>
void each_window(const GroupedGeometry& g, Visit visit) {
  long at = 0;
  for (int z = 0; z < g.out_d; ++z) {
    for (int y = 0; y < g.out_h; ++y) {
      // With stride_y = 2, in_row = 10 and stride_x = 2, position y = 1, x = 3 starts at 20 + 6 =
      // 26, while `at` simply counts outputs without gaps.
      const long row_start = z * g.stride_z * g.in_plane + static_cast<long>(y) * g.stride_y * g.in_row;
      for (int x = 0; x < g.out_w; ++x, ++at) visit(at, row_start + static_cast<long>(x) * g.stride_x);
    }
  }
}

void float_group(const GroupedFloatRun& r, int group) {
  const GroupedGeometry& g = r.geometry;
  for (int p = 0; p < g.group_outputs; ++p) {
    const int oc = group * g.group_outputs + p;
    // With 2 outputs and 3 inputs per group and 9 taps, group 1 starts at output channel 2 and its
    // weights at 2 * 3 * 9 = 54.
    const float* kernel = r.weights + static_cast<long>(oc) * g.group_inputs * g.taps;
    const float* first_input = r.input + static_cast<long>(group) * g.group_inputs * g.in_channel;
    float* out = r.output + oc * g.out_channel;
    const float start = r.bias != nullptr ? r.bias[oc] : 0.f;
    each_window(g, [&](long at, long window) {
      // The bias is the first term, not the last; float addition depends on order, so moving it
      // could change the low bits.
      float sum = start;
      const float* k = kernel;
      for (int q = 0; q < g.group_inputs; ++q, k += g.taps) {
        const float* in = first_input + q * g.in_channel + window;
        for (int t = 0; t < g.taps; ++t) sum += in[g.tap_offsets[t]] * k[t];
      }
      out[at] = activate_scalar(sum, r.activation);
    });
  }
}

void int8_group(const GroupedInt8Run& r, int group) {
  const GroupedGeometry& g = r.geometry;
  const float weight_scale = r.weight_scales[group];
  // Weight scale 50 and input scale 20 give 0.001, so a sum of 2500 becomes 2.5; the zero test
  // avoids dividing by 0.
  const float factor = weight_scale == 0.f ? 0.f : 1.f / (weight_scale * r.input_scales[group]);
  const float output_scale = r.output_scales != nullptr ? r.output_scales[group] : 0.f;
  for (int p = 0; p < g.group_outputs; ++p) {
    const int oc = group * g.group_outputs + p;
    const signed char* kernel = r.weights + static_cast<long>(oc) * g.group_inputs * g.taps;
    const signed char* first_input = r.input + static_cast<long>(group) * g.group_inputs * g.in_channel;
    const long out_first = oc * g.out_channel;
    each_window(g, [&](long at, long window) {
      // A product is at most 16384 in magnitude, so group_inputs * taps up to 131071 cannot
      // overflow this sum.
      int32_t sum = 0;
      const signed char* k = kernel;
      for (int q = 0; q < g.group_inputs; ++q, k += g.taps) {
        const signed char* in = first_input + q * g.in_channel + window;
        for (int t = 0; t < g.taps; ++t) sum += static_cast<int32_t>(in[g.tap_offsets[t]]) * k[t];
      }
      float value = static_cast<float>(sum) * factor;
      if (r.bias != nullptr) value += r.bias[oc];
      // Bias and activation apply to the rescaled value; the output scale comes last, just before
      // rounding to int8.
      value = activate_scalar(value, r.activation);
      if (r.output_scales != nullptr)
        static_cast<signed char*>(r.output)[out_first + at] = float_to_int8(value * output_scale);
      else
        static_cast<float*>(r.output)[out_first + at] = value;
    });
  }
}

}  // namespace

void run_grouped_float(const GroupedFloatRun& run, int thread_count) {
  auto body = [&](int group) { float_group(run, group); };
  parallel_run(run.geometry.groups, thread_count, body);
}

void run_grouped_int8(const GroupedInt8Run& run, int thread_count) {
  // The body holds `run` by reference, so the plan and its arrays must stay alive until the groups
  // are done.
  auto body = [&](int group) { int8_group(run, group); };
  parallel_run(run.geometry.groups, thread_count, body);
}

}  // namespace vorn
