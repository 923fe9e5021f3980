/*
 * Checks parameters, loads the weights and drives a derived layer's direction_pass over a sequence
 * once or twice. load_param has to run before load_model, because the tensor shapes follow from
 * the unit count and direction mode it stores. Both forward entry points check the sequence,
 * prepare the states and hand over to run_directions, which creates the output and joins the
 * directions. They differ in state layout: forward keeps a single row that both directions use in
 * turn, forward_multi keeps a row per direction.
 */
#include "nn/layers/recurrent/RecurrentLayer.h"

#include <cstring>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerLimits.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// The byte count goes by channel_step rather than w x h, so any gap between channels is cleared
// too.
void fill_zero(Mat& m) { std::memset(m.data, 0, static_cast<size_t>(m.c) * m.channel_step * m.elem_bytes); }

}  // namespace

RecurrentLayer::RecurrentLayer(const char* type_name, int gate_blocks, int bias_rows, int state_count)
    : type_name_(type_name), gate_blocks_(gate_blocks), bias_rows_(bias_rows), state_count_(state_count) {
  single_io = false;
  // run_directions creates the output itself and the pass still reads x while writing it, so the
  // two cannot share storage.
  can_run_in_place = false;
}

int RecurrentLayer::input_size() const {
  // Before load_param the unit count is 0, which the division below could not take. Example: a
  // two-direction layer with 3 blocks, 128 units and 49152 input weights gives 49152 / 2 / 128 / 3
  // = 64.
  if (unit_count < 1) return 0;
  return input_weight_count / directions() / unit_count / gate_blocks_;
}

int RecurrentLayer::load_param(const ParamDict& pd) {
  unit_count = pd.get_int(0, 0);
  input_weight_count = pd.get_int(1, 0);
  direction_mode = pd.get_int(2, 0);
  // The input size divides by the unit count; another direction mode would
  // make an output no pass writes.
  if (unit_count < 1) {
    diagnostic("%s unit_count %d: at least 1 unit", type_name_, unit_count);
    return kFailed;
  }
  // Past the bound the gate rows (units x gates) and weight tables leave int.
  if (unit_count > kMaxRecurrentUnits) {
    diagnostic("%s unit_count %d: at most %d units", type_name_, unit_count, kMaxRecurrentUnits);
    return kFailed;
  }
  if (direction_mode < 0 || direction_mode > 2) {
    diagnostic("%s direction_mode %d: 0 forward, 1 reverse or 2 both", type_name_, direction_mode);
    return kFailed;
  }
  return 0;
}

int RecurrentLayer::load_model(const ModelBin& mb) {
  const int d = directions();
  const int u = unit_count;
  // The arrays are read in this order, so the model has to supply them in it. For 3 blocks, 4 bias
  // rows, 128 units, 64 inputs and two directions the shapes are 64 x 384 x 2, 128 x 4 x 2 and 128
  // x 384 x 2.
  Mat* tensors[3] = {&input_weights, &gate_bias, &recurrent_weights};
  const int widths[3] = {input_size(), u, u};
  const int heights[3] = {gate_blocks_ * u, bias_rows_, gate_blocks_ * u};
  const char* names[3] = {"input weights", "gate bias", "recurrent weights"};
  for (int k = 0; k < 3; ++k) {
    *tensors[k] = mb.load_3d(widths[k], heights[k], d, ModelBin::kTagged);
    if (tensors[k]->is_empty()) {
      diagnostic("%s %s (%d x %d x %d values) are missing", type_name_, names[k], widths[k], heights[k], d);
      return kEmptyTensor;
    }
    if (tensors[k]->elem_bytes != 4) {
      diagnostic("%s %s are stored as int8: the layer computes in float32", type_name_, names[k]);
      return kFailed;
    }
  }
  return 0;
}

void RecurrentLayer::pass_weights(int dir, const RunOptions&, Mat& w_in, Mat& w_rec) const {
  w_in = input_weights.channel_view(dir);
  w_rec = recurrent_weights.channel_view(dir);
}

int RecurrentLayer::check_sequence(const Mat& x) const {
  // A sequence of no steps passes: its output cannot be made (kEmptyTensor).
  const bool no_steps = x.ndims == 2 && x.h == 0;
  if ((x.is_empty() && !no_steps) || x.ndims != 2 || x.elem_bytes != 4 || x.pack_count != 1) {
    diagnostic("%s takes an unpacked float32 sequence of one row per step (%d-D, %zu-byte elements packed by %d)",
               type_name_, x.ndims, x.elem_bytes, x.pack_count);
    return kFailed;
  }
  // A pass may take its weight row stride from x.w, as RNN does, so another width would pair
  // values with the wrong weights or read beyond the table.
  if (x.w != input_size()) {
    diagnostic("%s input rows hold %d values, the weights are for %d", type_name_, x.w, input_size());
    return kFailed;
  }
  return 0;
}

