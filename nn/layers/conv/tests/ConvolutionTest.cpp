// The Convolution layer's reference forward against numpy on the shape
// table, the layer's edge cases, the refusals of bad parameters, weights and
// inputs, the int8 reference path and the hand-off of one-dimensional inputs
// to an InnerProduct layer (a test double here, which also records what the
// layer hands over; the real layer once).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/conv/Convolution.h"
#include "nn/layers/conv/Im2colGemm.h"
#include "nn/layers/conv/tests/ConvCases.h"
#include "nn/layers/core/Allocator.h"
#include "nn/layers/core/ConvBorder.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/LayerClassName.h"
#include "nn/layers/testing/NumpyReference.h"

namespace vorn {
namespace {

using test::ConvCase;
using test::flat_mat;

// Each case runs the same layer object twice, with one thread and then with three. The one-thread
// result is held to the case's error bound against numpy, and the three-thread result must then
// equal it exactly, so splitting the work may not change even the last bit.
TEST(ConvolutionTable, ReferenceForwardWithinBoundOfNumpyAtBase) {
  test::NumpyReference numpy;
  const std::vector<ConvCase> cases = test::load_conv_cases(numpy);
  // The floor on the count keeps an empty or shortened table from passing simply because the loop
  // had little to run.
  ASSERT_GT(cases.size(), 80u);
  test::ScopedCpuLevel base(CpuLevel::base);
  ASSERT_TRUE(base.accepted());
  for (const ConvCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions opt;
    opt.thread_count = 1;
    std::unique_ptr<Convolution> conv = test::make_conv_layer(c, opt);
    ASSERT_NE(conv, nullptr);
    // The class name shows that the reference class itself was made at this level, not a class
    // derived from it.
    EXPECT_EQ(test::layer_class_name(*conv), "vorn::Convolution");
    const Mat input = test::conv_input(c);
    Mat one, three;
    ASSERT_EQ(conv->forward(input, one, opt), 0);
    EXPECT_TRUE(test::within_bound(c, one));
    opt.thread_count = 3;
    ASSERT_EQ(conv->forward(input, three, opt), 0);
    EXPECT_EQ(test::unpacked_values(one), test::unpacked_values(three));
  }
}

// Layer built from parameters set by id, weights and bias given as arrays.
struct Built {
  std::unique_ptr<Convolution> conv = std::make_unique<Convolution>();
  int param_result = 0;
  // Stays 0 when load_param refused, because build() then returns before load_model; a 0 here
  // means something only if param_result is 0 too.
  int model_result = 0;
};

// Takes (id, value) pairs, weights, an optional bias and optional activation arguments, and runs
// the two loading steps in the order the layer needs: parameters first, since they fix how many
// weights are read.
Built build(const std::vector<std::pair<int, int>>& ints, const std::vector<float>& weights,
            const std::vector<float>& bias = {}, const std::vector<float>& args = {}) {
  Built b;
  ParamDict pd;
  for (const auto& [id, value] : ints) pd.set_int(id, value);
  // Without arguments id 10 is left unset rather than set to an empty array, so the layer falls
  // back to its own default.
  if (!args.empty()) pd.set_array(10, flat_mat(args));
  b.param_result = b.conv->load_param(pd);
  if (b.param_result != 0) return b;
  // The arrays are handed out by position, so the weights come first and the bias second; the
  // second slot is an empty Mat when there is no bias.
  const Mat arrays[2] = {flat_mat(weights), bias.empty() ? Mat() : flat_mat(bias)};
  b.model_result = b.conv->load_model(ModelBinFromMatArray(arrays));
  return b;
}

// Expects w * h * c values, channel after channel with no gaps. Each channel is copied to its own
// channel_data(q), which holds even if the Mat's channels do not start w * h floats apart: for 4 x
// 4 x 3, channel 2 takes values 32 to 47.
Mat blob(int w, int h, int c, const std::vector<float>& values) {
  Mat m(w, h, c, 4u, nullptr);
  for (int q = 0; q < c; ++q)
    std::memcpy(m.channel_data(q), values.data() + static_cast<size_t>(q) * w * h, sizeof(float) * w * h);
  return m;
}

// Consecutive values make every element different, so a read from the wrong place changes the
// result. iota(128, -60) runs from -60 to 67.
std::vector<float> iota(int n, float start = 0.f) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = start + static_cast<float>(i);
  return v;
}

// Ids left out take the value of a related one: here only kernel width, dilation, stride and left
// pad are given, and the vertical and right-hand fields must follow them.
TEST(Convolution, ParametersReadInTableOrderWithChainedDefaults) {
  Built b = build({{0, 2}, {1, 3}, {2, 2}, {3, 2}, {4, 1}, {6, 18}}, std::vector<float>(18, 1.f));
  ASSERT_EQ(b.param_result, 0);
  const Convolution& c = *b.conv;
  EXPECT_EQ(c.kernel_height, 3);
  EXPECT_EQ(c.dilation_y, 2);
  EXPECT_EQ(c.stride_y, 2);
  EXPECT_EQ(c.pad_right, 1);
  EXPECT_EQ(c.pad_top, 1);
  EXPECT_EQ(c.pad_bottom, 1);
  // 18 weights / (2 outputs * 3 * 3) = 1 input channel; the input count is derived from the weight
  // count and is never a parameter.
  EXPECT_EQ(c.num_input(), 1);
  // The extent is dilation * (kernel - 1) + 1 = 2 * 2 + 1 = 5.
  EXPECT_EQ(c.kernel_extent_x(), 5);
  EXPECT_TRUE(c.single_io);
  EXPECT_FALSE(c.holds_int8_weights);
  // With left pad 1 (id 4) and top pad 3 (id 14), right must copy left and bottom must copy top.
  // Bottom would come out as 1 if it were chained to the left pad instead.
  Built chained = build({{0, 1}, {1, 1}, {4, 1}, {14, 3}, {6, 1}}, {1.f});
  EXPECT_EQ(chained.conv->pad_right, 1);
  EXPECT_EQ(chained.conv->pad_bottom, 3);
}

// The total border is extent + (w - 1) / stride * stride - w, with integer division. For w 6,
// extent 3, stride 2 it is 3 + 4 - 6 = 1, and the odd cell goes right for -233 and left for -234.
// For w 5 it is 2, one on each side. For w 8, extent 1, stride 3 it is 1 + 6 - 8 = -1, which gives
// no border.
TEST(Convolution, BordersFollowTheSameSizeRules) {
  struct Row {
    int w, extent, stride, pad;
    int left, right;
  };
  const Row rows[] = {
      {6, 3, 2, -233, 0, 1}, {6, 3, 2, -234, 1, 0}, {5, 3, 2, -233, 1, 1},
      {5, 3, 2, -234, 1, 1}, {8, 1, 3, -233, 0, 0},  // a negative amount counts as 0
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + " " + std::to_string(r.pad));
    // The vertical side is the same in every row: height 4, extent 3 and stride 1 need 3 + 3 - 4 =
    // 2 cells, one above and one below.
    const ConvBorder b = conv_border(r.w, 4, r.extent, 3, r.stride, 1, r.pad, r.pad, r.pad, r.pad);
    EXPECT_EQ(b.left, r.left);
    EXPECT_EQ(b.right, r.right);
    EXPECT_EQ(b.top, 1);
    EXPECT_EQ(b.bottom, 1);
  }
  // One sentinel among plain pads does not ask for the same size, and its negative value must not
  // be used as an amount either.
  const ConvBorder mixed = conv_border(6, 6, 3, 3, 1, 1, -233, 0, 0, 0);
  EXPECT_EQ(mixed.left + mixed.right + mixed.top + mixed.bottom, 0);
}

