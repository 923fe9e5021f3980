// The recurrent driver's behaviour that numbers alone do not show: the
// reverse direction's rows and final state, forward against forward_multi,
// the state rows of each direction, where the states are allocated, which
// inputs and outputs carry states; and the layers' own edge cases (RNN with
// zero weights, GRU held by its update gate, GRU's recurrent candidate bias
// silenced by a closed reset gate).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/core/AlignedHeap.h"
#include "nn/layers/core/Allocator.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/recurrent/LSTM.h"
#include "nn/layers/testing/EmptyAllocator.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {

// Counts the blocks it hands out.
class CountingAllocator : public Allocator {
 public:
  void* alloc_block(size_t size) override {
    ++blocks;
    return aligned_heap_alloc(size);
  }
  void free_block(void* ptr) override { aligned_heap_free(ptr); }
  int blocks = 0;
};

struct Spec {
  int row;  // LayerType
  int blocks, bias_rows, states;
};

constexpr Spec kLstm = {LayerType::LSTM, 4, 4, 2};
constexpr Spec kRnn = {LayerType::RNN, 1, 1, 1};
constexpr Spec kGru = {LayerType::GRU, 3, 4, 1};

float wave(int i) { return 0.5f * std::sin(0.7f * static_cast<float>(i) + 0.3f); }

// A layer's three weight arrays as the weight file holds them, channel by
// channel (direction 0, then 1).
struct Weights {
  std::vector<float> input, bias, recurrent;
};

Weights waved_weights(const Spec& spec, int units, int inputs, int directions) {
  Weights w;
  w.input.resize(static_cast<size_t>(directions) * spec.blocks * units * inputs);
  w.bias.resize(static_cast<size_t>(directions) * spec.bias_rows * units);
  w.recurrent.resize(static_cast<size_t>(directions) * spec.blocks * units * units);
  for (size_t i = 0; i < w.input.size(); ++i) w.input[i] = wave(static_cast<int>(i));
  for (size_t i = 0; i < w.bias.size(); ++i) w.bias[i] = wave(static_cast<int>(i) * 31 + 7);
  for (size_t i = 0; i < w.recurrent.size(); ++i) w.recurrent[i] = wave(static_cast<int>(i) * 13 + 97);
  return w;
}

// Direction `dir`'s part of each array of a two-direction layer.
Weights direction_of(const Weights& both, int dir) {
  auto half = [dir](const std::vector<float>& v) {
    const size_t n = v.size() / 2;
    return std::vector<float>(v.begin() + static_cast<long>(dir * n), v.begin() + static_cast<long>((dir + 1) * n));
  };
  return {half(both.input), half(both.bias), half(both.recurrent)};
}

Mat flat(const std::vector<float>& v) {
  Mat m(static_cast<int>(v.size()), 4u, nullptr);
  std::memcpy(m.data, v.data(), v.size() * sizeof(float));
  return m;
}

std::unique_ptr<Layer> make_layer(const Spec& spec, int units, int inputs, int mode, const Weights& w) {
  const int d = mode == 2 ? 2 : 1;
  std::unique_ptr<Layer> layer(make_layer_by_index(spec.row));
  ParamDict pd;
  pd.set_int(0, units);
  pd.set_int(1, d * spec.blocks * units * inputs);
  pd.set_int(2, mode);
  EXPECT_EQ(layer->load_param(pd), 0);
  Mat arrays[3] = {flat(w.input), flat(w.bias), flat(w.recurrent)};
  EXPECT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
  return layer;
}

std::unique_ptr<Layer> make_waved(const Spec& spec, int units, int inputs, int mode) {
  return make_layer(spec, units, inputs, mode, waved_weights(spec, units, inputs, mode == 2 ? 2 : 1));
}

Mat sequence(int inputs, int steps) {
  Mat x(inputs, steps, 4u, nullptr);
  for (int i = 0; i < inputs * steps; ++i) static_cast<float*>(x.data)[i] = wave(5 * i + 1) * 1.6f;
  return x;
}

Mat state_of(int units, int rows, float first) {
  Mat s(units, rows, 4u, nullptr);
  for (int i = 0; i < units * rows; ++i) static_cast<float*>(s.data)[i] = first + 0.05f * static_cast<float>(i);
  return s;
}

std::vector<float> values(const Mat& m) {
  const float* p = static_cast<const float*>(m.data);
  return std::vector<float>(p, p + static_cast<size_t>(m.w) * m.h);
}