int RecurrentLayer::run_directions(const Mat& x, Mat& top, Mat* states, bool restart, const RunOptions& opt) const {
  const int u = unit_count;
  const int t = x.h;
  top.create(directions() * u, t, 4u, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  Mat w_in, w_rec;
  // A lone direction, the reverse one included, has its weights in channel 0 and writes straight
  // into top, with no temporary and no joining.
  if (directions() == 1) {
    pass_weights(0, opt, w_in, w_rec);
    return direction_pass(x, top, direction_mode == 1, w_in, gate_bias.channel_view(0), w_rec, states, opt);
  }
  // A pass writes rows of u values at the width of its output, while a row of top is 2u wide, so
  // each direction gets its own buffer first.
  Mat outs[2];
  for (Mat& out : outs) {
    out.create(u, t, 4u, opt.scratch_allocator);
    if (out.is_empty()) return kEmptyTensor;
  }
  for (int dir = 0; dir < 2; ++dir) {
    Mat views[2];
    for (int k = 0; k < state_count_; ++k) {
      // With restart both directions use the same row, which still holds the forward pass's final
      // values here. Otherwise each direction works on a view of its own row, and its updates land
      // in the caller's states.
      if (restart && dir == 1) fill_zero(states[k]);
      views[k] = restart ? states[k] : states[k].rows_view(dir, 1);
    }
    pass_weights(dir, opt, w_in, w_rec);
    const int result = direction_pass(x, outs[dir], dir == 1, w_in, gate_bias.channel_view(dir), w_rec, views, opt);
    if (result != 0) return result;
  }
  // For 3 units a row of top has 6 values: 0 to 2 from the forward pass, 3 to 5 from the reverse
  // pass of the same step.
  for (int s = 0; s < t; ++s) {
    float* row = static_cast<float*>(top.data) + static_cast<size_t>(s) * top.w;
    std::memcpy(row, static_cast<const float*>(outs[0].data) + static_cast<size_t>(s) * u, u * sizeof(float));
    std::memcpy(row + u, static_cast<const float*>(outs[1].data) + static_cast<size_t>(s) * u, u * sizeof(float));
  }
  return 0;
}

int RecurrentLayer::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (check_sequence(bottom) != 0) return kFailed;
  // There is room for two states here and in forward_multi, so a derived layer may not declare a
  // state_count_ above 2.
  Mat states[2];
  for (int k = 0; k < state_count_; ++k) {
    states[k].create(unit_count, 4u, opt.scratch_allocator);
    if (states[k].is_empty()) return kEmptyTensor;
    fill_zero(states[k]);
  }
  return run_directions(bottom, top, states, true, opt);
}

int RecurrentLayer::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                  const RunOptions& opt) const {
  if (bottoms.empty() || tops.empty()) {
    diagnostic("%s needs a sequence and an output", type_name_);
    return kFailed;
  }
  const Mat& x = bottoms[0];
  if (check_sequence(x) != 0) return kFailed;
  // With two states, 3 inputs supply them; 2 or 4 inputs leave the extra ones unread and start
  // from zero.
  const size_t with_states = 1 + static_cast<size_t>(state_count_);
  const bool states_in = bottoms.size() == with_states;
  const bool states_out = tops.size() == with_states;
  // States handed out outlive this call, so they are tensors like the output; otherwise they are
  // only working memory.
  Allocator* state_allocator = states_out ? opt.tensor_allocator : opt.scratch_allocator;
  const int d = directions();
  // Every state input is checked before any is copied or any pass runs: a
  // short one would be read past its end.
  if (states_in) {
    for (int k = 0; k < state_count_; ++k) {
      const Mat& s = bottoms[1 + k];
      // A one-dimensional state counts as a single row, which is enough for one direction but not
      // for two.
      const int rows = s.ndims == 1 ? 1 : s.h;
      if (s.is_empty() || s.ndims > 2 || s.elem_bytes != 4 || s.pack_count != 1 || s.w < unit_count || rows < d) {
        diagnostic(
            "%s state input %d holds %d x %d values (%d-D, %zu-byte elements); it needs %d rows of %d "
            "float32 values",
            type_name_, k + 1, s.w, rows, s.ndims, s.elem_bytes, d, unit_count);
        return kFailed;
      }
    }
  }
  Mat states[2];
  for (int k = 0; k < state_count_; ++k) {
    if (states_in) {
      // The passes update states in place, so they work on a copy and the caller's input keeps its
      // values.
      states[k] = bottoms[1 + k].clone(state_allocator);
    } else {
      states[k].create(unit_count, d, 4u, state_allocator);
      if (!states[k].is_empty()) fill_zero(states[k]);
    }
    if (states[k].is_empty()) return kEmptyTensor;
  }
  const int result = run_directions(x, tops[0], states, false, opt);
  if (result != 0) return result;
  // Reached only after every pass succeeded; on failure the state outputs stay as the caller
  // passed them.
  if (states_out)
    for (int k = 0; k < state_count_; ++k) tops[1 + k] = states[k];
  return 0;
}

}  // namespace vorn
