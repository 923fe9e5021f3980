#include "nn/layers/recurrent/LSTM.h"

#include <cmath>

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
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
        const size_t row = static_cast<size_t>(g) * units + u;
        a[u * 4 + g] = recurrent_gate_sum(b[row], wi + row * inputs, xs, inputs, wr + row * units, h, units);
      }
    float* ys = static_cast<float*>(out.data) + static_cast<size_t>(s) * out.w;
    for (int u = 0; u < units; ++u) {
      const float in_gate = recurrent_sigmoid(a[u * 4]);
      const float forget = recurrent_sigmoid(a[u * 4 + 1]);
      const float out_gate = recurrent_sigmoid(a[u * 4 + 2]);
      const float candidate = recurrent_tanh(a[u * 4 + 3]);
      c[u] = forget * c[u] + in_gate * candidate;
      h[u] = static_cast<float>(static_cast<double>(out_gate) * std::tanh(static_cast<double>(c[u])));
      ys[u] = h[u];
    }
  }
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(LSTM, generic);

}  // namespace vorn