// The expected sizes follow (padded - extent) / stride + 1. Seven with kernel 3 gives 5; six
// padded to 7 at stride 2 gives 3; nine with dilated extent 5 gives 5. Both sentinels give the
// same size, since they differ only in where the odd cell goes.
TEST(Convolution, PartEdgeCasesOfSizesAndSharing) {
  RunOptions opt;
  struct Row {
    const char* why;
    int w, h, kernel, stride, dilation, pad;
    int outw, outh;
  };
  const Row rows[] = {
      {"7x7, kernel 3", 7, 7, 3, 1, 1, 0, 5, 5},
      {"same size, W 6, stride 2 (-233)", 6, 6, 3, 2, 1, -233, 3, 3},
      {"same size, W 6, stride 2 (-234)", 6, 6, 3, 2, 1, -234, 3, 3},
      {"same size, W 5, stride 2", 5, 5, 3, 2, 1, -233, 3, 3},
      {"dilated extent 5 on 9", 9, 9, 3, 1, 2, 0, 5, 5},
      {"kernel equal to the input", 5, 5, 5, 1, 1, 0, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    // With one output, kernel * kernel weights mean exactly one input channel, which matches the
    // blob made below.
    Built b = build({{0, 1}, {1, r.kernel}, {2, r.dilation}, {3, r.stride}, {4, r.pad}, {6, r.kernel * r.kernel}},
                    std::vector<float>(r.kernel * r.kernel, 1.f));
    ASSERT_EQ(b.param_result, 0);
    const Mat input = blob(r.w, r.h, 1, iota(r.w * r.h));
    Mat padded;
    b.conv->pad_input(input, padded, opt);
    // With nothing to add, pad_input must pass the input on without a copy, and the equal data
    // pointers show it. Padded rows are checked by their output size alone.
    if (r.pad == 0) {
      EXPECT_EQ(padded.data, input.data);
    }
    Mat top;
    ASSERT_EQ(b.conv->forward(input, top, opt), 0);
    EXPECT_EQ(top.w, r.outw);
    EXPECT_EQ(top.h, r.outh);
  }
  // pad_left -233 with the other three 0: no border at all.
  Built mixed = build({{0, 1}, {1, 3}, {4, -233}, {15, 0}, {14, 0}, {16, 0}, {6, 9}}, std::vector<float>(9, 1.f));
  const Mat input = blob(6, 6, 1, iota(36));
  Mat padded;
  mixed.conv->pad_input(input, padded, opt);
  EXPECT_EQ(padded.data, input.data);
}

// A 1x1 kernel of weight 1 on single values shows the activation alone.
TEST(Convolution, FusedActivationExamples) {
  struct Row {
    int kind;
    std::vector<float> args;
    float x, want;
  };
  // Kind 7 leaves the value as it is, 1 is ReLU, 2 leaky ReLU with its slope, 3 a clip to [0, 6]
  // and 6 hard-swish. With alpha 1/6 and beta 0.5, hard-swish is 0 below -0.5 * 6 = -3, the
  // identity above 3 and x * (alpha * x + beta) between, so the rows -4, 4 and 1 hit one branch
  // each.
  const Row rows[] = {
      {7, {}, -3.5f, -3.5f},          {1, {}, -0.5f, 0.f},
      {2, {0.1f}, -2.f, -2.f * 0.1f}, {6, {1.f / 6, 0.5f}, -4.f, 0.f},
      {6, {1.f / 6, 0.5f}, 4.f, 4.f}, {6, {1.f / 6, 0.5f}, 1.f, 1.f * (1.f / 6 + 0.5f)},
      {3, {0.f, 6.f}, 7.f, 6.f},
  };
  RunOptions opt;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    Built b = build({{0, 1}, {1, 1}, {6, 1}, {9, r.kind}}, {1.f}, {}, r.args);
    ASSERT_EQ(b.param_result, 0);
    Mat top;
    ASSERT_EQ(b.conv->forward(blob(1, 1, 1, {r.x}), top, opt), 0);
    // The comparison is exact, so the table writes its wanted values as float expressions and not
    // as rounded decimals.
    EXPECT_EQ(static_cast<const float*>(top.data)[0], r.want);
    // The same row goes straight through the scalar function, so the layer and the function must
    // agree bit for bit. Rows without arguments pass a one-element array here.
    EXPECT_EQ(
        activate_scalar(r.x, fused_activation_args(r.kind, flat_mat(r.args.empty() ? std::vector<float>{0.f} : r.args)),
                        HardSwishLowerBound::by_quotient),
        r.want);
  }
}

