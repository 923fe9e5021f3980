// The vector loops of the quantization layers' CPU forms (Quantize,
// Dequantize, Requantize), one table per instruction-set level. A loop runs
// `groups` groups of lanes; which groups a form hands it, and with which
// weights, is the form's business. Plain declarations only: the loops are
// compiled once per level (QuantKernels.cpp for SSE2, *.avx.cpp and
// *.avx2.cpp with their flags) from one template whose policy parameters are
// the lane count, the layout and where each weight comes from.
#pragma once

namespace vorn {

// Where a weight of a run comes from, per lane: absent (a bias that is not
// there), fixed (the run's `fixed_*` lanes, the same for every group) or
// advancing (from the run's pointer, the next lanes for every group: one
// value per unpacked index).
constexpr int kWeightAbsent = 0;
constexpr int kWeightFixed = 1;
constexpr int kWeightAdvancing = 2;

// One run of a loop. Counts are in scalars (int32, float or int8) of the
// input or output.
struct QuantRun {
  const void* in = nullptr;
  // The halves layout: lanes 4-7 of each group come from here (lanes 0-3
  // from `in`), both `in_step` scalars on per group.
  const void* in_high = nullptr;
  void* out = nullptr;
  long groups = 0;
  long in_step = 0;
  // The spreading layout: output scalars from lane l's row to lane l+1's.
  long out_lane_stride = 0;
  // The lanes of fixed weights, and the first lanes of advancing ones.
  // Quantize and Dequantize use the input scale (and the bias) only.
  float fixed_scale_in[8] = {};
  float fixed_scale_out[8] = {};
  float fixed_bias[8] = {};
  const float* scale_in = nullptr;
  const float* scale_out = nullptr;
  const float* bias = nullptr;
  // Requantize's fused activation: its code and arguments.
  int activation = 0;
  float arg0 = 0.f;
  float arg1 = 0.f;
};

using QuantLoop = void (*)(const QuantRun& run);

struct QuantKernels {
  // Requantize, int32 in, int8 out, by [input scale][output scale][bias]
  // (kWeight* values; scales are never absent: index 0 unused).
  // 8 lanes, contiguous (null in the SSE2 table, whose forms take the
  // 4-lane loops twice).
  QuantLoop requantize8[3][3][3];
  // 4 lanes, contiguous: 4 output bytes per group.
  QuantLoop requantize4[3][3][3];
  // Two 4-lane halves narrowed together: 8 output bytes per group. Fixed
  // weights only (8 lanes); by bias absent or fixed.
  QuantLoop requantize_halves[2];
  // 4 lanes, each lane's byte to its own output row. Fixed weights only.
  QuantLoop requantize_spread[2];
  // Quantize, float in, int8 out through the vector conversion, by scale
  // (fixed or advancing).
  QuantLoop quantize8[3];
  QuantLoop quantize4[3];
  QuantLoop quantize_halves;
  // Dequantize, int32 in, float out, by [scale][bias]; the AVX2 table's
  // 8-lane loops with a bias fuse the multiply and the add.
  QuantLoop dequantize8[3][3];
  QuantLoop dequantize4[3][3];
};

// Functions rather than shared tables: a level file defines no data others
// could bind to.
namespace level_sse2 {
const QuantKernels& quant_kernels();
}  // namespace level_sse2

namespace level_avx {
const QuantKernels& quant_kernels();
}  // namespace level_avx

namespace level_avx2 {
const QuantKernels& quant_kernels();
}  // namespace level_avx2

}  // namespace vorn
