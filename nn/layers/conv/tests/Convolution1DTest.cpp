// The one-dimensional convolution: the reference forward and every CPU form
// on the shape table against numpy (within bound B, exact on integer data),
// through every pack pair of each form with packing on and off, 1 and 3
// threads giving the same bits; AVX and AVX2 agreeing bit for bit where
// neither fuses; the padding examples; weights as inputs, also packed by 8;
// and the refusals.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nn/layers/conv/Conv1dKernels.h"
#include "nn/layers/conv/Convolution1D.h"
#include "nn/layers/conv/PackedWeightLayout.h"
#include "nn/layers/conv/tests/NdCases.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/NumpyReference.h"

namespace vorn {
namespace {

using test::NdCase;

constexpr CpuLevel kLevels[] = {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2};

std::vector<unsigned char> raw_bytes(const Mat& m) {
  const unsigned char* p = static_cast<const unsigned char*>(m.data);
  return std::vector<unsigned char>(p, p + static_cast<size_t>(m.w) * m.h * m.elem_bytes);
}

struct Conv1dRun {
  int result = 0;
  Mat packed_top;
  Mat top;
  std::string member;
};

// The case through the registry's class at the current level: the signal
// packed as the form's layout expects, the output unpacked.
Conv1dRun run_conv1d(const NdCase& c, CpuLevel level, bool packing, int threads) {
  Conv1dRun run;
  RunOptions opt;
  opt.thread_count = threads;
  opt.enable_packed_layout = packing;
  std::unique_ptr<Layer> layer = test::make_nd_layer(c, opt);
  if (!layer) return run;
  const int in_pack = packing && level != CpuLevel::base ? direct_pack_for(level, c.cin) : 1;
  Mat input;
  repack_tensor(test::nd_input(c), input, in_pack, opt);
  EXPECT_EQ(input.pack_count, in_pack);
  run.result = layer->forward(input, run.packed_top, opt);
  if (run.result != 0) return run;
  if (level != CpuLevel::base) {
    const char* member = conv1d_member_name(level, in_pack, run.packed_top.pack_count);
    run.member = member != nullptr ? member : "none";
  }
  repack_tensor(run.packed_top, run.top, 1, opt);
  return run;
}

class Conv1dTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    numpy_ = new test::NumpyReference;
    cases_ = new std::vector<NdCase>(test::load_nd_cases(*numpy_, {"Convolution1D"}));
  }
  static void TearDownTestSuite() {
    delete cases_;
    cases_ = nullptr;
    delete numpy_;
    numpy_ = nullptr;
  }
  static test::NumpyReference* numpy_;
  static std::vector<NdCase>* cases_;
};
test::NumpyReference* Conv1dTable::numpy_ = nullptr;
std::vector<NdCase>* Conv1dTable::cases_ = nullptr;

// Every level with packing on and off: within B of numpy, exact on integer
// data, the same bits at 3 threads as at 1; every member of each form ran.
TEST_F(Conv1dTable, EveryFormAndPackPairWithinBoundOfNumpy) {
  ASSERT_EQ(cases_->size(), 60u);
  std::map<std::string, std::map<std::string, std::vector<unsigned char>>> avx_bits;  // level -> case/member -> bytes
  for (CpuLevel level : kLevels) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;  // AVX and AVX2 where the processor has them
    const std::string level_name = test::cpu_level_name(level);
    std::set<std::string> members;
    for (bool packing : {true, false}) {
      for (const NdCase& c : *cases_) {
        SCOPED_TRACE(level_name + (packing ? " packed " : " unpacked ") + c.name);
        const Conv1dRun one = run_conv1d(c, level, packing, 1);
        ASSERT_EQ(one.result, 0);
        EXPECT_TRUE(test::nd_within_bound(c, one.top)) << one.member;
        const Conv1dRun three = run_conv1d(c, level, packing, 3);
        ASSERT_EQ(three.result, 0);
        EXPECT_EQ(raw_bytes(one.packed_top), raw_bytes(three.packed_top));
        if (!packing && level != CpuLevel::base) {
          EXPECT_EQ(one.member, "conv1d_pack1");
        }
        members.insert(one.member);
        if (!c.integer) avx_bits[level_name][c.name + " " + one.member] = raw_bytes(one.packed_top);
      }
    }
    if (level == CpuLevel::sse2) {
      EXPECT_EQ(members.size(), 4u);
    } else if (level != CpuLevel::base) {
      EXPECT_EQ(members.size(), 9u);
    }
  }
  // AVX2 and AVX: identical bits where neither fuses (pack8 up to Mish).
  if (avx_bits.count("avx") == 0 || avx_bits.count("avx2") == 0) return;
  int compared = 0;
  for (const NdCase& c : *cases_) {
    if (c.integer) continue;
    for (const auto& [key, bits] : avx_bits["avx"]) {
      if (key.rfind(c.name + " ", 0) != 0) continue;
      const std::string member = key.substr(c.name.size() + 1);
      const bool same = member == "conv1d_pack1" || member == "conv1d_pack1to4" || member == "conv1d_pack4" ||
                        member == "conv1d_pack4to1" || member == "conv1d_pack8to1" ||
                        (member == "conv1d_pack8" && c.param(9) <= 5);
      if (!same) continue;
      EXPECT_EQ(bits, avx_bits["avx2"][key]) << key;
      ++compared;
    }
  }
  EXPECT_GT(compared, 30);
}

