/*
 * Runs InnerProduct with kernels chosen by CPU level, falling back to the generic forwards where
 * it has no form of its own. create_pipeline lays the weights out for those kernels and notes the
 * grouping in prepared_q_ or prepared_int8_p_; the forwards trust these to match the tables, so
 * layout and grouping must change together. A path with kernels fills a plan of raw pointers, runs
 * the kernels over indexes in parallel, and records what it took. Flat inputs may use float16,
 * grouped or plain weights, matrices go row by row, and flat int8 sums are dequantized and then
 * activated.
 */
#include "nn/layers/dense/InnerProductX86.h"

#include "nn/layers/core/CastHelpers.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/FlattenTensor.h"
#include "nn/layers/core/FusedActivation.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/Layer.h"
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

DenseInt8Kernel level_int8_kernel(CpuLevel level, DenseInt8KernelId id) {
  switch (level) {
    case CpuLevel::avx2: return level_avx2::dense_int8_kernel(id);
    case CpuLevel::avx: return level_avx::dense_int8_kernel(id);
    default: return level_sse2::dense_int8_kernel(id);
  }
}

void run_kernel(DenseKernel kernel, const DensePlan& plan, int count, int threads) {
  // A level returns null for a kernel it does not build, so callers pass a count of 0 for it, and
  // this return keeps the null from being called. SSE2 relies on this for flat_oct.
  if (count <= 0) return;
  auto body = [&](int index) { kernel(plan, index); };
  parallel_run(count, threads, body);
}

// The grouping of the packed weights a level makes for `outputs`.
int weight_grouping(CpuLevel level, int outputs) {
  // 24 outputs group by 8 on the AVX levels and by 4 on SSE2, 12 group by 4 everywhere, and 10
  // stay ungrouped. A grouping must divide the outputs evenly because the packed table has no
  // partial group.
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

// The row branch of the kernel tables for rows packed by `pack` and weights
// grouped by `q`: SSE2 has A-D (pack 4, 1 by Q 4, 1), the AVX levels A-I
// (pack 8, 4, 1 by Q 8, 4, 1).
char rows_branch(CpuLevel level, int pack, int q) {
  // On SSE2, unpacked rows with weights by 4 give 'A' + 2 + 0 = C; on the AVX levels, rows by 4
  // with ungrouped weights give 'A' + 3 + 2 = F.
  const int q_index = q == 8 ? 0 : q == 4 ? 1 : 2;
  if (level == CpuLevel::sse2) return static_cast<char>('A' + (pack == 4 ? 0 : 2) + (q == 4 ? 0 : 1));
  const int pack_index = pack == 8 ? 0 : pack == 4 ? 1 : 2;
  return static_cast<char>('A' + 3 * pack_index + q_index);
}

}  // namespace

std::string DenseRecord::describe() const {
  std::string text = dense_path_name(path);
  if (branch != '-') text += std::string(" ") + branch;
  if (octets) text += " oct";
  if (quads) text += " quad";
  if (tails) text += " tail";
  if (int8_pack8) text += " pack8";
  return text;
}

InnerProductX86Part::~InnerProductX86Part() {
  // The network runs destroy_pipeline first; a layer dropped without it
  // still frees what its pipeline made.
  destroy_layers(RunOptions());
}

void InnerProductX86Part::destroy_layers(const RunOptions& opt) {
  // The null test and the reset at the end let create_pipeline, destroy_pipeline and the
  // destructor call this in any order without a second delete.
  if (activation_layer == nullptr) return;
  activation_layer->destroy_pipeline(opt);
  delete activation_layer;
  activation_layer = nullptr;
}

DenseRecord InnerProductX86Part::last_record_ForTesting() const {
  std::lock_guard<std::mutex> lock(record_mutex_);
  return last_record_;
}