// Every refusal must return kFailed and print exactly one line, and that line must name the
// offending value. The message is checked as well as the code because a bad row could otherwise be
// refused for an unrelated reason.
TEST(Convolution, BadParametersAreRefusedWithTheirMessage) {
  struct Row {
    const char* why;
    std::vector<std::pair<int, int>> ints;
    std::vector<float> args;
    const char* message;
  };
  // Weight counts must be a multiple of outputs * kernel area: for 2 outputs and 3 x 3 that is 18,
  // so 0 and 10 fail. Dilation 40000 passes its own limit and is caught only by the extent, 40000
  // * 2 + 1 = 80001. A dilation of 2^30 must be caught before that sum, which would no longer fit
  // an int.
  const Row rows[] = {
      {"no output channels", {{0, 0}, {1, 3}, {6, 9}}, {}, "output channels, strides and dilations"},
      {"stride 0", {{0, 1}, {1, 3}, {3, 0}, {6, 9}}, {}, "output channels, strides and dilations"},
      {"stride_y -1", {{0, 1}, {1, 3}, {13, -1}, {6, 9}}, {}, "output channels, strides and dilations"},
      {"dilation 0", {{0, 1}, {1, 3}, {2, 0}, {6, 9}}, {}, "output channels, strides and dilations"},
      {"kernel 0", {{0, 1}, {1, 0}, {6, 9}}, {}, "kernel 0 x 0"},
      {"kernel height -1", {{0, 1}, {1, 3}, {11, -1}, {6, 9}}, {}, "kernel 3 x -1"},
      {"weight count 0", {{0, 2}, {1, 3}, {6, 0}}, {}, "weight_count 0 is not a positive multiple"},
      {"weight count 10", {{0, 2}, {1, 3}, {6, 10}}, {}, "weight_count 10 is not a positive multiple"},
      {"leaky without slope", {{0, 1}, {1, 1}, {6, 1}, {9, 2}}, {}, "activation 2 takes 1 arguments, not 0"},
      {"clip with one bound", {{0, 1}, {1, 1}, {6, 1}, {9, 3}}, {0.f}, "activation 3 takes 2 arguments, not 1"},
      {"hard-swish with one", {{0, 1}, {1, 1}, {6, 1}, {9, 6}}, {0.2f}, "activation 6 takes 2 arguments, not 1"},
      // Sizes whose sums and products would overflow, from files of a few bytes.
      {"dilation 2^30", {{0, 1}, {1, 3}, {2, 1 << 30}, {6, 9}}, {}, "dilation_x 1073741824 is past the largest"},
      {"dilation 2^31 - 1", {{0, 1}, {1, 3}, {12, INT_MAX}, {6, 9}}, {}, "dilation_y 2147483647 is past"},
      {"dilated extent", {{0, 1}, {1, 3}, {2, 40000}, {6, 9}}, {}, "kernel extent x 80001 is past"},
      {"stride 2^30", {{0, 1}, {1, 3}, {3, 1 << 30}, {6, 9}}, {}, "stride_x 1073741824 is past"},
      {"pads 2^31 - 1", {{0, 1}, {1, 3}, {4, INT_MAX}, {6, 9}}, {}, "pad_left 2147483647 is past"},
      {"pad bottom 2^31 - 1", {{0, 1}, {1, 3}, {16, INT_MAX}, {6, 9}}, {}, "pad_bottom 2147483647 is past"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    test::DiagnosticCapture capture;
    // The single weight does not match most of the counts above; that has no effect, because
    // build() stops at the refused parameters and never loads it.
    Built b = build(r.ints, {1.f}, {}, r.args);
    EXPECT_EQ(b.param_result, kFailed);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find(r.message), std::string::npos) << capture.lines()[0];
  }
  // Weights as inputs: the kernel size comes from the weight blob.
  Built from_inputs = build({{0, 1}, {19, 1}}, {});
  // No weight count is given and the parameters still load: with id 19 set the weights arrive as a
  // second input, which is also why single_io is off.
  EXPECT_EQ(from_inputs.param_result, 0);
  EXPECT_FALSE(from_inputs.conv->single_io);
}

