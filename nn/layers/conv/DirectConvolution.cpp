/*
 * Runs a direct convolution by choosing a kernel for the CPU form and pack pair, then calling it
 * once per output group. The choice goes through a pointer to a table member, so one routine
 * serves all the pack pairs. That routine flattens the operands and layer settings into a plan of
 * raw pointers and float counts, which the parallel groups share read-only. Callers either name a
 * pack pair directly or let the dispatcher match the packs of the input and output blobs.
 */
#include "nn/layers/conv/DirectConvolution.h"

#include "nn/layers/conv/Convolution.h"
#include "nn/layers/conv/DirectKernels.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

using KernelSlot = DirectGroupKernel DirectKernels::*;

// Any form other than avx2 and avx gets the SSE2 table, whose 8-lane entries are null.
const DirectKernels& kernels_of(CpuLevel form) {
  if (form == CpuLevel::avx2) return level_avx2::direct_kernels();
  if (form == CpuLevel::avx) return level_avx::direct_kernels();
  return level_sse2::direct_kernels();
}

// The AVX2 form runs the AVX build's pack8 and pack1 kernels: one
// implementation for both forms.
DirectGroupKernel kernel_for(CpuLevel form, KernelSlot slot) {
  if (form == CpuLevel::avx2 && (slot == &DirectKernels::pack8 || slot == &DirectKernels::pack1))
    return level_avx::direct_kernels().*slot;
  return kernels_of(form).*slot;
}

struct GroupRun {
  DirectGroupKernel kernel;
  DirectConvPlan plan;
};

// The context must point to a GroupRun, since the cast is unchecked.
void run_group(int group, void* context) {
  const GroupRun& run = *static_cast<const GroupRun*>(context);
  run.kernel(run.plan, group);
}

void run_member(CpuLevel form, KernelSlot slot, const DirectOperands& o, const RunOptions& opt) {
  const DirectGroupKernel kernel = kernel_for(form, slot);
  // Returns with the output unwritten and no signal to the caller; conv_direct tests the slot
  // first so that it can report false.
  if (kernel == nullptr) return;
  const Convolution& layer = o.layer;
  const FusedActivationArgs activation = fused_activation_args(layer.activation_kind, layer.activation_args);
  // Lives on this stack frame and is passed by address, so parallel_for must finish every group
  // before it returns.
  GroupRun run;
  run.kernel = kernel;
  DirectConvPlan& plan = run.plan;
  plan.input = static_cast<const float*>(o.padded.data);
  // Converts a step in elements to one in floats: 64 elements of pack 4 give 256.
  plan.input_channel_floats = static_cast<long>(o.padded.channel_step * o.padded.pack_count);
  plan.inch = o.padded.c;
  plan.input_w = o.padded.w;
  plan.tap_offsets = o.tap_offsets.data();
  plan.maxk = static_cast<int>(o.tap_offsets.size());
  plan.outw = o.top.w;
  plan.outh = o.top.h;
  plan.stride_x = layer.stride_x;
  plan.stride_y = layer.stride_y;
  plan.weights = static_cast<const float*>(o.weights.data);
  // The pack 1 to pack 1 kernel ignores this step and advances by inch * maxk floats: 3 channels
  // and 9 taps give 27 per output channel.
  plan.weight_group_floats = static_cast<long>(o.weights.channel_step * o.weights.pack_count);
  // A null bias makes the kernels use zero, also when has_bias is set but the blob is empty.
  plan.bias = layer.has_bias != 0 && !layer.bias.is_empty() ? static_cast<const float*>(layer.bias.data) : nullptr;
  plan.output = static_cast<float*>(o.top.data);
  plan.output_channel_floats = static_cast<long>(o.top.channel_step * o.top.pack_count);
  plan.activation_kind = activation.kind;
  plan.a0 = activation.a;
  plan.a1 = activation.b;
  // Each group writes only its own output channel, so the groups need no locking.
  parallel_for(o.top.c, opt.thread_count, run_group, &run);
}

}  // namespace

void conv_direct_pack4(CpuLevel form, const DirectOperands& o, const RunOptions& opt) {
  run_member(form, &DirectKernels::pack4, o, opt);
}
void conv_direct_pack1to4(CpuLevel form, const DirectOperands& o, const RunOptions& opt) {
  run_member(form, &DirectKernels::pack1to4, o, opt);
}
void conv_direct_pack4to1(CpuLevel form, const DirectOperands& o, const RunOptions& opt) {
  run_member(form, &DirectKernels::pack4to1, o, opt);
}
void conv_direct_pack1(CpuLevel form, const DirectOperands& o, const RunOptions& opt) {
  run_member(form, &DirectKernels::pack1, o, opt);
}
void conv_direct_pack8(CpuLevel form, const DirectOperands& o, const RunOptions& opt) {
  run_member(form, &DirectKernels::pack8, o, opt);
}
void conv_direct_pack1to8(CpuLevel form, const DirectOperands& o, const RunOptions& opt) {
  run_member(form, &DirectKernels::pack1to8, o, opt);
}
void conv_direct_pack4to8(CpuLevel form, const DirectOperands& o, const RunOptions& opt) {
  run_member(form, &DirectKernels::pack4to8, o, opt);
}
void conv_direct_pack8to1(CpuLevel form, const DirectOperands& o, const RunOptions& opt) {
  run_member(form, &DirectKernels::pack8to1, o, opt);
}
void conv_direct_pack8to4(CpuLevel form, const DirectOperands& o, const RunOptions& opt) {
  run_member(form, &DirectKernels::pack8to4, o, opt);
}

bool conv_direct(CpuLevel form, const DirectOperands& o, const RunOptions& opt) {
  struct Member {
    int in_pack;
    int out_pack;
    KernelSlot slot;
  };
  static constexpr Member kMembers[] = {
      {4, 4, &DirectKernels::pack4},    {1, 4, &DirectKernels::pack1to4}, {4, 1, &DirectKernels::pack4to1},
      {1, 1, &DirectKernels::pack1},    {8, 8, &DirectKernels::pack8},    {1, 8, &DirectKernels::pack1to8},
      {4, 8, &DirectKernels::pack4to8}, {8, 1, &DirectKernels::pack8to1}, {8, 4, &DirectKernels::pack8to4},
  };
  for (const Member& m : kMembers) {
    if (m.in_pack != o.padded.pack_count || m.out_pack != o.top.pack_count) continue;
    // Tested before running: packs 8 to 4 under SSE2 match an entry but have no kernel, so the
    // caller gets false and an untouched output.
    if (kernel_for(form, m.slot) == nullptr) return false;
    run_member(form, m.slot, o, opt);
    return true;
  }
  return false;
}

// Only the output pack decides: 8 to 4 applies the activation in its kernel, 4 to 8 does not.
bool direct_member_leaves_activation(int, int out_pack) { return out_pack == 8; }

}  // namespace vorn