void InnerProductX86Part::record(const DenseRecord& r) const {
  // forward is const and may run on several threads at once, so the record is written and copied
  // out under a lock; with overlapping calls, the last one to record is kept.
  std::lock_guard<std::mutex> lock(record_mutex_);
  last_record_ = r;
}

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
  // Everything an earlier call made is dropped first, so a repeated call with other options cannot
  // leave a table that no longer matches its grouping.
  destroy_layers(opt);
  prepared_q_ = 1;
  prepared_int8_p_ = 0;
  packed_weights = Mat();
  half_weights = Mat();
  packed_int8_weights = Mat();
  // int8 weights (the generic preparation) run the int8 path alone.
  if (opt.enable_int8_inference && weights.elem_bytes == 1) return create_int8_pipeline(opt);
  if (weights.elem_bytes != 4) return 0;
  const int n = input_count();
  const int q = opt.enable_packed_layout ? weight_grouping(L, output_count) : 1;
  if (q > 1) {
    // Each element holds weight i of q neighbouring outputs, so a kernel can load them together.
    // With n = 3 and q = 4, W(5, 2) falls in group 1, lane 1, at (1 * 3 + 2) * 4 + 1 = 21.
    packed_weights.create(n, output_count / q, 4u * q, q, nullptr);
    if (packed_weights.is_empty()) return kEmptyTensor;
    const float* w = static_cast<const float*>(weights.data);
    float* out = static_cast<float*>(packed_weights.data);
    for (int g = 0; g < output_count / q; ++g)
      for (int i = 0; i < n; ++i)
        for (int r = 0; r < q; ++r) *out++ = w[static_cast<size_t>(g * q + r) * n + i];
    // Set only after the table is filled: an allocation failure above leaves 1, which means plain
    // weights.
    prepared_q_ = q;
  }
  // Only AVX2 builds the float16 kernels; at the other levels half_weights stays empty and
  // forward_flat does not enter its float16 branch.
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
int LayerForm<InnerProduct, L>::create_int8_pipeline(const RunOptions& opt) {
  // The flat int8 path dequantizes a whole tensor and so applies the activation as a layer of its
  // own afterwards; for kinds outside 1 to 6 activation_layer stays null and that step is skipped.
  if (activation_kind >= 1 && activation_kind <= 6) {
    activation_layer = make_fused_activation(activation_kind, activation_args, opt);
    if (activation_layer == nullptr) {
      diagnostic("%s: no activation layer for activation %d", kInnerProductForm, activation_kind);
      return kFailed;
    }
  }
  const int n = input_count();
  // Grouping by 8 needs whole groups: 16 outputs make two, while 12 take the one-at-a-time kernel.
  if (!opt.enable_packed_layout || output_count % 8 != 0) {
    packed_int8_weights = weights;  // interleaved by 1: the weights as they are
    prepared_int8_p_ = 1;
    return 0;
  }
  packed_int8_weights.create(n, output_count / 8, 8u, 8, nullptr);
  if (packed_int8_weights.is_empty()) return kEmptyTensor;
  const signed char* w = static_cast<const signed char*>(weights.data);
  signed char* out = static_cast<signed char*>(packed_int8_weights.data);
  for (int g = 0; g < output_count / 8; ++g)
    for (int i = 0; i < n; ++i)
      for (int r = 0; r < 8; ++r) *out++ = w[static_cast<size_t>(g * 8 + r) * n + i];
  prepared_int8_p_ = 8;
  return 0;
}