// A layer made by hand: `k` taps of weight 1, one channel in and out.
std::unique_ptr<Layer> ones_layer(int k, int stride, int dilation, int pad_left, int pad_right) {
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution1D));
  ParamDict pd;
  pd.set_int(0, 1);
  pd.set_int(1, k);
  pd.set_int(2, dilation);
  pd.set_int(3, stride);
  pd.set_int(4, pad_left);
  pd.set_int(15, pad_right);
  pd.set_int(6, k);
  EXPECT_EQ(layer->load_param(pd), 0);
  const Mat arrays[1] = {test::flat_mat(std::vector<float>(k, 1.f))};
  EXPECT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
  EXPECT_EQ(layer->create_pipeline(RunOptions()), 0);
  return layer;
}

// The documented padding examples on the signal 1..w: the output length and the
// first and last sums show where the border cells went.
TEST(Conv1dPadding, SameSizeAndDilationExamples) {
  struct Row {
    int w, k, stride, dilation, left, right;
    int outw;
    float first, last;
  };
  const Row rows[] = {
      {10, 3, 1, 1, -233, -233, 10, 3, 19},                                    // one cell on each side
      {10, 4, 1, 1, -233, -233, 10, 6, 19},                                    // left 1, right 2
      {10, 4, 1, 1, -234, -234, 10, 3, 27},                                    // left 2, right 1
      {10, 3, 3, 1, -233, -233, 4, 3, 19},                                     // 12 cells, 4 windows
      {10, 3, 3, 1, -234, -234, 4, 3, 19},  {10, 3, 1, 1, -233, 0, 8, 6, 27},  // one side only: no padding
      {10, 3, 1, 1, 0, -234, 8, 6, 27},     {9, 3, 1, 2, 0, 0, 5, 9, 21},      // extent 5
      {10, 3, 11, 1, -233, -233, 1, 6, 6},                                     // stride beyond the extent: no border
  };
  for (CpuLevel level : kLevels) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " w " + std::to_string(r.w) + " k " +
                   std::to_string(r.k) + " pads " + std::to_string(r.left) + "/" + std::to_string(r.right));
      std::unique_ptr<Layer> layer = ones_layer(r.k, r.stride, r.dilation, r.left, r.right);
      Mat signal(r.w, 1, 4u, nullptr);
      for (int i = 0; i < r.w; ++i) static_cast<float*>(signal.data)[i] = static_cast<float>(i + 1);
      Mat top;
      ASSERT_EQ(layer->forward(signal, top, RunOptions()), 0);
      ASSERT_EQ(top.w, r.outw);
      EXPECT_EQ(static_cast<const float*>(top.data)[0], r.first);
      EXPECT_EQ(static_cast<const float*>(top.data)[r.outw - 1], r.last);
    }
  }
}

TEST(Conv1dDispatch, PackingOffAndTwelveToSixteenOnAvx2) {
  EXPECT_STREQ(
      conv1d_member_name(CpuLevel::avx2, direct_pack_for(CpuLevel::avx2, 12), direct_pack_for(CpuLevel::avx2, 16)),
      "conv1d_pack4to8");
  for (CpuLevel level : {CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2})
    EXPECT_STREQ(conv1d_member_name(level, 1, 1), "conv1d_pack1");
  EXPECT_EQ(conv1d_member_name(CpuLevel::sse2, 8, 8), nullptr);
  EXPECT_EQ(conv1d_member_name(CpuLevel::sse2, 1, 8), nullptr);

  test::ScopedCpuLevel forced(CpuLevel::avx2);
  if (!forced.accepted()) GTEST_SKIP() << "no AVX2 here";
  RunOptions opt;
  opt.enable_packed_layout = true;
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution1D));
  ParamDict pd;
  pd.set_int(0, 16);
  pd.set_int(1, 3);
  pd.set_int(6, 16 * 12 * 3);
  ASSERT_EQ(layer->load_param(pd), 0);
  const Mat arrays[1] = {test::flat_mat(std::vector<float>(16 * 12 * 3, 0.5f))};
  ASSERT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
  ASSERT_EQ(layer->create_pipeline(opt), 0);
  Mat signal(7, 12, 4u, nullptr), packed, top;
  for (int i = 0; i < 7 * 12; ++i) static_cast<float*>(signal.data)[i] = 1.f;
  repack_tensor(signal, packed, 4, opt);
  ASSERT_EQ(layer->forward(packed, top, opt), 0);
  EXPECT_EQ(top.pack_count, 8);
  EXPECT_EQ(top.h, 2);
  EXPECT_EQ(top.w, 5);
  EXPECT_EQ(static_cast<const float*>(top.data)[0], 18.f);  // 12 channels x 3 taps x 0.5
}

