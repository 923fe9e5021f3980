/*
 * Runs one direction of a long short-term memory layer, in a plain scalar pass and in per-CPU
 * forms. A form's create_pipeline may prepare float16 weights, pass_weights then picks the weight
 * set for a direction, and direction_pass either calls the scalar pass or packs raw pointers into
 * a plan for a vector kernel. Hidden and cell states are updated in place and carry from step to
 * step.
 */
#include "nn/layers/recurrent/LSTM.h"

#include <cmath>

#include "nn/layers/core/CastHelpers.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/recurrent/LstmKernels.h"
#include "nn/layers/recurrent/RecurrentMath.h"

namespace vorn {

LSTM::LSTM() : RecurrentLayer("LSTM", 4, 4, 2) {}

int LSTM::direction_pass(const Mat& x, Mat& out, bool reverse, const Mat& w_in, const Mat& bias, const Mat& w_rec,
                         Mat* states, const RunOptions& opt) const {
  const int units = unit_count;
  const int inputs = x.w;
  const int steps = x.h;
  Mat gates(4, units, 4u, opt.scratch_allocator);
  if (gates.is_empty()) return kEmptyTensor;
  float* a = static_cast<float*>(gates.data);
  float* h = static_cast<float*>(states[0].data);
  float* c = static_cast<float*>(states[1].data);
  const float* wi = static_cast<const float*>(w_in.data);
  const float* b = static_cast<const float*>(bias.data);
  const float* wr = static_cast<const float*>(w_rec.data);
  for (int t = 0; t < steps; ++t) {
    const int s = reverse ? steps - 1 - t : t;
    const float* xs = static_cast<const float*>(x.data) + static_cast<size_t>(s) * x.w;
    // Every gate of the step reads the previous step's hidden state.
    for (int u = 0; u < units; ++u)
      for (int g = 0; g < 4; ++g) {
        // With 5 units, gate 2 of unit 3 uses row 2 x 5 + 3 = 13 in both weight matrices and the
        // same index in the bias.
        const size_t row = static_cast<size_t>(g) * units + u;
        a[u * 4 + g] = recurrent_gate_sum(b[row], wi + row * inputs, xs, inputs, wr + row * units, h, units);
      }
    float* ys = static_cast<float*>(out.data) + static_cast<size_t>(s) * out.w;
    for (int u = 0; u < units; ++u) {
      const float in_gate = recurrent_sigmoid(a[u * 4]);
      const float forget = recurrent_sigmoid(a[u * 4 + 1]);
      const float out_gate = recurrent_sigmoid(a[u * 4 + 2]);
      const float candidate = recurrent_tanh(a[u * 4 + 3]);
      // The cell is updated before the hidden value, which reads the new c[u]. With forget 0.5,
      // old cell 2, input gate 0.25 and candidate 0.4 the new cell is 1 + 0.1 = 1.1.
      c[u] = forget * c[u] + in_gate * candidate;
      h[u] = static_cast<float>(static_cast<double>(out_gate) * std::tanh(static_cast<double>(c[u])));
      ys[u] = h[u];
    }
  }
  return 0;
}

template <CpuLevel L>
int LayerForm<LSTM, L>::create_pipeline(const RunOptions& opt) {
  // Old copies are dropped first, so a repeated call with float16 weights switched off leaves none
  // behind for pass_weights to find.
  input_weights_fp16 = Mat();
  recurrent_weights_fp16 = Mat();
  if constexpr (L == CpuLevel::avx2) {
    if (!opt.enable_fp16_weights) return 0;
    cast_f32_to_f16(recurrent_weights, recurrent_weights_fp16, opt);
    cast_f32_to_f16(input_weights, input_weights_fp16, opt);
    // Both copies or neither: a forward never runs on half of them.
    if (recurrent_weights_fp16.is_empty() || input_weights_fp16.is_empty() || recurrent_weights_fp16.elem_bytes != 2 ||
        input_weights_fp16.elem_bytes != 2) {
      input_weights_fp16 = Mat();
      recurrent_weights_fp16 = Mat();
      return kEmptyTensor;
    }
  }
  return 0;
}

template <CpuLevel L>
void LayerForm<LSTM, L>::pass_weights(int dir, const RunOptions& opt, Mat& w_in, Mat& w_rec) const {
  // Testing one copy is enough, because create_pipeline keeps both or neither. On the other levels
  // the copies stay empty and the base class supplies the weights.
  if (L == CpuLevel::avx2 && opt.enable_fp16_weights && !input_weights_fp16.is_empty()) {
    w_in = input_weights_fp16.channel_view(dir);
    w_rec = recurrent_weights_fp16.channel_view(dir);
    return;
  }
  LSTM::pass_weights(dir, opt, w_in, w_rec);
}

template <CpuLevel L>
int LayerForm<LSTM, L>::direction_pass(const Mat& x, Mat& out, bool reverse, const Mat& w_in, const Mat& bias,
                                       const Mat& w_rec, Mat* states, const RunOptions& opt) const {
  if constexpr (L == CpuLevel::sse2) {
    return LSTM::direction_pass(x, out, reverse, w_in, bias, w_rec, states, opt);
  } else {
    const int units = unit_count;
    // The kernels want 4 rows of one value per unit, so 8 neighbouring units load as one vector;
    // the scalar pass instead keeps a unit's 4 sums together.
    Mat gates(units, 4, 4u, opt.scratch_allocator);
    if (gates.is_empty()) return kEmptyTensor;
    LstmPassPlan plan;
    plan.x = static_cast<const float*>(x.data);
    plan.x_stride = x.w;
    plan.steps = x.h;
    plan.inputs = x.w;
    plan.out = static_cast<float*>(out.data);
    plan.out_stride = out.w;
    plan.reverse = reverse;
    plan.units = units;
    plan.bias = static_cast<const float*>(bias.data);
    // The kernel writes through these pointers, so the caller's states advance just as in the
    // scalar pass.
    plan.h = static_cast<float*>(states[0].data);
    plan.c = static_cast<float*>(states[1].data);
    plan.gates = static_cast<float*>(gates.data);
    // The element size of the weights handed in decides, not the option, so a forward that asks
    // for float16 without having copies still reads its float32 data correctly. Both matrices come
    // from the same choice in pass_weights, so checking one covers the other.
    const bool half = w_in.elem_bytes == 2;
    if (half) {
      plan.w_in_half = static_cast<const uint16_t*>(w_in.data);
      plan.w_rec_half = static_cast<const uint16_t*>(w_rec.data);
    } else {
      plan.w_in = static_cast<const float*>(w_in.data);
      plan.w_rec = static_cast<const float*>(w_rec.data);
    }
    if constexpr (L == CpuLevel::avx2) {
      if (half)
        level_avx2::lstm_pass_fp16(plan);
      else
        level_avx2::lstm_pass(plan);
    } else {
      level_avx::lstm_pass(plan);
    }
    return 0;
  }
}

// The member definitions live in this source file, so each level is instantiated here for other
// sources to link against.
template class LayerForm<LSTM, CpuLevel::sse2>;
template class LayerForm<LSTM, CpuLevel::avx>;
template class LayerForm<LSTM, CpuLevel::avx2>;

VORN_DEFINE_LAYER_CLASSES(LSTM, cpu_forms);

}  // namespace vorn