TEST(Convolution, InputsTheWeightsDoNotFitAreRefusedBeforeAnyRead) {
  RunOptions opt;
  // Weights for 2 input channels, a blob of 3.
  Built two = build({{0, 1}, {1, 3}, {6, 18}}, std::vector<float>(18, 1.f));
  test::DiagnosticCapture capture;
  Mat top;
  // 18 weights for 1 output and a 3 x 3 kernel mean 2 input channels.
  EXPECT_EQ(two.conv->forward(blob(4, 4, 3, iota(48)), top, opt), kFailed);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find("for 2 input channels, the blob has 3"), std::string::npos);
  // A padded input smaller than the dilated kernel.
  capture.clear();
  Built dilated = build({{0, 1}, {1, 3}, {2, 3}, {6, 9}}, std::vector<float>(9, 1.f));
  // Dilation 3 gives the extent 3 * 2 + 1 = 7. The height 9 is enough, but the width 6 is not, and
  // one short side is enough to refuse. The result is kEmptyTensor, not kFailed, since no output
  // position is left.
  EXPECT_EQ(dilated.conv->forward(blob(6, 9, 1, iota(54)), top, opt), kEmptyTensor);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find("extent 7 x 7 exceeds the padded input 6 x 9"), std::string::npos);
  // A packed blob.
  capture.clear();
  Mat packed;
  // One channel of 4-packed floats holds 4 scalar channels, just what the 4 weights below expect,
  // so the packing itself must cause the refusal and not the channel count.
  packed.create(2, 2, 1, 16u, 4, nullptr);
  Built four = build({{0, 1}, {1, 1}, {6, 4}}, std::vector<float>(4, 1.f));
  EXPECT_EQ(four.conv->forward(packed, top, opt), kFailed);
  EXPECT_EQ(capture.lines().size(), 1u);
}

