/*
 * Narrows 2x2 weights to float16 blocks and runs the packed convolution on those or on float32
 * blocks. A run picks the kernel table of the CPU level, describes the blobs as raw pointers and
 * strides in one plan, and has parallel_for call the kernel once per output group. The calls share
 * the plan read-only and each writes its own output group, so they need no locking.
 */
#include "nn/layers/conv/Conv2x2Pack8.h"

#include <cstdint>

#include "nn/layers/conv/Conv2x2Pack8Kernels.h"
#include "nn/layers/core/Float16.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

const Conv2x2Pack8Kernels& conv2x2_pack8_kernels_of(CpuLevel form) {
  if (form == CpuLevel::avx2) return level_avx2::conv2x2_pack8_kernels();
  if (form == CpuLevel::avx) return level_avx::conv2x2_pack8_kernels();
  return level_sse2::conv2x2_pack8_kernels();
}

struct Conv2x2Pack8Run {
  Conv2x2Pack8Kernel kernel;
  const Conv2x2Pack8Plan* plan;
};

void conv2x2_pack8_run_group(int p, void* context) {
  const Conv2x2Pack8Run& run = *static_cast<const Conv2x2Pack8Run*>(context);
  run.kernel(*run.plan, p);
}

}  // namespace

void transform_weights_2x2_pack8_fp16(const Mat& weights, Mat& transformed, int num_input, int num_output,
                                      Allocator* allocator) {
  transformed.create(4, num_input / 8, num_output / 8, 128u, 64, allocator);
  if (transformed.is_empty()) return;
  const float* w = static_cast<const float*>(weights.data);
  for (int p = 0; p + 7 < num_output; p += 8) {
    uint16_t* block = reinterpret_cast<uint16_t*>(transformed.channel_data(p / 8));
    // Written in the order the kernel reads: tap, input lane, output lane, so 8 output weights
    // load as one row. With num_input 16, p 8, j 1, q 8, i 2 and t 3, the source index is (9 * 16
    // + 10) * 4 + 3 = 619.
    for (int q = 0; q + 7 < num_input; q += 8)
      for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 8; ++i)
          for (int j = 0; j < 8; ++j)
            *block++ = half_from_float(w[(static_cast<long>(p + j) * num_input + q + i) * 4 + t]);
  }
}

int conv_2x2_s1_pack8(CpuLevel form, bool halves, const Mat& padded, Mat& top, const Mat& transformed, const Mat& bias,
                      const RunOptions& opt) {
  const Conv2x2Pack8Kernels& kernels = conv2x2_pack8_kernels_of(form);
  const Conv2x2Pack8Kernel kernel = halves ? kernels.pack8_fp16 : kernels.pack8;
  // Null for SSE2 either way and for AVX with halves; top is still untouched here.
  if (kernel == nullptr) return kFailed;
  Conv2x2Pack8Plan plan;
  plan.input = static_cast<const float*>(padded.data);
  plan.input_channel_floats = static_cast<long>(padded.channel_step) * 8;
  plan.groups = padded.c;
  plan.input_w = padded.w;
  plan.outw = top.w;
  plan.outh = top.h;
  plan.weights = transformed.data;
  plan.weight_channel_bytes = static_cast<long>(transformed.channel_step * transformed.elem_bytes);
  // One element per tap, four to a row; the kernel steps by this between input groups, so rows
  // must follow each other without gaps.
  plan.weight_block_bytes = 4L * static_cast<long>(transformed.elem_bytes);
  plan.bias = bias.is_empty() ? nullptr : static_cast<const float*>(bias.data);
  plan.output = static_cast<float*>(top.data);
  plan.output_channel_floats = static_cast<long>(top.channel_step) * 8;
  Conv2x2Pack8Run run{kernel, &plan};
  parallel_for(top.c, opt.thread_count, conv2x2_pack8_run_group, &run);
  return 0;
}

}  // namespace vorn
