/*
 * Runs a one-dimensional convolution by choosing a direct kernel from the CPU level and the input
 * and output packs, then describing the signal to it as an image one row high. The Mat's rows take
 * the place of image channels, so a plan's channel steps are row lengths. The name query and the
 * run share one lookup, so a pair has a name exactly when it can run. One plan is filled before
 * the parallel loop, and the iterations only read it, each writing its own output row.
 */
#include "nn/layers/conv/Conv1dKernels.h"

#include <vector>

#include "nn/layers/conv/Conv1dActivation.h"
#include "nn/layers/conv/Convolution1D.h"
#include "nn/layers/conv/DirectKernels.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

using Conv1dSlot = DirectGroupKernel DirectKernels::*;
using Activate8 = void (*)(float* values, int count, int kind, float a0, float a1);

// The slot is a pointer to a field of the kernel table, so one entry serves every CPU level: the
// level picks the table, the slot picks the kernel in it.
struct Conv1dMember {
  int in_pack;
  int out_pack;
  Conv1dSlot slot;
  const char* name;
};

constexpr Conv1dMember kConv1dMembers[] = {
    {1, 1, &DirectKernels::pack1, "conv1d_pack1"},       {1, 4, &DirectKernels::pack1to4, "conv1d_pack1to4"},
    {4, 4, &DirectKernels::pack4, "conv1d_pack4"},       {4, 1, &DirectKernels::pack4to1, "conv1d_pack4to1"},
    {1, 8, &DirectKernels::pack1to8, "conv1d_pack1to8"}, {4, 8, &DirectKernels::pack4to8, "conv1d_pack4to8"},
    {8, 8, &DirectKernels::pack8, "conv1d_pack8"},       {8, 4, &DirectKernels::pack8to4, "conv1d_pack8to4"},
    {8, 1, &DirectKernels::pack8to1, "conv1d_pack8to1"},
};

const Conv1dMember* find_member(int in_pack, int out_pack) {
  for (const Conv1dMember& m : kConv1dMembers)
    if (m.in_pack == in_pack && m.out_pack == out_pack) return &m;
  return nullptr;
}

// The AVX2 form's pack 1 member is the AVX build's: one body for both.
DirectGroupKernel conv1d_kernel(CpuLevel form, Conv1dSlot slot) {
  if (form == CpuLevel::avx2)
    return (slot == &DirectKernels::pack1 ? level_avx::direct_kernels() : level_avx2::direct_kernels()).*slot;
  if (form == CpuLevel::avx) return level_avx::direct_kernels().*slot;
  if (form == CpuLevel::sse2) return level_sse2::direct_kernels().*slot;
  return nullptr;
}

struct Conv1dRowRun {
  DirectGroupKernel kernel;
  Activate8 activate8;  // null: the kernel applied the activation
  DirectConvPlan plan;
};

// The activation follows the kernel in the same iteration and touches this row alone. With outw
// 100 and pack 8 a row is 800 floats, so row 2 is activated from float 1600 on.
void run_output_row(int row, void* context) {
  const Conv1dRowRun& run = *static_cast<const Conv1dRowRun*>(context);
  run.kernel(run.plan, row);
  if (run.activate8 != nullptr)
    run.activate8(run.plan.output + row * run.plan.output_channel_floats, run.plan.outw, run.plan.activation_kind,
                  run.plan.a0, run.plan.a1);
}

}  // namespace

const char* conv1d_member_name(CpuLevel form, int in_pack, int out_pack) {
  const Conv1dMember* m = find_member(in_pack, out_pack);
  // A listed pair is not enough: the level's own table may hold null in that slot.
  if (m == nullptr || conv1d_kernel(form, m->slot) == nullptr) return nullptr;
  return m->name;
}

bool conv1d_run(CpuLevel form, const Conv1dOperands& o, const RunOptions& opt) {
  const Conv1dMember* m = find_member(o.padded.pack_count, o.top.pack_count);
  const DirectGroupKernel kernel = m != nullptr ? conv1d_kernel(form, m->slot) : nullptr;
  if (kernel == nullptr) return false;
  const Convolution1D& layer = o.layer;
  const FusedActivationArgs activation = fused_activation_args(layer.activation_kind, layer.activation_args);
  // The taps of one window: consecutive positions of a row, dilation apart.
  std::vector<int> taps(static_cast<size_t>(layer.kernel_width));
  // Kernel width 3 with dilation 2 gives offsets 0, 2, 4, counted in positions rather than floats.
  for (int k = 0; k < layer.kernel_width; ++k) taps[k] = k * layer.dilation_x;

  Conv1dRowRun run;
  run.kernel = kernel;
  run.activate8 = nullptr;
  if (m->out_pack == 8)
    run.activate8 = form == CpuLevel::avx2 ? level_avx2::conv1d_activate8 : level_avx::conv1d_activate8;
  DirectConvPlan& plan = run.plan;
  plan.input = static_cast<const float*>(o.padded.data);
  // Width 100 at pack 4 puts consecutive input rows 400 floats apart; the rows must be contiguous,
  // as no channel step is used.
  plan.input_channel_floats = static_cast<long>(o.padded.w) * o.padded.pack_count;
  plan.inch = o.padded.h;
  plan.input_w = o.padded.w;
  plan.tap_offsets = taps.data();
  plan.maxk = layer.kernel_width;
  plan.outw = o.top.w;
  plan.outh = 1;
  plan.stride_x = layer.stride_x;
  plan.stride_y = 1;
  plan.weights = static_cast<const float*>(o.weights.data);
  // The channel step counts elements, so the pack count turns it into floats. Pack 1 to pack 1
  // reads the loaded weights, not the packed layout, and passes 0.
  plan.weight_group_floats =
      m->out_pack == 1 && m->in_pack == 1 ? 0 : static_cast<long>(o.weights.channel_step * o.weights.pack_count);
  plan.bias = layer.has_bias != 0 && !layer.bias.is_empty() ? static_cast<const float*>(layer.bias.data) : nullptr;
  plan.output = static_cast<float*>(o.top.data);
  plan.output_channel_floats = static_cast<long>(o.top.w) * o.top.pack_count;
  plan.activation_kind = activation.kind;
  plan.a0 = activation.a;
  plan.a1 = activation.b;
  // The context and the taps are locals of this call, so the loop must be done with them before
  // the return.
  parallel_for(o.top.h, opt.thread_count, run_output_row, &run);
  return true;
}

}  // namespace vorn