// int8: weights quantized at preparation, the input at forward; the output
// is int8 above int8_mode 100.
TEST(Convolution, Int8ReferencePath) {
  RunOptions opt;
  opt.enable_int8_inference = true;
  // One input channel, 2 outputs, kernel 1: weights 0.5 and 1, scales 100
  // and 0 (a zero scale leaves the bias); input scale 10.
  for (int mode : {1, 101}) {
    SCOPED_TRACE(mode);
    ParamDict pd;
    pd.set_int(0, 2);
    pd.set_int(1, 1);
    pd.set_int(5, 1);
    pd.set_int(6, 2);
    pd.set_int(8, mode);
    pd.set_int(9, 1);
    Convolution conv;
    ASSERT_EQ(conv.load_param(pd), 0);
    // The flag is already set by the parameters, while the weights are still float until
    // create_pipeline.
    EXPECT_TRUE(conv.holds_int8_weights);
    // The order is weights, bias, one weight scale per output, input scale, output scale. The last
    // one matters only for mode 101, whose output is int8.
    const Mat arrays[5] = {flat_mat({0.5f, 1.f}), flat_mat({0.25f, -3.f}), flat_mat({100.f, 0.f}), flat_mat({10.f}),
                           flat_mat({2.f})};
    ASSERT_EQ(conv.load_model(ModelBinFromMatArray(arrays)), 0);
    ASSERT_EQ(conv.create_pipeline(opt), 0);
    EXPECT_EQ(conv.weights.elem_bytes, 1u);
    // 0.5 * scale 100 = 50.
    EXPECT_EQ(static_cast<const signed char*>(conv.weights.data)[0], 50);
    // Quantizing twice would multiply 50 by 100 again and leave int8's range, so the layer has to
    // notice that its weights are already int8.
    ASSERT_EQ(conv.create_pipeline(opt), 0);  // a second one changes nothing
    EXPECT_EQ(static_cast<const signed char*>(conv.weights.data)[0], 50);
    Mat top;
    ASSERT_EQ(conv.forward(blob(2, 1, 1, {1.f, -1.f}), top, opt), 0);
    // x = 1 -> 10; sum 500 * 1/(100*10) = 0.5, + 0.25 = 0.75; channel 1: ReLU(-3) = 0.
    if (mode == 101) {
      ASSERT_EQ(top.elem_bytes, 1u);
      const signed char* q0 = reinterpret_cast<const signed char*>(top.channel_data(0));
      EXPECT_EQ(q0[0], 2);  // round(0.75 * 2) = 2 (1.5 away from zero)
      EXPECT_EQ(q0[1], 0);  // ReLU(-0.5 + 0.25)
      EXPECT_EQ(reinterpret_cast<const signed char*>(top.channel_data(1))[0], 0);
    } else {
      ASSERT_EQ(top.elem_bytes, 4u);
      EXPECT_EQ(reinterpret_cast<const float*>(top.channel_data(0))[0], 0.75f);
      EXPECT_EQ(reinterpret_cast<const float*>(top.channel_data(1))[0], 0.f);
    }
  }
}

TEST(Convolution, MissingOrMisreadInt8DataFails) {
  test::DiagnosticCapture capture;
  ParamDict pd;
  pd.set_int(0, 2);
  pd.set_int(1, 1);
  pd.set_int(6, 2);
  pd.set_int(8, 1);
  Convolution conv;
  ASSERT_EQ(conv.load_param(pd), 0);
  // Id 5 is not set, so no bias is read and the scales follow the weights directly; the empty
  // third array is the input scale.
  const Mat no_input_scale[3] = {flat_mat({1.f, 2.f}), flat_mat({1.f, 1.f}), Mat()};
  EXPECT_EQ(conv.load_model(ModelBinFromMatArray(no_input_scale)), kEmptyTensor);
  EXPECT_EQ(capture.lines().size(), 1u);

  // int8 weights from the file read as float: refused at preparation.
  Mat int8_weights(2, 1u, nullptr);
  static_cast<signed char*>(int8_weights.data)[0] = 3;
  static_cast<signed char*>(int8_weights.data)[1] = 4;
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    capture.clear();
    Convolution c;
    ParamDict p;
    p.set_int(0, 2);
    p.set_int(1, 1);
    p.set_int(6, 2);
    p.set_int(8, mode);
    ASSERT_EQ(c.load_param(p), 0);
    const Mat arrays[3] = {int8_weights, flat_mat({1.f, 1.f}), flat_mat({1.f})};
    // Loading accepts one-byte weights as they are. Whether they suit the run is known only at
    // create_pipeline, which sees the options.
    ASSERT_EQ(c.load_model(ModelBinFromMatArray(arrays)), 0);
    RunOptions opt;
    opt.enable_int8_inference = mode == 0;  // int8_mode 0, or inference off
    // In both rounds the layer would compute in float. Two float weights take 8 bytes while this
    // blob holds 2, so preparation has to fail before any forward.
    EXPECT_EQ(c.create_pipeline(opt), kFailed);
    EXPECT_EQ(capture.lines().size(), 1u);
  }
}

// Every int8 factor divides by the input scale: a subnormal one overflows
// them to infinities and NaN, an infinite one zeroes them; neither loads.
TEST(Convolution, Int8ScalesMustBePositiveNormalNumbers) {
  // 1e-40 is below the smallest normal float, about 1.18e-38, yet above zero, so a plain test for
  // a positive value would let it through. NaN fails every comparison and needs a check written
  // with that in mind.
  const struct {
    const char* what;
    float weight_scale, input_scale;
  } rows[] = {
      {"subnormal input scale", 1.f, 1e-40f},
      {"infinite input scale", 1.f, std::numeric_limits<float>::infinity()},
      {"negative input scale", 1.f, -0.5f},
      {"zero input scale", 1.f, 0.f},
      {"NaN input scale", 1.f, std::numeric_limits<float>::quiet_NaN()},
      {"subnormal weight scale", 1e-40f, 1.f},
      {"infinite weight scale", std::numeric_limits<float>::infinity(), 1.f},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    test::DiagnosticCapture capture;
    ParamDict pd;
    pd.set_int(0, 2);
    pd.set_int(1, 1);
    pd.set_int(6, 2);
    pd.set_int(8, 1);
    Convolution conv;
    ASSERT_EQ(conv.load_param(pd), 0);
    // The bad weight scale belongs to the second output, so checking only the first scale would
    // miss it.
    const Mat arrays[3] = {flat_mat({1.f, 2.f}), flat_mat({1.f, r.weight_scale}), flat_mat({r.input_scale})};
    EXPECT_EQ(conv.load_model(ModelBinFromMatArray(arrays)), kFailed);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find("positive normal finite"), std::string::npos) << capture.lines()[0];
  }
  // A zero weight scale stays valid: its channel gives the bias.
  ParamDict pd;
  pd.set_int(0, 2);
  pd.set_int(1, 1);
  pd.set_int(6, 2);
  pd.set_int(8, 1);
  Convolution conv;
  ASSERT_EQ(conv.load_param(pd), 0);
  // Zero is allowed for a weight scale but not for the input scale, as the rows above show.
  const Mat arrays[3] = {flat_mat({1.f, 2.f}), flat_mat({0.f, 1.f}), flat_mat({0.25f})};
  EXPECT_EQ(conv.load_model(ModelBinFromMatArray(arrays)), 0);
}

