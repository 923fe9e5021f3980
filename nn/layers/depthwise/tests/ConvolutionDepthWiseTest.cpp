// The grouped convolution layers' parameters, weight records, int8
// preparation and refusals, driven directly: chained defaults, the faults
// of load_param, what load_model reads per mode (and an empty scale read),
// int8 weights that would be read as float, padded inputs smaller than the
// kernel on each axis, and allocations that fail. Their values against
// numpy are checked through vorn_run (tools/vorn_run/tests).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/depthwise/ConvolutionDepthWise.h"
#include "nn/layers/depthwise/ConvolutionDepthWise1D.h"
#include "nn/layers/depthwise/ConvolutionDepthWise3D.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/EmptyAllocator.h"
#include "nn/layers/testing/LayerClassName.h"

namespace vorn {
namespace {

Mat floats(const std::vector<float>& values) {
  Mat m(static_cast<int>(values.size()), 4u, nullptr);
  std::copy(values.begin(), values.end(), static_cast<float*>(m.data));
  return m;
}

// One byte per element is what marks the tensor as int8 weights to the layer; floats() makes
// 4-byte ones.
Mat int8_values(const std::vector<signed char>& values) {
  Mat m(static_cast<int>(values.size()), 1u, nullptr);
  std::copy(values.begin(), values.end(), static_cast<signed char*>(m.data));
  return m;
}

// A w x h x c float blob holding 1, 2, 3, ...
Mat counting_blob(int w, int h, int c) {
  // The values start at 0 and run on from channel to channel: for w 2, h 1, c 4, channel 0 holds 0
  // and 1, channel 3 holds 6 and 7.
  Mat m(w, h, c, 4u, nullptr);
  for (int q = 0; q < c; ++q)
    for (int i = 0; i < w * h; ++i) reinterpret_cast<float*>(m.channel_data(q))[i] = static_cast<float>(q * w * h + i);
  return m;
}

// The weight file of a test: hands out its arrays in order and records what
// the layer asked for; an empty tensor past the list or at `empty_at`.
class ScriptedModelBin : public ModelBin {
 public:
  // The default of -1 matches no request index, so the whole list is handed out.
  explicit ScriptedModelBin(std::vector<Mat> arrays, int empty_at = -1)
      : arrays_(std::move(arrays)), empty_at_(empty_at) {}
  // The number of requests recorded so far is the index of this one, so it is taken before the new
  // request is added. With empty_at 2 the third read comes back empty, and it is still recorded.
  Mat load_1d(int w, int type) const override {
    const int index = static_cast<int>(requests.size());
    requests.emplace_back(w, type);
    if (index == empty_at_ || index >= static_cast<int>(arrays_.size())) return Mat();
    return arrays_[index];
  }
  // Mutable because load_1d is const in the interface and still has to log each request.
  mutable std::vector<std::pair<int, int>> requests;  // (count, storage type)

