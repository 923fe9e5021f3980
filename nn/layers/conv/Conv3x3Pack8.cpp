/*
 * Runs the 3x3 pack 8 convolution over whole blobs: the CPU level picks a kernel, the blobs are
 * flattened into a plan of raw pointers and float strides, and parallel_for hands out one output
 * group a task. The tasks share the plan read-only and each writes its own group, so their order
 * does not matter.
 */
#include "nn/layers/conv/Conv3x3Pack8.h"

#include "nn/layers/conv/Conv3x3Pack8Kernels.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

struct Conv3x3Pack8Run {
  Conv3x3Pack8Kernel kernel;
  const Conv3x3Pack8Plan* plan;
};

void conv3x3_pack8_run_group(int p, void* context) {
  const Conv3x3Pack8Run& run = *static_cast<const Conv3x3Pack8Run*>(context);
  run.kernel(*run.plan, p);
}

}  // namespace

int conv_3x3_s1_pack8(CpuLevel form, const Mat& padded, Mat& top, const Mat& packed_weights, const Mat& bias,
                      const RunOptions& opt) {
  const Conv3x3Pack8Kernel kernel = form == CpuLevel::avx2  ? level_avx2::conv3x3_pack8_kernel()
                                    : form == CpuLevel::avx ? level_avx::conv3x3_pack8_kernel()
                                                            : level_sse2::conv3x3_pack8_kernel();
  if (kernel == nullptr) return kFailed;
  Conv3x3Pack8Plan plan;
  plan.input = static_cast<const float*>(padded.data);
  plan.input_group_floats = static_cast<long>(padded.channel_step) * 8;
  plan.groups = padded.c;
  plan.w_in = padded.w;
  plan.weights = static_cast<const float*>(packed_weights.data);
  // The step counts elements of 64 floats here (8 input by 8 output lanes); nine of them, one a
  // tap, make the 576-float block the kernel moves by per input group.
  plan.weight_group_floats = static_cast<long>(packed_weights.channel_step) * 64;
  plan.bias = bias.is_empty() ? nullptr : static_cast<const float*>(bias.data);
  plan.output = static_cast<float*>(top.data);
  plan.output_group_floats = static_cast<long>(top.channel_step) * 8;
  plan.outw = top.w;
  plan.outh = top.h;
  Conv3x3Pack8Run run{kernel, &plan};
  parallel_for(top.c, opt.thread_count, conv3x3_pack8_run_group, &run);
  return 0;
}

}  // namespace vorn