TEST(Convolution, WeightsAsInputsUseTheBlobsKernel) {
  // The parameters claim 1 output and kernel 5, and the blob says otherwise. A 5 x 5 kernel would
  // not even fit the 4 x 4 input, so the output size tells which one was used.
  Built b = build({{0, 1}, {1, 5}, {19, 1}}, {});
  ASSERT_EQ(b.param_result, 0);
  // 3x3 kernel, 2 input channels (d), 4 outputs, all ones; no bias.
  Mat weights;
  weights.create(3, 3, 2, 4, 4u, nullptr);
  for (int q = 0; q < 4; ++q) {
    float* p = reinterpret_cast<float*>(weights.channel_data(q));
    // Output q gets the weight q + 1 throughout, 3 * 3 * 2 = 18 times, so on an input of ones it
    // sums to 18 * (q + 1) and swapped channels would show.
    for (int k = 0; k < 18; ++k) p[k] = static_cast<float>(q + 1);
  }
  std::vector<Mat> tops(1);
  RunOptions opt;
  ASSERT_EQ(b.conv->forward_multi({blob(4, 4, 2, std::vector<float>(32, 1.f)), weights}, tops, opt), 0);
  // Four outputs and width 4 - 3 + 1 = 2 both come from the weight blob, not from ids 0 and 1.
  EXPECT_EQ(tops[0].c, 4);
  EXPECT_EQ(tops[0].w, 2);
  EXPECT_EQ(reinterpret_cast<const float*>(tops[0].channel_data(3))[0], 4.f * 18.f);
  // A blob with another channel count than the weights'.
  test::DiagnosticCapture capture;
  EXPECT_EQ(b.conv->forward_multi({blob(4, 4, 3, std::vector<float>(48, 1.f)), weights}, tops, opt), kFailed);
  EXPECT_EQ(capture.lines().size(), 1u);
  // int8 weights would be read as floats past their end.
  capture.clear();
  Mat int8_weights;
  int8_weights.create(3, 3, 2, 4, 1u, nullptr);
  EXPECT_EQ(b.conv->forward_multi({blob(4, 4, 2, std::vector<float>(32, 1.f)), int8_weights}, tops, opt), kFailed);
  EXPECT_EQ(capture.lines().size(), 1u);
}

// The InnerProduct double: a float fully connected layer after the
// neighbouring layer's rules, which keeps what it was given.
struct InnerProductRecord {
  int made = 0;
  // Holds ids 0, 1, 2, 8 and 9 in that order; the sixth slot stays 0, because id 10 is an array
  // and is kept in activation_args.
  int params[6] = {};
  Mat activation_args;
  Mat weights, bias;
  // What the double's forward returns; a test sets it to make the inner layer fail.
  int forward_result = 0;
};
// The double is created inside the Convolution, out of the test's reach, so it reports through
// this shared record. A test must reset it first, or counts from an earlier one remain.
InnerProductRecord inner_product_record;

