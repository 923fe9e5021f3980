#include "nn/layers/dense/InnerProductX86.h"

#include "nn/layers/core/CastHelpers.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/FlattenTensor.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/dense/DenseKernels.h"

namespace vorn {

namespace {

constexpr const char* kInnerProductForm = "InnerProduct";

DenseKernel level_kernel(CpuLevel level, DenseKernelId id) {
  switch (level) {
    case CpuLevel::avx2: return level_avx2::dense_kernel(id);
    case CpuLevel::avx: return level_avx::dense_kernel(id);
    default: return level_sse2::dense_kernel(id);
  }
}

void run_kernel(DenseKernel kernel, const DensePlan& plan, int count, int threads) {
  if (count <= 0) return;
  auto body = [&](int index) { kernel(plan, index); };
  parallel_run(count, threads, body);
}

// The grouping of the packed weights a level makes for `outputs`.
int weight_grouping(CpuLevel level, int outputs) {
  if (level != CpuLevel::sse2 && outputs % 8 == 0) return 8;
  return outputs % 4 == 0 ? 4 : 1;
}

// `in` unpacked (itself when it already is); empty on failure.
Mat unpacked(const Mat& in, const RunOptions& opt) {
  if (in.pack_count == 1) return in;
  RunOptions scratch = opt;
  scratch.tensor_allocator = opt.scratch_allocator;
  Mat out;
  repack_tensor(in, out, 1, scratch);
  return out;
}

}  // namespace

const char* dense_path_name(DensePath path) {
  switch (path) {
    case DensePath::none: return "none";
    case DensePath::flat_packed: return "flat_packed";
    case DensePath::flat_units: return "flat_units";
    case DensePath::flat_fp16: return "flat_fp16";
    case DensePath::rows: return "rows";
    case DensePath::int8_rows: return "int8_rows";
    case DensePath::int8_flat: return "int8_flat";
  }
  return "?";
}

template <CpuLevel L>
int LayerForm<InnerProduct, L>::create_pipeline(const RunOptions& opt) {
  prepared_q_ = 1;
  packed_weights = Mat();
  half_weights = Mat();
  // int8 weights (the generic preparation) run the int8 path alone.
  if (weights.elem_bytes != 4) return 0;
  const int n = input_count();
  const int q = opt.enable_packed_layout ? weight_grouping(L, output_count) : 1;
  if (q > 1) {
    packed_weights.create(n, output_count / q, 4u * q, q, nullptr);
    if (packed_weights.is_empty()) return kEmptyTensor;
    const float* w = static_cast<const float*>(weights.data);
    float* out = static_cast<float*>(packed_weights.data);
    for (int g = 0; g < output_count / q; ++g)
      for (int i = 0; i < n; ++i)
        for (int r = 0; r < q; ++r) *out++ = w[static_cast<size_t>(g * q + r) * n + i];
    prepared_q_ = q;
  }
  if constexpr (L == CpuLevel::avx2) {
    if (opt.enable_fp16_weights) {
      RunOptions cast_opt = opt;
      cast_opt.enable_packed_layout = false;
      cast_f32_to_f16(weights, half_weights, cast_opt);
      if (half_weights.is_empty() || half_weights.elem_bytes != 2 || half_weights.w != weight_count) {
        half_weights = Mat();
        return kEmptyTensor;
      }
    }
  }
  return 0;
}

template <CpuLevel L>
int LayerForm<InnerProduct, L>::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (opt.enable_int8_inference && weights.elem_bytes == 1) return forward_int8_form(bottom, top, opt);
  if (weights.elem_bytes != 4 || bottom.is_empty() || bottom.elem_bytes != 4u * bottom.pack_count)
    return InnerProduct::forward(bottom, top, opt);  // its message
  if (is_matrix_input(bottom)) return forward_rows(bottom, top, opt);
  return forward_flat(bottom, top, opt);
}

