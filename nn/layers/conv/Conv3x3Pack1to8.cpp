/*
 * Runs the 3x3 convolution by filling one plan of raw pointers and strides and handing it to the
 * kernels of the CPU level. Output groups go through parallel_for in two passes, first as pairs,
 * then the odd one left over. The passes share the plan, and each call writes only its own groups.
 */
#include "nn/layers/conv/Conv3x3Pack1to8.h"

#include "nn/layers/conv/Conv3x3Pack1to8Kernels.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

const Conv3x3Pack1to8Kernels* conv3x3_pack1to8_kernels_of(CpuLevel form) {
  if (form == CpuLevel::avx2) return level_avx2::conv3x3_pack1to8_kernels();
  if (form == CpuLevel::avx) return level_avx::conv3x3_pack1to8_kernels();
  return level_sse2::conv3x3_pack1to8_kernels();
}

struct Conv3x3Pack1to8Run {
  Conv3x3Pack1to8Kernel kernel;
  const Conv3x3Pack1to8Plan* plan;
  // Added to the task index, since parallel_for counts from 0 in both passes.
  int first;
};

void conv3x3_pack1to8_index(int index, void* context) {
  const Conv3x3Pack1to8Run& run = *static_cast<const Conv3x3Pack1to8Run*>(context);
  run.kernel(*run.plan, run.first + index);
}

}  // namespace

int conv_3x3_pack1to8(CpuLevel form, int stride, const Mat& padded, Mat& top, const Mat& packed_weights,
                      const Mat& bias, const RunOptions& opt) {
  const Conv3x3Pack1to8Kernels* k = conv3x3_pack1to8_kernels_of(form);
  if (k == nullptr) return kFailed;
  Conv3x3Pack1to8Plan plan;
  plan.input = static_cast<const float*>(padded.data);
  // The input is unpacked, so its step already counts floats; the weight and output steps count
  // elements of 8 floats and are scaled.
  plan.input_channel_floats = static_cast<long>(padded.channel_step);
  plan.w_in = padded.w;
  plan.inch = padded.c;
  plan.weights = static_cast<const float*>(packed_weights.data);
  plan.weight_group_floats = static_cast<long>(packed_weights.channel_step) * 8;
  plan.bias = bias.is_empty() ? nullptr : static_cast<const float*>(bias.data);
  plan.output = static_cast<float*>(top.data);
  plan.output_group_floats = static_cast<long>(top.channel_step) * 8;
  plan.outw = top.w;
  plan.outh = top.h;
  // The pairs first, then (after they have all finished) an odd last group.
  const int pairs = top.c / 2;
  // Any stride but 1 takes the stride 2 kernels, so the caller must pass 1 or 2.
  Conv3x3Pack1to8Run pair{stride == 1 ? k->s1_pair : k->s2_pair, &plan, 0};
  if (pairs > 0) parallel_for(pairs, opt.thread_count, conv3x3_pack1to8_index, &pair);
  // The pair kernel doubles its index, the single one takes a group number: with top.c 5, pair
  // tasks 0 and 1 cover groups 0 to 3 and the single task starts at 4.
  Conv3x3Pack1to8Run single{stride == 1 ? k->s1_single : k->s2_single, &plan, 2 * pairs};
  if (top.c > 2 * pairs) parallel_for(top.c - 2 * pairs, opt.thread_count, conv3x3_pack1to8_index, &single);
  return 0;
}

}  // namespace vorn
