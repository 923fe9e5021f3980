/*
 * Runs the 3x3 convolution from a pack 8 input to a pack 1 output: a kernel chosen by CPU level, a
 * plan of raw pointers and strides, then one parallel_for task for each output channel. A task
 * fills its channel with the bias before it adds the input groups, so what top held before does
 * not matter.
 */
#include "nn/layers/conv/Conv3x3Pack8to1.h"

#include "nn/layers/conv/Conv3x3Pack8to1Kernels.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

struct Conv3x3Pack8to1Run {
  Conv3x3Pack8to1Kernel kernel;
  const Conv3x3Pack8to1Plan* plan;
};

void conv3x3_pack8to1_run_channel(int p, void* context) {
  const Conv3x3Pack8to1Run& run = *static_cast<const Conv3x3Pack8to1Run*>(context);
  run.kernel(*run.plan, p);
}

}  // namespace

int conv_3x3_s1_pack8to1(CpuLevel form, const Mat& padded, Mat& top, const Mat& packed_weights, const Mat& bias,
                         const RunOptions& opt) {
  const Conv3x3Pack8to1Kernel kernel = form == CpuLevel::avx2  ? level_avx2::conv3x3_pack8to1_kernel()
                                       : form == CpuLevel::avx ? level_avx::conv3x3_pack8to1_kernel()
                                                               : level_sse2::conv3x3_pack8to1_kernel();
  // Comes before the first task, so on kFailed the values in top are untouched.
  if (kernel == nullptr) return kFailed;
  Conv3x3Pack8to1Plan plan;
  plan.input = static_cast<const float*>(padded.data);
  plan.input_channel_floats = static_cast<long>(padded.channel_step) * 8;
  plan.groups = padded.c;
  plan.input_w = padded.w;
  plan.outw = top.w;
  plan.outh = top.h;
  plan.weights = static_cast<const float*>(packed_weights.data);
  plan.weight_channel_floats = static_cast<long>(packed_weights.channel_step) * 8;
  plan.bias = bias.is_empty() ? nullptr : static_cast<const float*>(bias.data);
  plan.output = static_cast<float*>(top.data);
  plan.output_channel_floats = static_cast<long>(top.channel_step);
  // The tasks reach the run and, through it, the plan by pointer; both live in this stack frame
  // and must outlast the last task.
  Conv3x3Pack8to1Run run{kernel, &plan};
  parallel_for(top.c, opt.thread_count, conv3x3_pack8to1_run_channel, &run);
  return 0;
}

}  // namespace vorn