// Weights as inputs: the blob (taps, input channels, output channels), also
// packed by 8 on its channel axis, with packing on and off, gives the
// loaded-weights layer's bits, within B of numpy.
// Over 10 s under the sanitizers: each row of the table runs twice (weights
// loaded and as an input), in both weight packings, packing on and off.
TEST_F(Conv1dTable, WeightsAsInputsEqualLoadedWeights) {
  int runs = 0;
  for (CpuLevel level : kLevels) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    for (bool packing : {false, true}) {
      if (packing && level == CpuLevel::base) continue;
      for (const NdCase& c : *cases_) {
        if (c.cout % 8 != 0 && c.cout != 3) continue;
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + (packing ? " packed " : " unpacked ") + c.name);
        RunOptions opt;
        opt.enable_packed_layout = packing;
        const Conv1dRun want = run_conv1d(c, level, packing, 1);
        ASSERT_EQ(want.result, 0);

        std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution1D));
        ParamDict pd;
        test::set_nd_params(c, pd);
        pd.set_int(1, 0);  // the blob's w gives the taps
        pd.set_int(19, 1);
        ASSERT_EQ(layer->load_param(pd), 0);
        EXPECT_FALSE(layer->single_io);
        ASSERT_EQ(layer->load_model(ModelBinFromMatArray(nullptr)), 0);
        ASSERT_EQ(layer->create_pipeline(opt), 0);
        const int k = c.param(1);
        Mat blob(k, c.cin, c.cout, 4u, nullptr);
        for (int p = 0; p < c.cout; ++p)
          std::memcpy(blob.channel_data(p), &c.weights[static_cast<size_t>(p) * c.cin * k], sizeof(float) * c.cin * k);
        Mat weight_blob = blob;
        if (c.cout % 8 == 0 && level != CpuLevel::base) {
          repack_tensor(blob, weight_blob, 8, opt);
          ASSERT_EQ(weight_blob.pack_count, 8);
        }
        Mat signal;
        repack_tensor(test::nd_input(c), signal, packing && level != CpuLevel::base ? direct_pack_for(level, c.cin) : 1,
                      opt);
        std::vector<Mat> bottoms = {signal, weight_blob};
        if (c.bias != 0) bottoms.push_back(test::flat_mat(c.bias_values));
        std::vector<Mat> tops(1);
        ASSERT_EQ(layer->forward_multi(bottoms, tops, opt), 0);
        EXPECT_EQ(raw_bytes(tops[0]), raw_bytes(want.packed_top));
        Mat unpacked;
        repack_tensor(tops[0], unpacked, 1, opt);
        EXPECT_TRUE(test::nd_within_bound(c, unpacked));
        ++runs;
      }
    }
  }
  EXPECT_GT(runs, 20);
}

void set_ints(ParamDict& pd, std::initializer_list<std::pair<int, int>> ints) {
  for (const auto& [id, value] : ints) pd.set_int(id, value);
}

