/*
 * Rectifies float32 and int8 blobs in place. Both forward methods first divert int8 blobs to one
 * shared byte loop, which works at any level; the remaining blobs go to the element functor or, in
 * the CPU forms, to vector groups plus that functor.
 */
#include "nn/layers/activation/ReLU.h"

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

namespace {

// Bits per scalar: a float32 element packed by 4 has 16 bytes, 16 * 8 / 4 = 32, while int8 packed
// by 8 gives 8 * 8 / 8 = 8.
bool int8_scalars(const Mat& blob) { return blob.elem_bytes * 8 / static_cast<size_t>(blob.pack_count) == 8; }

// Negative bytes become 0. A leaky rectifier on int8 values would need a
// scale and rounding this layer does not have, so it refuses rather than
// pass the values on unchanged.
int relu_int8(Mat& blob, const RunOptions& opt, float slope) {
  if (slope != 0.f) {
    diagnostic("ReLU slope %g cannot apply to int8 values", static_cast<double>(slope));
    return kFailed;
  }
  const long bytes = run_scalars(blob);
  auto channel = [&](int q) {
    signed char* p = reinterpret_cast<signed char*>(blob.channel_data(q));
    for (long i = 0; i < bytes; ++i)
      if (p[i] < 0) p[i] = 0;
  };
  parallel_run(blob.c, opt.thread_count, channel);
  return 0;
}

struct ReluElement {
  float slope;
  float operator()(float x) const {
    // The literal 0 matters: x * 0 would give -0 for negative x and NaN for -infinity.
    if (x < 0.f) return slope == 0.f ? 0.f : x * slope;
    return x;
  }
};

}  // namespace

ReLU::ReLU() : slope(0.f) {
  single_io = true;
  can_run_in_place = true;
}

int ReLU::load_param(const ParamDict& pd) {
  slope = pd.get_float(0, 0.f);
  return 0;
}

int ReLU::forward_in_place(Mat& blob, const RunOptions& opt) const {
  // has_values is tested first, so the division by pack_count runs only for a blob that passes it.
  if (has_values(blob) && int8_scalars(blob)) return relu_int8(blob, opt, slope);
  return walk_elements(blob, opt, "ReLU", ReluElement{slope});
}

template <CpuLevel L>
int LayerForm<ReLU, L>::forward_in_place(Mat& blob, const RunOptions& opt) const {
  if (has_values(blob) && int8_scalars(blob)) return relu_int8(blob, opt, slope);
  const ActivationLanes& lanes = activation_lanes_for(L);
  const UnpackedGroups unpacked =
      L == CpuLevel::sse2 && slope == 0.f ? UnpackedGroups::eights_then_fours : UnpackedGroups::none;
  const float s = slope;
  return walk_with_lanes(
      blob, opt, "ReLU", L, unpacked, [&](float* p, long g8, long g4) { lanes.relu(p, g8, g4, s); }, ReluElement{s});
}

VORN_DEFINE_LAYER_CLASSES(ReLU, cpu_forms);

}  // namespace vorn