class InnerProductDouble : public Layer {
 public:
  int load_param(const ParamDict& pd) override {
    const int ids[6] = {0, 1, 2, 8, 9, 10};
    // The default -7 marks an id the Convolution did not set, so a parameter that was left out
    // cannot pass for a real 0.
    for (int i = 0; i < 5; ++i) inner_product_record.params[i] = pd.get_int(ids[i], -7);
    inner_product_record.activation_args = pd.get_array(10, Mat());
    outputs_ = pd.get_int(0, 0);
    has_bias_ = pd.get_int(1, 0);
    count_ = pd.get_int(2, 0);
    return 0;
  }
  int load_model(const ModelBin& mb) override {
    // Uses the counts kept by load_param, which therefore has to run first. The weights are read
    // before the bias, in the order the arrays are handed over.
    weights_ = mb.load_1d(count_, ModelBin::kTagged);
    if (has_bias_ != 0) bias_ = mb.load_1d(outputs_, ModelBin::kRawFloat32);
    inner_product_record.weights = weights_;
    inner_product_record.bias = bias_;
    return 0;
  }
  int forward(const Mat& bottom, Mat& top, const RunOptions&) const override {
    // Counts scalars, so a packed one-dimensional blob gives the same n as a plain one.
    const int n = bottom.w * bottom.pack_count;
    top.create(outputs_, 4u, nullptr);
    const float* x = static_cast<const float*>(bottom.data);
    const float* w = static_cast<const float*>(weights_.data);
    for (int o = 0; o < outputs_; ++o) {
      // Bias first, then the products in index order, with no activation applied although its kind
      // was recorded. The expected value in the test is built the same way.
      float sum = has_bias_ != 0 ? static_cast<const float*>(bias_.data)[o] : 0.f;
      for (int i = 0; i < n; ++i) sum += w[o * n + i] * x[i];
      static_cast<float*>(top.data)[o] = sum;
    }
    return inner_product_record.forward_result;
  }

 private:
  int outputs_ = 0, has_bias_ = 0, count_ = 0;
  Mat weights_, bias_;
};

// Counts each creation, so a test can tell whether the hand-off happened at all. The caller owns
// the new layer.
Layer* make_inner_product_double(void*) {
  ++inner_product_record.made;
  return new InnerProductDouble;
}

// Replaces the registry's InnerProduct creator for one scope. The destructor runs even when an
// ASSERT leaves the test early; without it, later tests would still get the double.
class ScopedInnerProduct {
 public:
  ScopedInnerProduct() { detail::set_layer_creator_ForTesting(LayerType::InnerProduct, make_inner_product_double); }
  ~ScopedInnerProduct() { detail::set_layer_creator_ForTesting(LayerType::InnerProduct, nullptr); }
};

TEST(Convolution, OneDimensionalInputsGoToInnerProduct) {
  inner_product_record = InnerProductRecord();
  ScopedInnerProduct inner;
  const std::vector<float> weights = iota(64 * 2, -60.f);
  // 128 weights / 2 outputs = 64 inputs, equal to the width of x below, which is what sends the
  // blob to the inner layer.
  Built b = build({{0, 2}, {1, 1}, {5, 1}, {6, 128}, {9, 2}}, weights, {0.5f, -1.f}, {0.25f});
  ASSERT_EQ(b.param_result, 0);
  Mat x(64, 4u, nullptr);
  for (int i = 0; i < 64; ++i) static_cast<float*>(x.data)[i] = 0.125f * static_cast<float>(i % 5);
  RunOptions opt;
  Mat top;
  ASSERT_EQ(b.conv->forward(x, top, opt), 0);
  EXPECT_EQ(inner_product_record.made, 1);
  // The ids are renumbered on the way: the Convolution's bias flag (5) and weight count (6) become
  // ids 1 and 2 of the inner layer, while outputs, int8 mode and activation kind keep 0, 8 and 9.
  const int want_params[5] = {2, 1, 128, 0, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(inner_product_record.params[i], want_params[i]) << i;
  // Equal data pointers show that the inner layer works on the Convolution's own arrays and not on
  // copies.
  EXPECT_EQ(inner_product_record.activation_args.data, b.conv->activation_args.data);
  EXPECT_EQ(inner_product_record.weights.data, b.conv->weights.data);
  EXPECT_EQ(inner_product_record.bias.data, b.conv->bias.data);
  ASSERT_EQ(top.w, 2);
  // The leaky slope 0.25 is absent because the double applies no activation. All terms are
  // multiples of 0.125 and small, so the sum is exact and can be compared with EXPECT_EQ.
  float want = 0.5f;
  for (int i = 0; i < 64; ++i) want += weights[i] * (0.125f * static_cast<float>(i % 5));
  EXPECT_EQ(static_cast<const float*>(top.data)[0], want);

  // The inner layer's failure is the layer's result.
  inner_product_record.forward_result = -5;
  EXPECT_EQ(b.conv->forward(x, top, opt), -5);

  // Weights for 32 inputs: the ordinary path, which refuses the blob.
  inner_product_record.made = 0;
  // 64 weights / 2 outputs = 32 inputs, but x has 64 values. With no match there is no hand-off,
  // and x counts as a blob of one channel, hence the 1 in the message.
  Built narrow = build({{0, 2}, {1, 1}, {6, 64}}, iota(64));
  test::DiagnosticCapture capture;
  EXPECT_EQ(narrow.conv->forward(x, top, opt), kFailed);
  EXPECT_EQ(inner_product_record.made, 0);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find("for 32 input channels, the blob has 1"), std::string::npos);
}