TEST(Conv1dRefusals, BadParametersFailWithAMessage) {
  struct Row {
    const char* what;
    std::vector<std::pair<int, int>> ints;
    int args;
  };
  const Row rows[] = {
      {"no outputs", {{0, 0}, {1, 3}, {6, 6}}, 0},
      {"kernel 0", {{0, 2}, {1, 0}, {6, 6}}, 0},
      {"stride 0", {{0, 2}, {1, 3}, {3, 0}, {6, 6}}, 0},
      {"dilation -1", {{0, 2}, {1, 3}, {2, -1}, {6, 6}}, 0},
      {"weights 7 for 2 x 3", {{0, 2}, {1, 3}, {6, 7}}, 0},
      {"no weights", {{0, 2}, {1, 3}, {6, 0}}, 0},
      {"leaky without slope", {{0, 2}, {1, 3}, {6, 6}, {9, 2}}, 0},
      {"clip with one bound", {{0, 2}, {1, 3}, {6, 6}, {9, 3}}, 1},
      {"hard swish with one", {{0, 2}, {1, 3}, {6, 6}, {9, 6}}, 1},
      {"dilation 2^30", {{0, 2}, {1, 3}, {2, 1 << 30}, {6, 6}}, 0},
      {"dilated extent past the bound", {{0, 2}, {1, 3}, {2, 40000}, {6, 6}}, 0},
      {"stride 2^30", {{0, 2}, {1, 3}, {3, 1 << 30}, {6, 6}}, 0},
      {"pad 2^31 - 1", {{0, 2}, {1, 3}, {4, INT_MAX}, {6, 6}}, 0},
  };
  for (CpuLevel level : kLevels) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      test::DiagnosticCapture capture;
      std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution1D));
      ParamDict pd;
      for (const auto& [id, value] : r.ints) pd.set_int(id, value);
      if (r.args > 0) pd.set_array(10, test::flat_mat(std::vector<float>(r.args, 0.5f)));
      EXPECT_EQ(layer->load_param(pd), kFailed);
      EXPECT_EQ(capture.lines().size(), 1u);
    }
  }
}

// A layer of 2 outputs over 3 input channels, kernel 3.
std::unique_ptr<Layer> three_channel_layer(const RunOptions& opt) {
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution1D));
  ParamDict pd;
  set_ints(pd, {{0, 2}, {1, 3}, {6, 18}});
  EXPECT_EQ(layer->load_param(pd), 0);
  const Mat arrays[1] = {test::flat_mat(std::vector<float>(18, 1.f))};
  EXPECT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
  EXPECT_EQ(layer->create_pipeline(opt), 0);
  return layer;
}

TEST(Conv1dRefusals, WrongChannelsShortSignalsAndPacksWithoutKernel) {
  for (CpuLevel level : kLevels) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    RunOptions opt;
    std::unique_ptr<Layer> layer = three_channel_layer(opt);
    test::DiagnosticCapture capture;
    Mat top;
    // Four channels for weights made for three: refused before any read.
    EXPECT_EQ(layer->forward(Mat(9, 4, 4u, nullptr), top, opt), kFailed);
    // Two cells for a kernel of three.
    EXPECT_EQ(layer->forward(Mat(2, 3, 4u, nullptr), top, opt), kEmptyTensor);
    EXPECT_EQ(capture.lines().size(), 2u);
    // A negative pad beside a positive one reaches the padding, which
    // refuses it: no output, no removal.
    std::unique_ptr<Layer> mixed(make_layer_by_index(LayerType::Convolution1D));
    ParamDict mixed_pd;
    set_ints(mixed_pd, {{0, 1}, {1, 1}, {6, 3}, {4, 2}, {15, -1}});
    ASSERT_EQ(mixed->load_param(mixed_pd), 0);
    const Mat mixed_weights[1] = {test::flat_mat({1.f, 1.f, 1.f})};
    ASSERT_EQ(mixed->load_model(ModelBinFromMatArray(mixed_weights)), 0);
    ASSERT_EQ(mixed->create_pipeline(opt), 0);
    Mat signal(6, 3, 4u, nullptr);
    std::fill_n(static_cast<float*>(signal.data), 18, 1.f);
    EXPECT_EQ(mixed->forward(signal, top, opt), kEmptyTensor);
    if (level == CpuLevel::sse2) {
      // A signal packed by 8 reaches the SSE2 form: no kernel, no output.
      Mat packed(5, 1, 32u, 8, nullptr);
      std::unique_ptr<Layer> eight(make_layer_by_index(LayerType::Convolution1D));
      ParamDict pd;
      set_ints(pd, {{0, 1}, {1, 1}, {6, 8}});
      ASSERT_EQ(eight->load_param(pd), 0);
      const Mat arrays[1] = {test::flat_mat(std::vector<float>(8, 1.f))};
      ASSERT_EQ(eight->load_model(ModelBinFromMatArray(arrays)), 0);
      ASSERT_EQ(eight->create_pipeline(opt), 0);
      EXPECT_EQ(eight->forward(packed, top, opt), kFailed);
    }
  }
}

