/*
 * Regroups a tensor by viewing its outermost extent as N = pack_count * extent scalars: scalar g
 * sits in unit g / pack, lane g % pack, on both sides. The generic forward settles the cases that
 * need no lane moves, then describes the rest in a GenericJob and has parallel_for call
 * generic_unit once per output unit, so no two calls write the same unit. The CPU forms enter
 * through packing_forward_x86 instead, which falls back to the generic forward for whatever it has
 * no fast move for.
 */
#include "nn/layers/core/Packing.h"

#include <cstring>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/OneOffLayerRun.h"
#include "nn/layers/core/PackingFastPaths.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

Packing::Packing()
    : out_pack(1), use_padding(0), reserved_param_2(0), reserved_param_3(0), reserved_param_4(0),
      reserved_param_5(0) {
  single_io = true;
}

int Packing::load_param(const ParamDict& pd) {
  out_pack = pd.get_int(0, 1);
  use_padding = pd.get_int(1, 0);
  reserved_param_2 = pd.get_int(2, 0);
  reserved_param_3 = pd.get_int(3, 0);
  reserved_param_4 = pd.get_int(4, 0);
  reserved_param_5 = pd.get_int(5, 0);
  if (out_pack < 1) {
    // A group of no scalars has no size; the forward would divide by it.
    diagnostic("Packing out_pack %d must be at least 1", out_pack);
    return kFailed;
  }
  return 0;
}

namespace {

struct GenericJob {
  const unsigned char* in;
  unsigned char* out;
  size_t in_unit_stride;   // bytes from one input outer unit to the next
  size_t out_unit_stride;  // the same for the output
  size_t inner;            // elements per outer unit
  size_t scalar_bytes;
  int p_in;
  int p_out;
  // Scalars numbered from here up have no source in the input; they are padding lanes in the last
  // output unit.
  long long outer_scalars;  // N
};

// Fills output unit i lane by lane. With p_in 4 and p_out 8, unit 1 lane 5 is scalar g = 1 * 8 + 5
// = 13, read from input unit 13 / 4 = 3, lane 13 % 4 = 1.
void generic_unit(int i, void* context) {
  const GenericJob& job = *static_cast<const GenericJob*>(context);
  const size_t s = job.scalar_bytes;
  unsigned char* out = job.out + static_cast<size_t>(i) * job.out_unit_stride;
  for (size_t x = 0; x < job.inner; ++x) {
    for (int k = 0; k < job.p_out; ++k) {
      unsigned char* lane = out + (x * job.p_out + k) * s;
      const long long g = static_cast<long long>(i) * job.p_out + k;
      // Tested before the source address is formed, since g / p_in would point past the last input
      // unit.
      if (g >= job.outer_scalars) {
        std::memset(lane, 0, s);
        continue;
      }
      const unsigned char* in = job.in + static_cast<size_t>(g / job.p_in) * job.in_unit_stride +
                                (x * job.p_in + static_cast<size_t>(g % job.p_in)) * s;
      std::memcpy(lane, in, s);
    }
  }
}

}  // namespace

int Packing::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  const int p_in = bottom.pack_count;
  const int p_out = out_pack;
  if (p_in == p_out) {
    // Shares the input's storage instead of copying, as do the other early exits that assign
    // bottom to top.
    top = bottom;
    return 0;
  }
  if (bottom.ndims < 1 || bottom.ndims > 4) return 0;
  // Must precede the divisions by p_in and p_out below.
  if (p_in < 1 || p_out < 1) return kFailed;

  const size_t s = bottom.elem_bytes / static_cast<size_t>(p_in);
  const int outer = bottom.ndims == 1 ? bottom.w : bottom.ndims == 2 ? bottom.h : bottom.c;
  const long long n = static_cast<long long>(p_in) * outer;
  // Example: 3 units of 4 are n = 12 scalars, which do not fill groups of 8, so without padding
  // the tensor stays at pack 4.
  if (!use_padding && n % p_out != 0) {
    top = bottom;
    return 0;
  }
  // Rounds up: n = 12 with p_out 8 gives (12 + 7) / 8 = 2 units, the last with four zero lanes.
  const int out_outer = static_cast<int>((n + p_out - 1) / p_out);
  const size_t out_elem_bytes = static_cast<size_t>(p_out) * s;

  if (bottom.ndims == 1) {
    if (p_out == 1) {
      // Unpacking one dimension only relabels shared storage: w 3 with 4 lanes of 4 bytes becomes
      // w 12 with 1 lane of 4 bytes.
      top = bottom;
      top.w = static_cast<int>(n);
      top.channel_step = static_cast<size_t>(n);
      top.elem_bytes = s;
      top.pack_count = 1;
      return 0;
    }
    Mat out;
    out.create(out_outer, out_elem_bytes, p_out, opt.tensor_allocator);
    if (out.is_empty()) return kEmptyTensor;
    // One-dimensional byte order does not depend on packing.
    const size_t in_bytes = static_cast<size_t>(bottom.w) * bottom.elem_bytes;
    std::memcpy(out.data, bottom.data, in_bytes);
    // Clears the lanes padding added; the length is 0 when n divides evenly.
    std::memset(static_cast<unsigned char*>(out.data) + in_bytes, 0,
                static_cast<size_t>(out_outer) * out_elem_bytes - in_bytes);
    top = out;
    return 0;
  }

  Mat out;
  if (bottom.ndims == 2)
    out.create(bottom.w, out_outer, out_elem_bytes, p_out, opt.tensor_allocator);
  else if (bottom.ndims == 3)
    out.create(bottom.w, bottom.h, out_outer, out_elem_bytes, p_out, opt.tensor_allocator);
  else
    out.create(bottom.w, bottom.h, bottom.d, out_outer, out_elem_bytes, p_out, opt.tensor_allocator);
  if (out.is_empty()) return kEmptyTensor;

  GenericJob job;
  job.in = static_cast<const unsigned char*>(bottom.data);
  job.out = static_cast<unsigned char*>(out.data);
  if (bottom.ndims == 2) {
    job.inner = static_cast<size_t>(bottom.w);
    job.in_unit_stride = job.inner * bottom.elem_bytes;
    job.out_unit_stride = job.inner * out_elem_bytes;
  } else {
    job.inner = static_cast<size_t>(bottom.w) * bottom.h * bottom.d;
    // Channels lie channel_step elements apart, which may exceed inner, so the stride cannot be
    // taken from the extents as it is for rows.
    job.in_unit_stride = bottom.channel_step * bottom.elem_bytes;
    job.out_unit_stride = out.channel_step * out_elem_bytes;
  }
  job.scalar_bytes = s;
  job.p_in = p_in;
  job.p_out = p_out;
  job.outer_scalars = n;
  parallel_for(out_outer, opt.thread_count, generic_unit, &job);
  // Assigned after the copying, so bottom's data stays referenced even when both names mean one
  // tensor.
  top = out;
  return 0;
}

template <CpuLevel L>
int LayerForm<Packing, L>::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  return packing_forward_x86(*this, bottom, top, opt, /*avx_transposes=*/L != CpuLevel::sse2);
}

VORN_DEFINE_LAYER_CLASSES(Packing, cpu_forms);

void repack_tensor(const Mat& in, Mat& out, int out_pack, const RunOptions& opt) {
  ParamDict pd;
  // Only the target is set, so use_padding keeps its default 0 and an extent that does not divide
  // comes back in its old packing; callers must check pack_count.
  pd.set_int(0, out_pack);
  run_layer_once(LayerType::Packing, pd, nullptr, in, out, opt);
}

}  // namespace vorn