template <CpuLevel L>
int LayerForm<InnerProduct, L>::forward_flat(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (check_flat_input(bottom) != 0) return kFailed;
  // A one-dimensional tensor holds its values in order whatever its packing.
  Mat flat = bottom;
  if (bottom.ndims != 1) {
    RunOptions scratch = opt;
    scratch.tensor_allocator = opt.scratch_allocator;
    flatten_tensor(bottom, flat, scratch);
    if (flat.is_empty() || flat.ndims != 1) return kEmptyTensor;
  }
  const FusedActivationArgs act = fused_activation_args(activation_kind, activation_args);
  DensePlan plan;
  plan.input = static_cast<const float*>(flat.data);
  plan.weights = static_cast<const float*>(weights.data);
  plan.bias = bias_present != 0 ? static_cast<const float*>(bias_values.data) : nullptr;
  plan.n = input_count();
  plan.outputs = output_count;
  plan.activation_kind = act.kind;
  plan.activation_a = act.a;
  plan.activation_b = act.b;
  const int o = output_count;

  if (!half_weights.is_empty()) {
    top.create(o, 4u, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    plan.output = static_cast<float*>(top.data);
    plan.half_weights = static_cast<const uint16_t*>(half_weights.data);
    plan.first_quad = 8 * (o / 8);
    const int quads = (o - plan.first_quad) / 4;
    run_kernel(level_kernel(L, DenseKernelId::fp16_oct), plan, o / 8, opt.thread_count);
    run_kernel(level_kernel(L, DenseKernelId::fp16_quad), plan, quads, opt.thread_count);
    const DenseKernel tail = level_kernel(L, DenseKernelId::fp16_tail);
    const int first_tail = plan.first_quad + 4 * quads;
    auto body = [&](int k) { tail(plan, first_tail + k); };
    if (o > first_tail) parallel_run(o - first_tail, opt.thread_count, body);
    record(DensePath::flat_fp16);
    return 0;
  }

  const int q = prepared_q_;
  top.create(o / q, 4u * q, q, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  plan.output = static_cast<float*>(top.data);
  plan.q = q;
  if (q > 1) {
    plan.packed_weights = static_cast<const float*>(packed_weights.data);
    run_kernel(level_kernel(L, DenseKernelId::flat_packed), plan, o / q, opt.thread_count);
    record(DensePath::flat_packed);
    return 0;
  }
  int octets = 0;
  if constexpr (L != CpuLevel::sse2) octets = o / 8;
  plan.first_quad = 8 * octets;
  const int quads = (o - plan.first_quad) / 4;
  run_kernel(level_kernel(L, DenseKernelId::flat_oct), plan, octets, opt.thread_count);
  run_kernel(level_kernel(L, DenseKernelId::flat_quad), plan, quads, opt.thread_count);
  const DenseKernel tail = level_kernel(L, DenseKernelId::flat_tail);
  const int first_tail = plan.first_quad + 4 * quads;
  auto body = [&](int k) { tail(plan, first_tail + k); };
  if (o > first_tail) parallel_run(o - first_tail, opt.thread_count, body);
  record(DensePath::flat_units);
  return 0;
}

template <CpuLevel L>
int LayerForm<InnerProduct, L>::forward_rows(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  // Rows packed by 4, by 8 on the AVX levels, or not at all; anything else
  // is unpacked first.
  const bool kernel_pack =
      bottom.pack_count == 1 || bottom.pack_count == 4 || (L != CpuLevel::sse2 && bottom.pack_count == 8);
  const Mat rows = kernel_pack ? bottom : unpacked(bottom, opt);
  if (rows.is_empty()) return kEmptyTensor;
  const int p = rows.pack_count;
  top.create(output_count, rows.h, 4u * p, p, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  const FusedActivationArgs act = fused_activation_args(activation_kind, activation_args);
  DensePlan plan;
  plan.input = static_cast<const float*>(rows.data);
  plan.output = static_cast<float*>(top.data);
  plan.weights = static_cast<const float*>(weights.data);
  plan.packed_weights = static_cast<const float*>(packed_weights.data);
  plan.bias = bias_present != 0 ? static_cast<const float*>(bias_values.data) : nullptr;
  plan.n = input_count();
  plan.q = prepared_q_;
  plan.pack = p;
  plan.outputs = output_count;
  plan.activation_kind = act.kind;
  plan.activation_a = act.a;
  plan.activation_b = act.b;
  run_kernel(level_kernel(L, DenseKernelId::rows), plan, rows.h, opt.thread_count);
  record(DensePath::rows);
  return 0;
}

template <CpuLevel L>
int LayerForm<InnerProduct, L>::forward_int8_form(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  const Mat plain = unpacked(bottom, opt);
  if (plain.is_empty()) return kEmptyTensor;
  if (is_matrix_input(bottom)) {
    record(DensePath::int8_rows);
    return InnerProduct::forward_int8(plain, top, opt);
  }
  Mat result;
  const int status = InnerProduct::forward_int8(plain, result, opt);
  if (status != 0) return status;
  record(DensePath::int8_flat);
  // The 8-output int8 sums come back packed by 4 on SSE2 and by 8 on the
  // AVX levels.
  if (!opt.enable_packed_layout || output_count % 8 != 0) {
    top = result;
    return 0;
  }
  repack_tensor(result, top, L == CpuLevel::sse2 ? 4 : 8, opt);
  return top.is_empty() ? kEmptyTensor : 0;
}

template class LayerForm<InnerProduct, CpuLevel::sse2>;
template class LayerForm<InnerProduct, CpuLevel::avx>;
template class LayerForm<InnerProduct, CpuLevel::avx2>;

VORN_DEFINE_LAYER_CLASSES(InnerProduct, cpu_forms);

}  // namespace vorn