 private:
  std::vector<Mat> arrays_;
  int empty_at_;
};

// load_param with the given integer parameters and activation arguments.
int load_params(Layer& layer, const std::vector<std::pair<int, int>>& ints, const std::vector<float>& args = {}) {
  // Id 10 is left unset when there are no arguments, which lets a test reach the message that
  // counts 0 of them.
  ParamDict pd;
  for (const auto& [id, value] : ints) pd.set_int(id, value);
  if (!args.empty()) pd.set_array(10, floats(args));
  return layer.load_param(pd);
}

// A four-dimensional blob with a single channel, so channel_step x 4 bytes clear the whole of it.
// The content has no bearing on the tests that use it, which expect forward to fail; zeros just
// make it defined.
Mat volume_blob(int w, int h, int d) {
  Mat m;
  m.create(w, h, d, 1, 4u, nullptr);
  std::memset(m.data, 0, m.channel_step * 4);
  return m;
}

// Ownership moves to the typed pointer only once the cast has worked. After a failed cast the
// first pointer still deletes the layer and the caller gets null with a failure recorded; an
// ASSERT could not be used, since the function returns a value.
template <class T>
std::unique_ptr<T> make(int row) {
  std::unique_ptr<Layer> layer(make_layer_by_index(row));
  auto* typed = dynamic_cast<T*>(layer.get());
  EXPECT_NE(typed, nullptr) << row;
  if (typed != nullptr) layer.release();
  return std::unique_ptr<T>(typed);
}

// The one- and three-dimensional layers have a single class each, the generic one, so the registry
// must give it by name, and accepts_packed must be false so that no packed tensor is handed to
// loops that read plain channels.
TEST(ConvolutionDepthWise, EveryRegistryMakesTheGenericClasses) {
  // The two-dimensional layer's CPU forms: DepthwiseFormsTest.cpp.
  const std::pair<int, const char*> rows[] = {
      {LayerType::ConvolutionDepthWise1D, "vorn::ConvolutionDepthWise1D_final"},
      {LayerType::ConvolutionDepthWise3D, "vorn::ConvolutionDepthWise3D_final"}};
  for (const auto& [row, name] : rows) {
    std::unique_ptr<Layer> layer(make_layer_by_index(row));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(test::layer_class_name(*layer), name);
    EXPECT_TRUE(layer->single_io);
    EXPECT_FALSE(layer->can_run_in_place);
    EXPECT_FALSE(layer->accepts_packed);
  }
}

TEST(ConvolutionDepthWise, DefaultsFollowThePartnerJustRead) {
  auto plane = make<ConvolutionDepthWise>(LayerType::ConvolutionDepthWise);
  // Ids 1, 2, 3 and 4 are given and their partners left out, so each partner must copy the value
  // just read. Id 14 breaks the chain of pads: the top is 2 instead of the left pad's 1, and the
  // bottom then follows the top. The weight count is 4 outputs x 3 x 3 = 36.
  ASSERT_EQ(load_params(*plane, {{0, 4}, {1, 3}, {2, 2}, {3, 2}, {4, 1}, {14, 2}, {6, 36}, {7, 4}}), 0);
  EXPECT_EQ(plane->kernel_h, 3);
  EXPECT_EQ(plane->dilation_h, 2);
  EXPECT_EQ(plane->stride_h, 2);
  EXPECT_EQ(plane->pad_right, 1);   // pad_left
  EXPECT_EQ(plane->pad_top, 2);     // given
  EXPECT_EQ(plane->pad_bottom, 2);  // pad_top
  EXPECT_FALSE(plane->holds_int8_weights);

  auto volume = make<ConvolutionDepthWise3D>(LayerType::ConvolutionDepthWise3D);
  // Id 12 sets the vertical dilation to 2 while the depth dilation stays at 1, which shows that
  // the depth value follows the horizontal one. The pads go on from left to top to bottom, and id
  // 24 starts a new pair, front and behind. The count is 2 x 3 x 3 x 3 = 54.
  ASSERT_EQ(load_params(*volume, {{0, 2}, {1, 3}, {12, 2}, {23, 3}, {4, 1}, {24, 2}, {6, 54}, {7, 2}}), 0);
  EXPECT_EQ(volume->kernel_h, 3);
  EXPECT_EQ(volume->kernel_d, 3);
  EXPECT_EQ(volume->dilation_d, 1);  // dilation_w, not dilation_h
  EXPECT_EQ(volume->stride_h, 1);
  EXPECT_EQ(volume->stride_d, 3);
  EXPECT_EQ(volume->pad_bottom, 1);
  EXPECT_EQ(volume->pad_front, 2);
  EXPECT_EQ(volume->pad_behind, 2);  // pad_front

  auto signal = make<ConvolutionDepthWise1D>(LayerType::ConvolutionDepthWise1D);
  // The special pad value -233 is copied to the right side unchanged, and the bounds on pads do
  // not refuse it.
  ASSERT_EQ(load_params(*signal, {{0, 3}, {1, 5}, {4, -233}, {6, 15}, {7, 3}}), 0);
  EXPECT_EQ(signal->pad_right, -233);
}

TEST(ConvolutionDepthWise, RefusedParametersGiveTheirCodeAndMessage) {
  // The message is the complete diagnostic line, compared for equality, so a change of wording in
  // a layer has to be made here too.
  struct Row {
    const char* why;
    int row;
    std::vector<std::pair<int, int>> ints;
    std::vector<float> args;
    int code;
    const char* message;
  };
  const int dw = LayerType::ConvolutionDepthWise;
  const int dw1 = LayerType::ConvolutionDepthWise1D;
  const int dw3 = LayerType::ConvolutionDepthWise3D;
  // The rows start from a layer that fits together, such as 4 outputs x 3 x 3 = 36 weights in 4
  // groups, and break one thing. Outputs that the groups do not divide give kEmptyTensor, the
  // other refusals kFailed. In the last two rows the dilated extent is dilation x (kernel - 1) +
  // 1: 40000 passes the limit of 65536 as a dilation but gives 80001 as an extent, while
  // 2000000000 must be stopped earlier, as doubling it would overflow a 32-bit int.
  const Row rows[] = {
      {"no groups",
       dw,
       {{0, 4}, {1, 3}, {6, 36}, {7, 0}},
       {},
       kFailed,
       "ConvolutionDepthWise group_count 0: must be at least 1"},
      {"no groups 1-D",
       dw1,
       {{0, 4}, {1, 3}, {6, 12}, {7, 0}},
       {},
       kFailed,
       "ConvolutionDepthWise1D group_count 0: must be at least 1"},
      {"negative groups 3-D",
       dw3,
       {{0, 4}, {1, 3}, {6, 108}, {7, -2}},
       {},
       kFailed,
       "ConvolutionDepthWise3D group_count -2: must be at least 1"},
      {"6 outputs in 4 groups",
       dw,
       {{0, 6}, {1, 3}, {6, 54}, {7, 4}},
       {},
       kEmptyTensor,
       "ConvolutionDepthWise output_channels 6 is not a multiple of group_count 4"},
      {"6 outputs in 4 groups 1-D",
       dw1,
       {{0, 6}, {1, 3}, {6, 18}, {7, 4}},
       {},
       kEmptyTensor,
       "ConvolutionDepthWise1D output_channels 6 is not a multiple of group_count 4"},
      {"6 outputs in 4 groups 3-D",
       dw3,
       {{0, 6}, {1, 1}, {6, 6}, {7, 4}},
       {},
       kEmptyTensor,
       "ConvolutionDepthWise3D output_channels 6 is not a multiple of group_count 4"},
      {"scale mode 3",
       dw,
       {{0, 4}, {1, 3}, {6, 36}, {7, 4}, {8, 3}},
       {},
       kFailed,
       "ConvolutionDepthWise int8_scale_mode 3: must be 0, 1, 2, 101 or 102"},
      {"scale mode 100",
       dw,
       {{0, 4}, {1, 3}, {6, 36}, {7, 4}, {8, 100}},
       {},
       kFailed,
       "ConvolutionDepthWise int8_scale_mode 100: must be 0, 1, 2, 101 or 102"},
      {"clip with one bound",
       dw,
       {{0, 4}, {1, 3}, {6, 36}, {7, 4}, {9, 3}},
       {6.f},
       kFailed,
       "ConvolutionDepthWise activation 3 takes 2 arguments, not 1"},
      {"leaky without slope 1-D",
       dw1,
       {{0, 4}, {1, 3}, {6, 12}, {7, 4}, {9, 2}},
       {},
       kFailed,
       "ConvolutionDepthWise1D activation 2 takes 1 arguments, not 0"},
      {"hard swish with one argument 3-D",
       dw3,
       {{0, 4}, {1, 1}, {6, 4}, {7, 4}, {9, 6}},
       {0.2f},
       kFailed,
       "ConvolutionDepthWise3D activation 6 takes 2 arguments, not 1"},
      {"stride 0",
       dw,
       {{0, 4}, {1, 3}, {6, 36}, {7, 4}, {13, 0}},
       {},
       kFailed,
       "ConvolutionDepthWise needs strides and dilations of at least 1, got 0"},
      {"dilation 0 1-D",
       dw1,
       {{0, 4}, {1, 3}, {6, 12}, {7, 4}, {2, 0}},
       {},
       kFailed,
       "ConvolutionDepthWise1D needs stride and dilation of at least 1, got 0"},
      {"kernel depth 0 3-D",
       dw3,
       {{0, 4}, {1, 3}, {21, 0}, {6, 36}, {7, 4}},
       {},
       kFailed,
       "ConvolutionDepthWise3D needs output channels, kernel sizes, strides and dilations of at least 1, got 0"},
      {"kernel 0",
       dw,
       {{0, 4}, {1, 0}, {6, 4}, {7, 4}},
       {},
       kFailed,
       "ConvolutionDepthWise needs output channels and kernel sizes of at least 1, got 0"},
      {"weight count not a multiple",
       dw,
       {{0, 4}, {1, 3}, {6, 35}, {7, 4}},
       {},
       kFailed,
       "ConvolutionDepthWise weight_count 35 is not a positive multiple of output channels x kernel area (36)"},
      {"dilation past the bound on window geometry",
       dw,
       {{0, 1}, {1, 3}, {2, 2000000000}, {6, 9}},
       {},
       kFailed,
       "ConvolutionDepthWise strides, dilations and pads: 2000000000 is past the largest allowed, 65536"},
      {"kernel extent past the bound on window geometry",
       dw,
       {{0, 1}, {1, 3}, {2, 40000}, {6, 9}},
       {},
       kFailed,
       "ConvolutionDepthWise kernel extent 80001 is past the largest allowed, 65536"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    std::unique_ptr<Layer> layer(make_layer_by_index(r.row));
    // Made before load_params so that the refusal's message lands in it, and anew for each row so
    // that lines do not add up.
    test::DiagnosticCapture capture;
    EXPECT_EQ(load_params(*layer, r.ints, r.args), r.code);
    // Exactly one line means load_param stopped at its first refusal. This is an ASSERT because
    // the next line reads element 0.
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], r.message);
  }
}

TEST(ConvolutionDepthWise, KernelsFromInputsAndTheWeightFile) {
  // The plane layer reads nothing and runs on several inputs; the 1-D one
  // still reads its weights, so a file without them fails.
  auto plane = make<ConvolutionDepthWise>(LayerType::ConvolutionDepthWise);
  // Id 19 says that the kernels arrive as an input. No weight count is given, and the layer must
  // accept that in this mode, where a count that is no positive multiple is otherwise refused.
  ASSERT_EQ(load_params(*plane, {{0, 16}, {1, 5}, {11, 7}, {5, 1}, {7, 8}, {19, 1}}), 0);
  EXPECT_FALSE(plane->single_io);
  ScriptedModelBin nothing({});
  EXPECT_EQ(plane->load_model(nothing), 0);
  EXPECT_TRUE(nothing.requests.empty());

  auto signal = make<ConvolutionDepthWise1D>(LayerType::ConvolutionDepthWise1D);
  // The same flag on the one-dimensional layer leaves the weights in the file, so the count of 2 x
  // 3 = 6 still matters.
  ASSERT_EQ(load_params(*signal, {{0, 2}, {1, 3}, {5, 1}, {6, 6}, {7, 2}, {19, 1}}), 0);
  EXPECT_FALSE(signal->single_io);
  {
    test::DiagnosticCapture capture;
    // An empty list makes the very first read, the weights, come back empty; the message names how
    // many values were wanted.
    ScriptedModelBin empty({});
    EXPECT_EQ(signal->load_model(empty), kEmptyTensor);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"ConvolutionDepthWise1D weights (6 values) are missing"});
  }
  // The same layer object is loaded again after its failed load and must now succeed, so a failure
  // may not leave it unusable.
  ScriptedModelBin full({floats({1, 2, 3, 4, 5, 6}), floats({0.5f, -0.5f})});
  EXPECT_EQ(signal->load_model(full), 0);
  // The weights are asked for as tagged, since they may come back as float or as int8, the bias as
  // raw float32. The order of the two requests is the order of the arrays in the file.
  EXPECT_EQ(full.requests, (std::vector<std::pair<int, int>>{{6, ModelBin::kTagged}, {2, ModelBin::kRawFloat32}}));
}