std::vector<float> row(const Mat& m, int r, int first, int count) {
  const float* p = static_cast<const float*>(m.data) + static_cast<size_t>(r) * m.w + first;
  return std::vector<float>(p, p + count);
}

TEST(RecurrentDriver, ReverseDirectionRunsBackwardsAndEndsAtStepZero) {
  for (const Spec& spec : {kLstm, kRnn, kGru}) {
    SCOPED_TRACE(spec.row);
    const int units = 3, inputs = 4, steps = 5;
    std::unique_ptr<Layer> reverse = make_waved(spec, units, inputs, 1);
    const Mat x = sequence(inputs, steps);
    RunOptions opt;
    std::vector<Mat> tops(1 + spec.states);
    ASSERT_EQ(reverse->forward_multi({x}, tops, opt), 0);
    // The reverse pass over the sequence is the forward pass over the steps
    // in the other order, its rows written back where the steps came from.
    Mat flipped(inputs, steps, 4u, nullptr);
    for (int s = 0; s < steps; ++s)
      std::memcpy(static_cast<float*>(flipped.data) + s * inputs,
                  static_cast<const float*>(x.data) + (steps - 1 - s) * inputs, inputs * sizeof(float));
    std::unique_ptr<Layer> forward = make_waved(spec, units, inputs, 0);
    std::vector<Mat> ftops(1 + spec.states);
    ASSERT_EQ(forward->forward_multi({flipped}, ftops, opt), 0);
    for (int s = 0; s < steps; ++s) EXPECT_EQ(row(tops[0], s, 0, units), row(ftops[0], steps - 1 - s, 0, units));
    // Row 0 is the last value computed, and so the final hidden state.
    EXPECT_EQ(row(tops[0], 0, 0, units), values(tops[1]));
    for (int k = 1; k <= spec.states; ++k) EXPECT_EQ(values(tops[k]), values(ftops[k]));
  }
}

TEST(RecurrentDriver, BidirectionalForwardEqualsForwardMultiWithoutStates) {
  for (const Spec& spec : {kLstm, kRnn, kGru}) {
    SCOPED_TRACE(spec.row);
    std::unique_ptr<Layer> layer = make_waved(spec, 5, 3, 2);
    const Mat x = sequence(3, 6);
    RunOptions opt;
    Mat single;
    ASSERT_EQ(layer->forward(x, single, opt), 0);
    std::vector<Mat> tops(1);
    ASSERT_EQ(layer->forward_multi({x}, tops, opt), 0);
    EXPECT_EQ(single.w, 10);
    EXPECT_EQ(single.h, 6);
    EXPECT_EQ(values(single), values(tops[0]));
  }
}

// Row d of each state input starts direction d; the final states come back
// in the same rows, each equal to the one-direction layer from that row.
TEST(RecurrentDriver, StateRowsBelongToTheirDirection) {
  for (const Spec& spec : {kLstm, kRnn, kGru}) {
    SCOPED_TRACE(spec.row);
    const int units = 4, inputs = 3, steps = 4;
    const Mat x = sequence(inputs, steps);
    std::vector<Mat> bottoms = {x};
    for (int k = 0; k < spec.states; ++k) bottoms.push_back(state_of(units, 2, 0.2f * static_cast<float>(k) - 0.3f));
    const std::vector<float> before = values(bottoms[1]);
    const Weights w = waved_weights(spec, units, inputs, 2);
    RunOptions opt;
    std::unique_ptr<Layer> both = make_layer(spec, units, inputs, 2, w);
    std::vector<Mat> tops(1 + spec.states);
    ASSERT_EQ(both->forward_multi(bottoms, tops, opt), 0);
    EXPECT_EQ(values(bottoms[1]), before);  // the state input is copied, never changed
    for (int dir = 0; dir < 2; ++dir) {
      SCOPED_TRACE(dir);
      std::unique_ptr<Layer> one = make_layer(spec, units, inputs, dir, direction_of(w, dir));
      std::vector<Mat> one_bottoms = {x};
      for (int k = 0; k < spec.states; ++k) one_bottoms.push_back(bottoms[1 + k].rows_view(dir, 1).clone(nullptr));
      std::vector<Mat> one_tops(1 + spec.states);
      ASSERT_EQ(one->forward_multi(one_bottoms, one_tops, opt), 0);
      for (int s = 0; s < steps; ++s) EXPECT_EQ(row(tops[0], s, dir * units, units), row(one_tops[0], s, 0, units));
      for (int k = 1; k <= spec.states; ++k) {
        EXPECT_EQ(tops[k].h, 2);
        EXPECT_EQ(row(tops[k], dir, 0, units), values(one_tops[k]));
      }
    }
  }
}

