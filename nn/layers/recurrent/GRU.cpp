/*
 * Runs one direction of a gated recurrent layer, one time step after another. Each step first
 * works out the update gate and candidate of all units into a scratch buffer, then a second loop
 * blends them into the hidden state and copies it to the output. The state in states[0] is changed
 * in place, so it links one step to the next and holds the last processed step on return.
 */
#include "nn/layers/recurrent/GRU.h"

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/recurrent/RecurrentMath.h"

namespace vorn {

GRU::GRU() : RecurrentLayer("GRU", 3, 4, 1) {}

int GRU::direction_pass(const Mat& x, Mat& out, bool reverse, const Mat& w_in, const Mat& bias, const Mat& w_rec,
                        Mat* states, const RunOptions& opt) const {
  const int units = unit_count;
  const int inputs = x.w;
  const int steps = x.h;
  Mat buffer(2, units, 4u, opt.scratch_allocator);
  if (buffer.is_empty()) return kEmptyTensor;
  float* zn = static_cast<float*>(buffer.data);
  float* h = static_cast<float*>(states[0].data);
  const float* wi = static_cast<const float*>(w_in.data);
  const float* b = static_cast<const float*>(bias.data);
  const float* wr = static_cast<const float*>(w_rec.data);
  auto w_row = [&](int g, int u) { return wi + (static_cast<size_t>(g) * units + u) * inputs; };
  auto r_row = [&](int g, int u) { return wr + (static_cast<size_t>(g) * units + u) * units; };
  for (int t = 0; t < steps; ++t) {
    // With 4 steps in reverse, s runs 3, 2, 1, 0. The output row uses s too, so it stays aligned
    // with its input row.
    const int s = reverse ? steps - 1 - t : t;
    const float* xs = static_cast<const float*>(x.data) + static_cast<size_t>(s) * x.w;
    for (int u = 0; u < units; ++u) {
      const float r = recurrent_sigmoid(recurrent_gate_sum(b[u], w_row(0, u), xs, inputs, r_row(0, u), h, units));
      const float z =
          recurrent_sigmoid(recurrent_gate_sum(b[units + u], w_row(1, u), xs, inputs, r_row(1, u), h, units));
      float m = b[3 * units + u];
      const float* v = r_row(2, u);
      for (int j = 0; j < units; ++j) m += v[j] * h[j];
      float a = r * m + b[2 * units + u];
      const float* w = w_row(2, u);
      for (int i = 0; i < inputs; ++i) a += w[i] * xs[i];
      zn[u * 2] = z;
      zn[u * 2 + 1] = recurrent_tanh(a);
    }
    float* ys = static_cast<float*>(out.data) + static_cast<size_t>(s) * out.w;
    // The state changes only here, because every unit in the loop above reads the whole previous
    // h.
    for (int u = 0; u < units; ++u) {
      const float z = zn[u * 2];
      const float n = zn[u * 2 + 1];
      h[u] = (1.f - z) * n + z * h[u];
      ys[u] = h[u];
    }
  }
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(GRU, generic);

}  // namespace vorn