// Modes 1 and 101 read one weight scale per group, 2 and 102 one for all;
// each then one input scale, above 100 one output scale; every scale array
// ends up with one value per group. An empty read at any of them is -100.
TEST(ConvolutionDepthWise, Int8ScalesAreReadByModeAndAnEmptyReadFails) {
  // The counts are the lengths asked for after weights and bias; the last three vectors are the
  // values the layer must hold afterwards.
  struct Row {
    int mode;
    std::vector<Mat> scales;
    std::vector<int> counts;
    std::vector<float> weight_scales, input_scales, output_scales;
  };
  // With three groups, mode 1 asks for 3 weight scales and keeps them as read, a scale of 0
  // included. Mode 2 asks for one, 4, and spreads it to 4, 4, 4. The single input scale is spread
  // the same way in both, and so is the output scale of modes 101 and 102.
  const Row rows[] = {
      {1, {floats({2, 0, 8}), floats({0.5f})}, {3, 1}, {2, 0, 8}, {0.5f, 0.5f, 0.5f}, {}},
      {2, {floats({4}), floats({0.25f})}, {1, 1}, {4, 4, 4}, {0.25f, 0.25f, 0.25f}, {}},
      {101, {floats({2, 0, 8}), floats({0.5f}), floats({16})}, {3, 1, 1}, {2, 0, 8}, {0.5f, 0.5f, 0.5f}, {16, 16, 16}},
      {102, {floats({4}), floats({0.25f}), floats({3})}, {1, 1, 1}, {4, 4, 4}, {0.25f, 0.25f, 0.25f}, {3, 3, 3}},
  };
  // An array that was not read is empty and becomes an empty vector, which is how modes 1 and 2
  // state that they have no output scales.
  auto values = [](const Mat& m) {
    return m.is_empty()
               ? std::vector<float>()
               : std::vector<float>(static_cast<const float*>(m.data), static_cast<const float*>(m.data) + m.w);
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    auto layer = make<ConvolutionDepthWise>(LayerType::ConvolutionDepthWise);
    ASSERT_EQ(load_params(*layer, {{0, 3}, {1, 1}, {5, 1}, {6, 3}, {7, 3}, {8, r.mode}}), 0);
    EXPECT_TRUE(layer->holds_int8_weights);
    // Weights and bias take places 0 and 1, so the scales begin at 2; the request checks and the
    // loop over empty reads count from there.
    std::vector<Mat> arrays = {floats({1, 2, 3}), floats({0, 0, 0})};
    arrays.insert(arrays.end(), r.scales.begin(), r.scales.end());
    ScriptedModelBin file(arrays);
    ASSERT_EQ(layer->load_model(file), 0);
    // Checked with ASSERT because the loop below indexes the requests by the expected counts.
    ASSERT_EQ(file.requests.size(), 2 + r.counts.size());
    for (size_t i = 0; i < r.counts.size(); ++i) {
      EXPECT_EQ(file.requests[2 + i].first, r.counts[i]) << i;
      EXPECT_EQ(file.requests[2 + i].second, ModelBin::kRawFloat32) << i;
    }
    EXPECT_EQ(values(layer->weight_scales), r.weight_scales);
    EXPECT_EQ(values(layer->input_scales), r.input_scales);
    EXPECT_EQ(values(layer->output_scales), r.output_scales);

    // Each scale array in turn comes back empty: mode 1 has 4 arrays, so reads 2 and 3 are tried,
    // mode 101 has 5, so 2, 3 and 4. A new layer is made for each, so that scales from an earlier
    // load cannot hide the missing one.
    for (size_t empty = 2; empty < arrays.size(); ++empty) {
      SCOPED_TRACE(empty);
      auto failing = make<ConvolutionDepthWise>(LayerType::ConvolutionDepthWise);
      ASSERT_EQ(load_params(*failing, {{0, 3}, {1, 1}, {5, 1}, {6, 3}, {7, 3}, {8, r.mode}}), 0);
      test::DiagnosticCapture capture;
      EXPECT_EQ(failing->load_model(ScriptedModelBin(arrays, static_cast<int>(empty))), kEmptyTensor);
      EXPECT_EQ(capture.lines().size(), 1u);
    }
  }
}