// States handed out come from the tensor allocator, kept ones from the
// scratch allocator; a state input is used only with exactly 1 + S inputs,
// and states are handed out only with exactly 1 + S outputs.
TEST(RecurrentDriver, StateInputsOutputsAndTheirAllocator) {
  for (const Spec& spec : {kLstm, kRnn, kGru}) {
    SCOPED_TRACE(spec.row);
    std::unique_ptr<Layer> layer = make_waved(spec, 3, 2, 0);
    const Mat x = sequence(2, 3);
    for (size_t outputs : {size_t{1}, size_t{2}, static_cast<size_t>(1 + spec.states)}) {
      CountingAllocator tensors, scratch;
      RunOptions opt;
      opt.tensor_allocator = &tensors;
      opt.scratch_allocator = &scratch;
      std::vector<Mat> tops(outputs);
      ASSERT_EQ(layer->forward_multi({x}, tops, opt), 0);
      const bool handed_out = outputs == static_cast<size_t>(1 + spec.states);
      // The output, plus the states when they are handed out.
      EXPECT_EQ(tensors.blocks, 1 + (handed_out ? spec.states : 0)) << outputs << " outputs";
      for (size_t k = 1; k < outputs; ++k) EXPECT_EQ(tops[k].is_empty(), !handed_out);
      if (handed_out) {
        EXPECT_EQ(tops[1].allocator, &tensors);
      }
    }
    // Any other input count than 1 + S: the extra inputs are ignored.
    Mat plain;
    RunOptions opt;
    ASSERT_EQ(layer->forward(x, plain, opt), 0);
    std::vector<Mat> bottoms = {x};
    for (int k = 0; k < spec.states + 1; ++k) bottoms.push_back(state_of(3, 1, 0.7f));
    std::vector<Mat> tops(1);
    ASSERT_EQ(layer->forward_multi(bottoms, tops, opt), 0);
    EXPECT_EQ(values(tops[0]), values(plain));
    if (spec.states == 2) {
      bottoms.resize(2);  // LSTM with two inputs
      ASSERT_EQ(layer->forward_multi(bottoms, tops, opt), 0);
      EXPECT_EQ(values(tops[0]), values(plain));
    }
  }
}

TEST(RecurrentDriver, RefusalsAndEmptyTensors) {
  for (const Spec& spec : {kLstm, kRnn, kGru}) {
    SCOPED_TRACE(spec.row);
    std::unique_ptr<Layer> layer = make_waved(spec, 3, 2, 2);
    RunOptions opt;
    Mat top;
    // No steps: the output cannot be made.
    Mat none;
    none.ndims = 2;
    none.w = 2;
    none.c = 1;
    none.d = 1;
    none.elem_bytes = 4;
    none.pack_count = 1;
    EXPECT_EQ(layer->forward(none, top, opt), kEmptyTensor);
    std::vector<Mat> no_steps(1);
    EXPECT_EQ(layer->forward_multi({none}, no_steps, opt), kEmptyTensor);
    EXPECT_EQ(layer->forward(sequence(3, 2), top, opt), kFailed);  // rows of 3 for weights of 2
    // A state input of one row for two directions.
    std::vector<Mat> bottoms = {sequence(2, 2)};
    for (int k = 0; k < spec.states; ++k) bottoms.push_back(state_of(3, 1, 0.f));
    std::vector<Mat> tops(1);
    EXPECT_EQ(layer->forward_multi(bottoms, tops, opt), kFailed);
    // Rows one value short.
    for (int k = 0; k < spec.states; ++k) bottoms[1 + k] = state_of(2, 2, 0.f);
    EXPECT_EQ(layer->forward_multi(bottoms, tops, opt), kFailed);
    test::EmptyAllocator empty;
    for (bool scratch : {true, false}) {
      RunOptions starved;
      (scratch ? starved.scratch_allocator : starved.tensor_allocator) = &empty;
      EXPECT_EQ(layer->forward(sequence(2, 2), top, starved), kEmptyTensor);
      std::vector<Mat> out(1);
      EXPECT_EQ(layer->forward_multi({sequence(2, 2)}, out, starved), kEmptyTensor);
    }
  }
}

