/*
 * Runs a direct int8 convolution by flattening the operand tensors into one plan of raw pointers
 * and steps, then calling a kernel once per channel of the sums tensor. The public entry points
 * differ only in the kernel they hand to the shared runner. Groups read the same plan and write
 * separate channels, so they need no locking. For the packed kernels the weights must already be
 * in the layout that the packing function at the end builds, with matching packs.
 */
#include "nn/layers/conv/Int8DirectConvolution.h"

#include "nn/layers/conv/Int8DirectKernels.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

// Taps unrolled by two; the sum wraps modulo 2^32 as the vector members'
// lanes do (unsigned arithmetic, so that the wrap is defined).
void int8_direct_pack1_group(const Int8DirectPlan& plan, int p) {
  int32_t* out = plan.output + p * plan.output_channel_values;
  const signed char* group_weights = plan.weights + p * plan.weight_group_bytes;
  for (int i = 0; i < plan.outh; ++i) {
    for (int j = 0; j < plan.outw; ++j) {
      uint32_t sum = 0;
      const signed char* k = group_weights;
      for (int q = 0; q < plan.inch; ++q, k += plan.maxk) {
        // Top-left tap of output (i, j) in channel q: with strides of 2 and input_w 10, output (1,
        // 3) starts at byte 1 * 2 * 10 + 3 * 2 = 26.
        const signed char* window = plan.input + q * plan.input_channel_bytes +
                                    static_cast<long>(i) * plan.stride_y * plan.input_w +
                                    static_cast<long>(j) * plan.stride_x;
        int t = 0;
        for (; t + 1 < plan.maxk; t += 2) {
          sum += static_cast<uint32_t>(window[plan.tap_offsets[t]] * k[t]);
          sum += static_cast<uint32_t>(window[plan.tap_offsets[t + 1]] * k[t + 1]);
        }
        // An odd maxk leaves one tap: for 9 taps the pairs end at t = 8, which is added here.
        if (t < plan.maxk) sum += static_cast<uint32_t>(window[plan.tap_offsets[t]] * k[t]);
      }
      *out++ = static_cast<int32_t>(sum);
    }
  }
}

namespace {

using Int8KernelSlot = Int8GroupKernel Int8DirectKernels::*;

// The AVX2 form runs the AVX build's pack 8 members: one body for both.
Int8GroupKernel int8_kernel_for(CpuLevel form, Int8KernelSlot slot) {
  // Must come before the next test, which then sees only pack1to4, the one member whose AVX2 build
  // differs.
  if (form == CpuLevel::avx2 && slot != &Int8DirectKernels::pack1to4) return level_avx::int8_direct_kernels().*slot;
  if (form == CpuLevel::avx2) return level_avx2::int8_direct_kernels().*slot;
  if (form == CpuLevel::avx) return level_avx::int8_direct_kernels().*slot;
  return level_sse2::int8_direct_kernels().*slot;
}

struct Int8GroupRun {
  Int8GroupKernel kernel;
  Int8DirectPlan plan;
};

// Matches the callback form parallel_for takes; context is the Int8GroupRun on run_int8_member's
// stack, shared read-only by the groups.
void run_int8_group(int group, void* context) {
  const Int8GroupRun& run = *static_cast<const Int8GroupRun*>(context);
  run.kernel(run.plan, group);
}

void run_int8_member(Int8GroupKernel kernel, const Int8DirectOperands& o, const RunOptions& opt) {
  Int8GroupRun run;
  run.kernel = kernel;
  Int8DirectPlan& plan = run.plan;
  plan.input = static_cast<const signed char*>(o.padded.data);
  // channel_step counts elements, so elem_bytes turns it into bytes; a pack 8 element is 8 bytes.
  plan.input_channel_bytes = static_cast<long>(o.padded.channel_step * o.padded.elem_bytes);
  plan.inch = o.padded.c;
  plan.input_w = o.padded.w;
  // Borrowed from the operands, and counted in elements: the pack 8 kernels multiply each offset
  // by 8 themselves.
  plan.tap_offsets = o.tap_offsets.data();
  plan.maxk = static_cast<int>(o.tap_offsets.size());
  plan.outw = o.sums.w;
  plan.outh = o.sums.h;
  plan.stride_x = o.stride_x;
  plan.stride_y = o.stride_y;
  plan.weights = static_cast<const signed char*>(o.weights.data);
  // The loaded weights are flat: one output channel is inch x maxk bytes.
  // The packed layout is a tensor with one channel per output group, with
  // blocks of in_pack x out_pack bytes or, as the matrix products' weight
  // transform leaves it, the same bytes one to an element.
  plan.weight_group_bytes = o.weights.ndims == 3 ? static_cast<long>(o.weights.channel_step * o.weights.elem_bytes)
                                                 : static_cast<long>(plan.inch) * plan.maxk;
  plan.output = static_cast<int32_t*>(o.sums.data);
  // The step counts int32 values, not elements: a channel_step of 100 with pack 4 gives 400.
  plan.output_channel_values = static_cast<long>(o.sums.channel_step * o.sums.pack_count);
  parallel_for(o.sums.c, opt.thread_count, run_int8_group, &run);
}

}  // namespace

void conv_direct_int8(CpuLevel, const Int8DirectOperands& o, const RunOptions& opt) {
  run_int8_member(int8_direct_pack1_group, o, opt);
}
void conv_direct_pack1to4_int8(CpuLevel form, const Int8DirectOperands& o, const RunOptions& opt) {
  run_int8_member(int8_kernel_for(form, &Int8DirectKernels::pack1to4), o, opt);
}
void conv_direct_pack8to1_int8(CpuLevel form, const Int8DirectOperands& o, const RunOptions& opt) {
  run_int8_member(int8_kernel_for(form, &Int8DirectKernels::pack8to1), o, opt);
}
void conv_direct_pack8to4_int8(CpuLevel form, const Int8DirectOperands& o, const RunOptions& opt) {
  run_int8_member(int8_kernel_for(form, &Int8DirectKernels::pack8to4), o, opt);
}

void build_int8_packed_weights(const Mat& weights, int maxk, int num_input, int num_output, int in_pack, int out_pack,
                               Mat& packed) {
  const size_t block = static_cast<size_t>(in_pack) * out_pack;
  // One element is one tap's whole block, so a channel holds its taps in the order the kernels
  // walk them, k advancing by one block per tap.
  packed.create(maxk, num_input / in_pack, num_output / out_pack, block, in_pack * out_pack, nullptr);
  if (packed.is_empty()) return;
  const signed char* w = static_cast<const signed char*>(weights.data);
  // A partial group is not packed, hence the rule that the packs divide the channel counts.
  for (int p = 0; p + out_pack <= num_output; p += out_pack) {
    signed char* out = reinterpret_cast<signed char*>(packed.channel_data(p / out_pack));
    // The source index rebuilds the flat order: with 16 inputs, 9 taps and packs 8 to 4, p = 4, i
    // = 1, q = 8, j = 2, k = 3 reads w[(5 * 16 + 10) * 9 + 3] = w[813].
    for (int q = 0; q + in_pack <= num_input; q += in_pack)
      for (int k = 0; k < maxk; ++k)
        for (int i = 0; i < out_pack; ++i)
          for (int j = 0; j < in_pack; ++j) *out++ = w[(static_cast<long>(p + i) * num_input + q + j) * maxk + k];
  }
}

}  // namespace vorn