template <CpuLevel L>
int LayerForm<InnerProduct, L>::destroy_pipeline(const RunOptions& opt) {
  destroy_layers(opt);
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

  // The float16 weights take precedence over a packed table made by the same create_pipeline, and
  // their output is unpacked.
  if (!half_weights.is_empty()) {
    top.create(o, 4u, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    plan.output = static_cast<float*>(top.data);
    plan.half_weights = static_cast<const uint16_t*>(half_weights.data);
    // The outputs are cut into eights, then fours, then singles. For o = 22, the octs cover 0 to
    // 15, first_quad is 16, one quad covers 16 to 19, and the tail starts at 20 with two outputs.
    plan.first_quad = 8 * (o / 8);
    const int quads = (o - plan.first_quad) / 4;
    run_kernel(level_kernel(L, DenseKernelId::fp16_oct), plan, o / 8, opt.thread_count);
    run_kernel(level_kernel(L, DenseKernelId::fp16_quad), plan, quads, opt.thread_count);
    const DenseKernel tail = level_kernel(L, DenseKernelId::fp16_tail);
    const int first_tail = plan.first_quad + 4 * quads;
    // The tail kernel takes an output number, not a group number, so the loop index is shifted by
    // first_tail.
    auto body = [&](int k) { tail(plan, first_tail + k); };
    if (o > first_tail) parallel_run(o - first_tail, opt.thread_count, body);
    DenseRecord r;
    r.path = DensePath::flat_fp16;
    r.octets = o / 8 > 0;
    r.quads = quads > 0;
    r.tails = o > first_tail;
    record(r);
    return 0;
  }

  const int q = prepared_q_;
  // The output takes the packing of the weights: 24 outputs with q = 8 give 3 elements of 32
  // bytes, so a group's results are stored as one element.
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
  // For 15 outputs the AVX levels run one oct, one quad from 8 and three tails from 12; SSE2 keeps
  // octets at 0 and runs three quads from 0 and the same tails.
  if constexpr (L != CpuLevel::sse2) octets = o / 8;
  plan.first_quad = 8 * octets;
  const int quads = (o - plan.first_quad) / 4;
  run_kernel(level_kernel(L, DenseKernelId::flat_oct), plan, octets, opt.thread_count);
  run_kernel(level_kernel(L, DenseKernelId::flat_quad), plan, quads, opt.thread_count);
  const DenseKernel tail = level_kernel(L, DenseKernelId::flat_tail);
  const int first_tail = plan.first_quad + 4 * quads;
  auto body = [&](int k) { tail(plan, first_tail + k); };
  if (o > first_tail) parallel_run(o - first_tail, opt.thread_count, body);
  DenseRecord r;
  r.path = DensePath::flat_units;
  r.octets = octets > 0;
  r.quads = quads > 0;
  r.tails = o > first_tail;
  record(r);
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
  // The output keeps the packing of the rows, so packed row j of the input yields packed row j of
  // the output and the threads write to separate rows.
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
  DenseRecord r;
  r.path = DensePath::rows;
  r.branch = rows_branch(L, p, prepared_q_);
  record(r);
  return 0;
}

template <CpuLevel L>
int LayerForm<InnerProduct, L>::forward_int8_form(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (is_matrix_input(bottom) || prepared_int8_p_ == 0) {
    // Matrix rows run the generic int8 forward unpacked; so does a forward
    // whose pipeline made no int8 tables (same values, unpacked).
    const Mat plain = unpacked(bottom, opt);
    if (plain.is_empty()) return kEmptyTensor;
    record(DensePath::int8_rows);
    return InnerProduct::forward_int8(plain, top, opt);
  }
  // This is the size of one value, not of one packed element: 32 bytes packed by 8 is float32, 8
  // bytes packed by 8 is int8. A pack_count of 0 gives 0 and is refused below instead of dividing
  // by zero.
  const size_t scalar_bytes = bottom.pack_count > 0 ? bottom.elem_bytes / bottom.pack_count : 0;
  if (bottom.is_empty() || (scalar_bytes != 1 && scalar_bytes != 4)) {
    diagnostic("%s int8 forward takes float32 or int8 blobs, not %zu-byte elements packed by %d", kInnerProductForm,
               bottom.elem_bytes, bottom.pack_count);
    return kFailed;
  }
  if (check_flat_input(bottom) != 0) return kFailed;
  RunOptions scratch = opt;
  scratch.tensor_allocator = opt.scratch_allocator;
  // An input that is already int8 is not quantized again.
  Mat q = bottom;
  if (scalar_bytes != 1) {
    quantize_tensor(bottom, q, input_scale, scratch);
    if (q.is_empty()) return kEmptyTensor;
  }
  // A one-dimensional tensor holds its values in order whatever its packing.
  Mat flat = q;
  if (q.ndims != 1) {
    flatten_tensor(q, flat, scratch);
    if (flat.is_empty() || flat.ndims != 1) return kEmptyTensor;
  }
  const int o = output_count;
  const int p = prepared_int8_p_;
  Mat sums;
  // The sums are grouped like the weights: 16 outputs with p = 8 are 2 elements of eight int32
  // values.
  sums.create(o / p, 4u * p, p, opt.scratch_allocator);
  if (sums.is_empty()) return kEmptyTensor;
  DenseInt8Plan plan;
  plan.input = static_cast<const int8_t*>(flat.data);
  plan.weights = static_cast<const int8_t*>(packed_int8_weights.data);
  plan.sums = static_cast<int32_t*>(sums.data);
  plan.n = input_count();
  // One output at a time is the same kernel at every level.
  const DenseInt8Kernel kernel = p == 8 ? level_int8_kernel(L, DenseInt8KernelId::pack8)
                                        : level_sse2::dense_int8_kernel(DenseInt8KernelId::single);
  auto body = [&](int index) { kernel(plan, index); };
  parallel_run(o / p, opt.thread_count, body);

  // d = 1 / (weight scale x input scale), 0 for a zero weight scale.
  Mat factors;
  factors.create(o, 4u, nullptr);
  if (factors.is_empty()) return kEmptyTensor;
  const float* ws = static_cast<const float*>(weight_scales.data);
  const float is = static_cast<const float*>(input_scale.data)[0];
  float* d = static_cast<float*>(factors.data);
  // This factor must stay equal to the one in InnerProduct::forward_int8, or flat inputs would
  // give other values here than through the generic fallback above.
  for (int k = 0; k < o; ++k) d[k] = ws[k] == 0.f ? 0.f : 1.f / (ws[k] * is);
  const Mat biases = bias_present != 0 ? bias_values : Mat();
  // The level's Dequantize writes top: sums packed by 8 come back packed by
  // 4 on SSE2 and by 8 on the AVX levels.
  const int status = dequantize_tensor(sums, top, factors, biases, opt);
  if (top.is_empty()) return status != 0 ? status : kEmptyTensor;
  // The activation works on real values with the bias added, so it has to follow the
  // dequantization.
  if (activation_layer != nullptr) {
    const int activated = activation_layer->forward_in_place(top, opt);
    if (activated != 0) return activated;
  }
  DenseRecord r;
  r.path = DensePath::int8_flat;
  r.int8_pack8 = p == 8;
  record(r);
  return 0;
}

template class LayerForm<InnerProduct, CpuLevel::sse2>;
template class LayerForm<InnerProduct, CpuLevel::avx>;
template class LayerForm<InnerProduct, CpuLevel::avx2>;

VORN_DEFINE_LAYER_CLASSES(InnerProduct, cpu_forms);

}  // namespace vorn