// Weights as inputs: the inner layer's refusal comes back.
TEST(Conv1dRefusals, WeightsAsInputsReturnTheInnerLayersFailure) {
  for (CpuLevel level : kLevels) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution1D));
    ParamDict pd;
    set_ints(pd, {{0, 2}, {19, 1}});
    ASSERT_EQ(layer->load_param(pd), 0);
    RunOptions opt;
    ASSERT_EQ(layer->create_pipeline(opt), 0);
    test::DiagnosticCapture capture;
    // Weights for 3 input channels against a signal of 2.
    std::vector<Mat> bottoms = {Mat(8, 2, 4u, nullptr), Mat(3, 3, 2, 4u, nullptr)};
    std::fill_n(static_cast<float*>(bottoms[0].data), 16, 1.f);
    std::vector<Mat> tops(1);
    EXPECT_EQ(layer->forward_multi(bottoms, tops, opt), kFailed);
    EXPECT_FALSE(capture.lines().empty());

    // A bias blob of one value for two output channels: refused before the
    // kernel reads past it.
    std::unique_ptr<Layer> biased(make_layer_by_index(LayerType::Convolution1D));
    ParamDict biased_pd;
    set_ints(biased_pd, {{0, 2}, {5, 1}, {19, 1}});
    ASSERT_EQ(biased->load_param(biased_pd), 0);
    ASSERT_EQ(biased->create_pipeline(opt), 0);
    capture.clear();
    std::vector<Mat> with_bias = {bottoms[0], Mat(3, 2, 2, 4u, nullptr), test::flat_mat({0.5f})};
    std::fill_n(static_cast<float*>(with_bias[1].data), with_bias[1].channel_step * 2, 1.f);
    EXPECT_EQ(biased->forward_multi(with_bias, tops, opt), kFailed);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "Convolution1D bias blob holds 1 values for 2 output channels");
  }
}

// The 4- and 8-lane Sigmoid clamps the exponential's argument: every sum
// below -88.3762626647949 gives that value's result, a tiny positive
// number. HardSwish on a pack 1 output with alpha 1/6, beta 0.5 keeps both
// bounds in its middle branch.
TEST(Conv1dActivation, ClampedSigmoidAndHardSwishBounds) {
  const float sums[8] = {-88.3762626647949f, -100.f, -1000.f, -3e38f, -88.3762626647949f, -89.f, -1e10f, -200.f};
  for (CpuLevel level : {CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    for (int channels : {4, 8}) {
      if (channels > widest_pack(level)) continue;
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + std::to_string(channels));
      // One tap, identity weights: each output is its input.
      std::vector<float> identity(channels * channels, 0.f);
      for (int i = 0; i < channels; ++i) identity[i * channels + i] = 1.f;
      std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution1D));
      ParamDict pd;
      set_ints(pd, {{0, channels}, {1, 1}, {6, channels * channels}, {9, 4}});
      ASSERT_EQ(layer->load_param(pd), 0);
      const Mat arrays[1] = {test::flat_mat(identity)};
      ASSERT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
      RunOptions opt;
      opt.enable_packed_layout = true;
      ASSERT_EQ(layer->create_pipeline(opt), 0);
      Mat signal(8 / channels * 2, 1, 4u * channels, channels, nullptr), top;
      for (int i = 0; i < 16; ++i) static_cast<float*>(signal.data)[i] = sums[i % 8];
      ASSERT_EQ(layer->forward(signal, top, opt), 0);
      ASSERT_EQ(top.pack_count, channels);
      const float* out = static_cast<const float*>(top.data);
      for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(std::memcmp(&out[k], &out[0], 4), 0) << k;
        EXPECT_GT(out[k], 0.f);
      }
    }
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution1D));
    ParamDict pd;
    set_ints(pd, {{0, 1}, {1, 1}, {6, 1}, {9, 6}});
    pd.set_array(10, test::flat_mat({1.f / 6.f, 0.5f}));
    ASSERT_EQ(layer->load_param(pd), 0);
    const Mat arrays[1] = {test::flat_mat({1.f})};
    ASSERT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
    ASSERT_EQ(layer->create_pipeline(RunOptions()), 0);
    const std::vector<float> x = {-4.f, -3.f, -1.5f, 3.f, 4.f};
    Mat signal = test::flat_mat(x).reshape(5, 1, nullptr), top;
    ASSERT_EQ(layer->forward(signal, top, RunOptions()), 0);
    const float* out = static_cast<const float*>(top.data);
    EXPECT_EQ(out[0], 0.f);
    EXPECT_EQ(out[1], -3.f * (-3.f * (1.f / 6.f) + 0.5f));
    EXPECT_EQ(out[2], -1.5f * (-1.5f * (1.f / 6.f) + 0.5f));
    EXPECT_EQ(out[3], 3.f * (3.f * (1.f / 6.f) + 0.5f));
    EXPECT_EQ(out[4], 4.f);
  }
}

}  // namespace
}  // namespace vorn