// Without a double the registry's own InnerProduct takes the input.
TEST(Convolution, OneDimensionalInputRunsTheInnerProduct) {
  const std::vector<float> weights = iota(8 * 3, -10.f);
  Built b = build({{0, 3}, {1, 1}, {5, 1}, {6, 24}}, weights, {0.5f, -1.f, 2.f});
  ASSERT_EQ(b.param_result, 0);
  Mat x(8, 4u, nullptr);
  // Inputs cycle through -1, 0 and 1, so every product is a small whole number and the sums are
  // exact in whatever order the real layer adds them.
  for (int i = 0; i < 8; ++i) static_cast<float*>(x.data)[i] = static_cast<float>(i % 3) - 1.f;
  Mat top;
  RunOptions opt;
  ASSERT_EQ(b.conv->forward(x, top, opt), 0);
  ASSERT_EQ(top.w, 3);
  const float bias[3] = {0.5f, -1.f, 2.f};
  for (int k = 0; k < 3; ++k) {
    float want = bias[k];
    for (int i = 0; i < 8; ++i) want += weights[k * 8 + i] * (static_cast<float>(i % 3) - 1.f);
    EXPECT_EQ(static_cast<const float*>(top.data)[k], want) << k;
  }
}

// Records the largest block asked of it.
class LargestBlockAllocator : public Allocator {
 public:
  void* alloc_block(size_t size) override {
    // Keeps the size that was asked for, before rounding, and only the largest one: the test
    // limits single blocks, not their total.
    largest = std::max(largest, size);
    // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes become 112.
    return std::aligned_alloc(16, (size + 15) / 16 * 16);
  }
  void free_block(void* ptr) override { std::free(ptr); }
  size_t largest = 0;
};

// Pads of 600 around a 5 x 6 input: the output really is 1203 x 1204, but
// the im2col matrix of all of it would take 52 MB of scratch, twice (and
// 577 MB for pads of 2000). Made band by band, no scratch block outgrows
// half the band budget, and every output equals the direct sum.
TEST(Convolution, WidePaddingKeepsTheIm2colScratchToABand) {
  const std::vector<float> input = iota(30, 1.f);
  const std::vector<float> weights = {0.5f, -1.f, 2.f, 0.25f, 1.f, -0.5f, 3.f, 0.f, 1.5f};
  // The banding is the same code at every level: the widest one here runs it.
  for (CpuLevel level : {CpuLevel::avx2, CpuLevel::avx, CpuLevel::sse2}) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution));
    ParamDict pd;
    // Only the left pad is given; the other three sides take 600 from it by the chained defaults.
    for (const auto& [id, value] : std::vector<std::pair<int, int>>{{0, 1}, {1, 3}, {4, 600}, {5, 1}, {6, 9}})
      pd.set_int(id, value);
    ASSERT_EQ(layer->load_param(pd), 0);
    const Mat arrays[2] = {flat_mat(weights), flat_mat({0.5f})};
    ASSERT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
    // Both create_pipeline and forward get this allocator through opt, so scratch blocks of either
    // step count towards the limit.
    LargestBlockAllocator scratch;
    RunOptions opt;
    opt.scratch_allocator = &scratch;
    ASSERT_EQ(layer->create_pipeline(opt), 0);
    Mat top;
    ASSERT_EQ(layer->forward(blob(5, 6, 1, input), top, opt), 0);
    // 5 + 2 * 600 - 3 + 1 = 1203, and 6 + 2 * 600 - 3 + 1 = 1204. The whole im2col matrix would
    // need 9 floats for each of these positions.
    ASSERT_EQ(top.w, 1203);
    ASSERT_EQ(top.h, 1204);
    EXPECT_LE(scratch.largest, static_cast<size_t>(kIm2colScratchBytes / 2));
    int wrong = 0;
    // Stops after five mismatches; a systematic error would otherwise report up to 1.4 million
    // lines.
    for (int i = 0; i < top.h && wrong < 5; ++i) {
      const float* row = reinterpret_cast<const float*>(top.channel_data(0)) + static_cast<size_t>(i) * top.w;
      for (int j = 0; j < top.w && wrong < 5; ++j) {
        float want = 0.5f;
        for (int ky = 0; ky < 3; ++ky)
          for (int kx = 0; kx < 3; ++kx) {
            // Maps a kernel cell back to the unpadded input; cells that fall in the border add
            // nothing, as the padding is zero. Row 598 reaches the input only with ky = 2, since
            // 598 + 2 - 600 = 0, and row 597 not at all, which leaves the bias 0.5.
            const int y = i + ky - 600, x = j + kx - 600;
            if (y >= 0 && y < 6 && x >= 0 && x < 5) want += input[y * 5 + x] * weights[ky * 3 + kx];
          }
        // A tolerance instead of equality, because an optimized kernel may add the nine products
        // in another order than this loop.
        if (std::abs(row[j] - want) > 1e-4f) {
          ADD_FAILURE() << "(" << j << ", " << i << "): " << row[j] << " != " << want;
          ++wrong;
        }
      }
    }
    // opt still points at scratch, so the pipeline is torn down while that allocator is alive.
    layer->destroy_pipeline(opt);
    break;
  }
}

}  // namespace
}  // namespace vorn