// Weights the file stores as int8 reach no float loop and no unloaded scale:
// create_pipeline refuses them without int8_scale_mode or with int8
// inference off, and a forward run with other options than the pipeline's
// refuses too. Float weights are quantized group by group, once.
TEST(ConvolutionDepthWise, Int8WeightsAreNeverReadAsFloat) {
  // Two outputs with 1x1 kernels and 4 weights in 2 groups mean 2 input channels per group, which
  // is why the input below has 4 channels. Modes other than 0 add two weight scales, an input
  // scale and an output scale; mode 1 leaves the last one unread.
  auto loaded = [](int mode, const Mat& weights) {
    auto layer = make<ConvolutionDepthWise>(LayerType::ConvolutionDepthWise);
    EXPECT_EQ(load_params(*layer, {{0, 2}, {1, 1}, {6, 4}, {7, 2}, {8, mode}}), 0);
    std::vector<Mat> arrays = {weights};
    if (mode != 0) arrays.insert(arrays.end(), {floats({2, 0.5f}), floats({4}), floats({1})});
    EXPECT_EQ(layer->load_model(ScriptedModelBin(arrays)), 0);
    return layer;
  };
  RunOptions int8_off;
  int8_off.enable_int8_inference = false;
  // Relies on int8 inference being on in default options.
  const RunOptions int8_on;
  const Mat input = counting_blob(2, 1, 4);
  {
    // Loading int8 weights without a scale mode succeeds; it is create_pipeline that has to refuse
    // them, even with int8 inference on.
    auto layer = loaded(0, int8_values({1, 2, 3, 4}));
    test::DiagnosticCapture capture;
    EXPECT_EQ(layer->create_pipeline(int8_on), kFailed);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"ConvolutionDepthWise has int8 weights but int8_scale_mode is 0"});
  }
  {
    auto layer = loaded(1, int8_values({1, 2, 3, 4}));
    test::DiagnosticCapture capture;
    EXPECT_EQ(layer->create_pipeline(int8_off), kFailed);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"ConvolutionDepthWise has int8 weights but int8 inference is off"});
    // Cleared so that the forward's message is compared alone. forward makes this check itself, so
    // a caller that ignored the failed create_pipeline still gets a refusal.
    capture.clear();
    Mat top;
    EXPECT_EQ(layer->forward(input, top, int8_off), kFailed);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"ConvolutionDepthWise has int8 weights but int8 inference is off"});
  }
  {
    // Group 0's scale 2, group 1's 0.5: 3.75 x 2 = 7.5 rounds away from zero.
    auto layer = loaded(101, floats({3.75f, -0.25f, 63.f, -300.f}));
    ASSERT_EQ(layer->create_pipeline(int8_on), 0);
    ASSERT_EQ(layer->weights.elem_bytes, 1u);
    const signed char* q = static_cast<const signed char*>(layer->weights.data);
    // Weight x group scale, rounded and then clamped: 3.75 x 2 = 7.5 gives 8, -0.25 x 2 = -0.5
    // gives -1, 63 x 0.5 = 31.5 gives 32, and -300 x 0.5 = -150 is clamped to -127, not to -128.
    EXPECT_EQ(std::vector<int>(q, q + 4), (std::vector<int>{8, -1, 32, -127}));
    // A second create_pipeline must find the weights already quantized. Doing it again would apply
    // the scales twice, turning 8 into 16; the unchanged buffer address shows that no new tensor
    // was made.
    const void* first = layer->weights.data;
    ASSERT_EQ(layer->create_pipeline(int8_on), 0);
    EXPECT_EQ(layer->weights.data, first);

    test::DiagnosticCapture capture;
    Mat top;
    // The weights were float in the file but are int8 since create_pipeline, so forward has to go
    // by what the layer holds now, not by what was loaded.
    EXPECT_EQ(layer->forward(input, top, int8_off), kFailed);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"ConvolutionDepthWise has int8 weights but int8 inference is off"});
    EXPECT_EQ(layer->forward(input, top, int8_on), 0);
    // Mode 101 is above 100, so the output is requantized and leaves as one byte per value.
    EXPECT_EQ(top.elem_bytes, 1u);
  }
  {
    // Mode 0 with no create_pipeline: the int8 forward finds no scales.
    auto layer = loaded(0, int8_values({1, 2, 3, 4}));
    test::DiagnosticCapture capture;
    Mat top;
    // No pipeline was made, so its check never ran; forward must notice by itself that the scales
    // are missing before it reads them.
    EXPECT_EQ(layer->forward(input, top, int8_on), kFailed);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"ConvolutionDepthWise int8 forward without its scales (int8_scale_mode 0)"});
  }
}

