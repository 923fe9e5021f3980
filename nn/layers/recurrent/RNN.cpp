/*
 * Computes one direction of a tanh recurrence, one sequence row at a time, with weights and state
 * handed in by the base driver. Each step works out all units from the previous hidden values into
 * a scratch row, then copies that row to the output and the state together.
 */
#include "nn/layers/recurrent/RNN.h"

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/recurrent/RecurrentMath.h"

namespace vorn {

RNN::RNN() : RecurrentLayer("RNN", 1, 1, 1) {}

int RNN::direction_pass(const Mat& x, Mat& out, bool reverse, const Mat& w_in, const Mat& bias, const Mat& w_rec,
                        Mat* states, const RunOptions& opt) const {
  const int units = unit_count;
  const int inputs = x.w;
  const int steps = x.h;
  Mat buffer(units, 4u, opt.scratch_allocator);
  if (buffer.is_empty()) return kEmptyTensor;
  float* next = static_cast<float*>(buffer.data);
  float* h = static_cast<float*>(states[0].data);
  const float* wi = static_cast<const float*>(w_in.data);
  const float* b = static_cast<const float*>(bias.data);
  const float* wr = static_cast<const float*>(w_rec.data);
  for (int t = 0; t < steps; ++t) {
    // With 5 steps the reverse pass visits rows 4, 3, 2, 1, 0.
    const int s = reverse ? steps - 1 - t : t;
    const float* xs = static_cast<const float*>(x.data) + static_cast<size_t>(s) * x.w;
    for (int u = 0; u < units; ++u)
      next[u] = recurrent_tanh(recurrent_gate_sum(b[u], wi + static_cast<size_t>(u) * inputs, xs, inputs,
                                                  wr + static_cast<size_t>(u) * units, h, units));
    float* ys = static_cast<float*>(out.data) + static_cast<size_t>(s) * out.w;
    // h may change only now: every unit's sum above reads all of the previous step's values.
    for (int u = 0; u < units; ++u) h[u] = ys[u] = next[u];
  }
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(RNN, generic);

}  // namespace vorn