TEST(RecurrentLayers, ZeroWeightsAndSaturatedGates) {
  const int units = 3, inputs = 2, steps = 4;
  const Mat x = sequence(inputs, steps);
  RunOptions opt;
  {
    // RNN: zero weights and bias give zeros whatever the input.
    Weights w = waved_weights(kRnn, units, inputs, 1);
    for (auto* v : {&w.input, &w.bias, &w.recurrent}) std::fill(v->begin(), v->end(), 0.f);
    Mat top;
    ASSERT_EQ(make_layer(kRnn, units, inputs, 0, w)->forward(x, top, opt), 0);
    for (float v : values(top)) EXPECT_EQ(v, 0.f);
  }
  {
    // GRU: zero weights, update gate saturated (bias row 1 large): every
    // row repeats the initial state.
    Weights w = waved_weights(kGru, units, inputs, 1);
    std::fill(w.input.begin(), w.input.end(), 0.f);
    std::fill(w.recurrent.begin(), w.recurrent.end(), 0.f);
    for (int u = 0; u < units; ++u) w.bias[units + u] = 60.f;
    std::unique_ptr<Layer> gru = make_layer(kGru, units, inputs, 0, w);
    const Mat start = state_of(units, 1, -0.4f);
    std::vector<Mat> tops(2);
    ASSERT_EQ(gru->forward_multi({x, start}, tops, opt), 0);
    for (int s = 0; s < steps; ++s) EXPECT_EQ(row(tops[0], s, 0, units), values(start));
    EXPECT_EQ(values(tops[1]), values(start));
  }
  {
    // GRU: with the reset gate closed (bias row 0 very negative) bias row 3
    // changes nothing; bias row 2 still does.
    const Weights w = waved_weights(kGru, units, inputs, 1);
    auto run = [&](float row2, float row3) {
      Weights v = w;
      for (int u = 0; u < units; ++u) {
        v.bias[u] = -200.f;
        v.bias[2 * units + u] += row2;
        v.bias[3 * units + u] += row3;
      }
      Mat top;
      EXPECT_EQ(make_layer(kGru, units, inputs, 0, v)->forward(x, top, opt), 0);
      return values(top);
    };
    const std::vector<float> plain = run(0.f, 0.f);
    EXPECT_EQ(run(0.f, 5.f), plain);
    EXPECT_NE(run(0.5f, 0.f), plain);
  }
}

// The AVX2 form runs on float16 copies only when create_pipeline made them:
// a forward asking for float16 weights without them gives the float32
// result; with them the result differs (the weights are rounded).
TEST(LstmForms, Float16PassOnlyWithItsCopies) {
  test::ScopedCpuLevel avx2(CpuLevel::avx2);
  if (!avx2.accepted()) GTEST_SKIP() << "the processor lacks AVX2";
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    const Mat x = sequence(13, 5);
    RunOptions plain;
    RunOptions half;
    half.enable_fp16_weights = true;
    std::unique_ptr<Layer> layer = make_waved(kLstm, 9, 13, mode);
    ASSERT_EQ(layer->create_pipeline(plain), 0);
    const auto* form = dynamic_cast<const LayerForm<LSTM, CpuLevel::avx2>*>(layer.get());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->input_weights_fp16.is_empty());
    Mat float32, asked;
    ASSERT_EQ(layer->forward(x, float32, plain), 0);
    ASSERT_EQ(layer->forward(x, asked, half), 0);
    EXPECT_EQ(values(asked), values(float32));

    ASSERT_EQ(layer->create_pipeline(half), 0);
    EXPECT_EQ(form->input_weights_fp16.elem_bytes, 2u);
    EXPECT_EQ(form->recurrent_weights_fp16.elem_bytes, 2u);
    Mat rounded;
    ASSERT_EQ(layer->forward(x, rounded, half), 0);
    EXPECT_NE(values(rounded), values(float32));
    for (size_t k = 0; k < values(rounded).size(); ++k) EXPECT_NEAR(values(rounded)[k], values(float32)[k], 5e-3);
    // Without the flag the same layer runs on its float32 weights.
    Mat again;
    ASSERT_EQ(layer->forward(x, again, plain), 0);
    EXPECT_EQ(values(again), values(float32));
    // A copy that cannot be made fails the pipeline.
    test::EmptyAllocator empty;
    RunOptions starved = half;
    starved.tensor_allocator = &empty;
    starved.scratch_allocator = &empty;
    std::unique_ptr<Layer> other = make_waved(kLstm, 9, 13, mode);
    EXPECT_EQ(other->create_pipeline(starved), kEmptyTensor);
    const auto* failed = dynamic_cast<const LayerForm<LSTM, CpuLevel::avx2>*>(other.get());
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->input_weights_fp16.is_empty());
    EXPECT_TRUE(failed->recurrent_weights_fp16.is_empty());
  }
}

}  // namespace
}  // namespace vorn