// A padded input narrower or lower than the dilated kernel on any axis, also
// where the shortfall is below the stride (the output would come out one
// wide), is refused before anything is read (the sanitizers would report a
// read past the rows).
TEST(ConvolutionDepthWise, InputsSmallerThanTheKernelAreRefusedOnEveryAxis) {
  struct Row {
    const char* why;
    int row;
    std::vector<std::pair<int, int>> ints;
    Mat input;
    const char* message;
  };
  const int dw = LayerType::ConvolutionDepthWise;
  const int dw1 = LayerType::ConvolutionDepthWise1D;
  const int dw3 = LayerType::ConvolutionDepthWise3D;
  // The extent of a kernel is dilation x (kernel - 1) + 1, so kernel 3 at dilation 3 spans 7,
  // against 4 + 1 + 1 = 6 padded columns. The first row shows why the output size is no sufficient
  // test: (2 - 3) / 2 truncates to 0 in integers, and adding 1 gives a width of 1 that looks
  // valid. The shallow volume does the same with (2 - 3) / 3, the signal with (3 - 5) / 4.
  const Row rows[] = {
      {"narrow, shortfall below the stride",
       dw,
       {{0, 1}, {1, 3}, {3, 2}, {6, 9}},
       counting_blob(2, 5, 1),
       "ConvolutionDepthWise kernel extent 3 x 3 exceeds the padded input 2 x 5"},
      {"low",
       dw,
       {{0, 1}, {1, 3}, {6, 9}},
       counting_blob(5, 1, 1),
       "ConvolutionDepthWise kernel extent 3 x 3 exceeds the padded input 5 x 1"},
      {"dilated, one pad",
       dw,
       {{0, 2}, {1, 3}, {2, 3}, {4, 1}, {6, 18}, {7, 2}},
       counting_blob(4, 4, 2),
       "ConvolutionDepthWise kernel extent 7 x 7 exceeds the padded input 6 x 6"},
      {"signal",
       dw1,
       {{0, 1}, {1, 5}, {3, 4}, {6, 5}},
       counting_blob(3, 1, 1).reshape(3, 1, nullptr),
       "ConvolutionDepthWise1D kernel extent 5 exceeds the padded input 3"},
      {"volume narrow",
       dw3,
       {{0, 1}, {1, 3}, {6, 27}},
       volume_blob(2, 5, 5),
       "ConvolutionDepthWise3D kernel extent 3 x 3 x 3 exceeds the padded input 2 x 5 x 5"},
      {"volume low",
       dw3,
       {{0, 1}, {1, 3}, {6, 27}},
       volume_blob(5, 2, 5),
       "ConvolutionDepthWise3D kernel extent 3 x 3 x 3 exceeds the padded input 5 x 2 x 5"},
      {"volume shallow, stride 3",
       dw3,
       {{0, 1}, {1, 3}, {23, 3}, {6, 27}},
       volume_blob(5, 5, 2),
       "ConvolutionDepthWise3D kernel extent 3 x 3 x 3 exceeds the padded input 5 x 5 x 2"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    std::unique_ptr<Layer> layer(make_layer_by_index(r.row));
    ASSERT_EQ(load_params(*layer, r.ints), 0);
    // The weight count is looked up under id 6, so that the file hands out exactly the number the
    // row declared.
    int weights = 0;
    for (const auto& [id, value] : r.ints)
      if (id == 6) weights = value;
    ASSERT_EQ(layer->load_model(ScriptedModelBin({floats(std::vector<float>(weights, 1.f))})), 0);
    const RunOptions opt;
    // Has to succeed, since the size of the input is not known before forward; the refusal belongs
    // there.
    ASSERT_EQ(layer->create_pipeline(opt), 0);
    test::DiagnosticCapture capture;
    Mat top;
    EXPECT_EQ(layer->forward(r.input, top, opt), kEmptyTensor);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{r.message});
  }
}

// The output, the border and the int8 copy of the input each come from an
// allocator; one that has nothing gives -100, never a crash.
TEST(ConvolutionDepthWise, FailedAllocationsGiveEmptyTensor) {
  // Declared ahead of the options that point to it, and it has to outlive each forward that uses
  // them.
  test::EmptyAllocator nothing;
  struct Row {
    const char* why;
    std::vector<std::pair<int, int>> ints;
    bool outputs_fail;
  };
  // The three rows differ in what forward allocates first: without pads and in float it is the
  // output, from the tensor allocator; a pad of 1 needs a bordered input, and mode 8 = 1 an int8
  // copy, both from the scratch allocator.
  const Row rows[] = {
      {"output", {{0, 2}, {1, 3}, {6, 18}, {7, 2}}, true},
      {"border", {{0, 2}, {1, 3}, {4, 1}, {6, 18}, {7, 2}}, false},
      {"int8 copy of the input", {{0, 2}, {1, 3}, {6, 18}, {7, 2}, {8, 1}}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    auto layer = make<ConvolutionDepthWise>(LayerType::ConvolutionDepthWise);
    ASSERT_EQ(load_params(*layer, r.ints), 0);
    // One list serves all rows. The float rows have no bias and stop after the 18 weights (2 x 3 x
    // 3); the int8 row goes on to two weight scales, one per group, and the input scale.
    ASSERT_EQ(
        layer->load_model(ScriptedModelBin({floats(std::vector<float>(18, 1.f)), floats({1.f, 2.f}), floats({1.f})})),
        0);
    RunOptions opt;
    // The pipeline is made while both allocators still work, so that the failure falls into
    // forward.
    ASSERT_EQ(layer->create_pipeline(opt), 0);
    (r.outputs_fail ? opt.tensor_allocator : opt.scratch_allocator) = &nothing;
    Mat top;
    EXPECT_EQ(layer->forward(counting_blob(5, 5, 2), top, opt), kEmptyTensor);
    // The caller must not find a half-made tensor after a failure.
    EXPECT_TRUE(top.is_empty());
  }
  // The one-dimensional and volumetric outputs.
  RunOptions opt;
  opt.tensor_allocator = &nothing;
  auto signal = make<ConvolutionDepthWise1D>(LayerType::ConvolutionDepthWise1D);
  // A 1x1 kernel without padding needs no border, so the output is what the failing allocator is
  // asked for. The group count is left to its default.
  ASSERT_EQ(load_params(*signal, {{0, 1}, {1, 1}, {6, 1}}), 0);
  ASSERT_EQ(signal->load_model(ScriptedModelBin({floats({2.f})})), 0);
  Mat top;
  EXPECT_EQ(signal->forward(counting_blob(4, 1, 1).reshape(4, 1, nullptr), top, opt), kEmptyTensor);
  auto volume = make<ConvolutionDepthWise3D>(LayerType::ConvolutionDepthWise3D);
  ASSERT_EQ(load_params(*volume, {{0, 1}, {1, 1}, {6, 1}}), 0);
  ASSERT_EQ(volume->load_model(ScriptedModelBin({floats({2.f})})), 0);
  EXPECT_EQ(volume->forward(volume_blob(2, 2, 2), top, opt), kEmptyTensor);
}

}  // namespace
}  // namespace vorn
