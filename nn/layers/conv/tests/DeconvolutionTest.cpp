// The transposed convolution: the shape table against numpy's scatter
// (within B, exact on integer data, 1 and 3 threads alike), the size
// and cut examples, bias on a zero input, kinds 5 and 6 unapplied, and the
// refusals.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/conv/Deconvolution.h"
#include "nn/layers/conv/tests/NdCases.h"
#include "nn/layers/conv/tests/NdLayerRun.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/NumpyReference.h"

namespace vorn {
namespace {

TEST(DeconvolutionTable, WithinBoundOfNumpysScatter) {
  test::NumpyReference numpy;
  test::check_nd_table(test::load_nd_cases(numpy, {"Deconvolution"}), 32u);
}

struct DeconvSetup {
  std::vector<std::pair<int, int>> ints;
  float weight = 1.f;
  float bias = 0.f;
};

// A 3x3, stride 2 layer of one channel in and out, weights `weight`.
std::unique_ptr<Layer> deconv_layer(const DeconvSetup& s, int expect_param = 0) {
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Deconvolution));
  ParamDict pd;
  pd.set_int(0, 1);
  pd.set_int(1, 3);
  pd.set_int(3, 2);
  pd.set_int(6, 9);
  for (const auto& [id, value] : s.ints) pd.set_int(id, value);
  pd.set_array(10, test::flat_mat({0.f, 0.f}));
  EXPECT_EQ(layer->load_param(pd), expect_param);
  if (expect_param != 0) return nullptr;
  const Mat arrays[2] = {test::flat_mat(std::vector<float>(9, s.weight)), test::flat_mat({s.bias})};
  EXPECT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
  return layer;
}

Mat input_2x2(float a, float b, float c, float d) {
  Mat m(2, 2, 1, 4u, nullptr);
  float* p = static_cast<float*>(m.data);
  p[0] = a, p[1] = b, p[2] = c, p[3] = d;
  return m;
}

float at(const Mat& m, int y, int x) { return static_cast<const float*>(m.data)[y * m.w + x]; }

// 2x2 of ones through a 3x3 kernel of ones, stride 2: the full output is
// 5x5 with 4 at the centre, 2 on the centre row and column, 1 elsewhere.
TEST(DeconvolutionExamples, SizesAndCuts) {
  struct Row {
    const char* what;
    std::vector<std::pair<int, int>> ints;
    int w, h;
    int y, x;  // where the centre 4 lands
  };
  const Row rows[] = {
      {"no pads", {}, 5, 5, 2, 2},
      {"output pad right 1", {{18, 1}, {19, 0}}, 6, 5, 2, 2},
      {"pads 1", {{4, 1}}, 3, 3, 1, 1},
      {"4x4 with -233: bottom and right cut", {{4, -233}, {20, 4}}, 4, 4, 2, 2},
      {"4x4 with -234: top and left cut", {{4, -234}, {20, 4}}, 4, 4, 1, 1},
      {"4x4, one pad -234", {{4, 0}, {16, -234}, {20, 4}}, 4, 4, 1, 1},
      {"4x4 without a sentinel cuts as -233", {{20, 4}}, 4, 4, 2, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::unique_ptr<Layer> layer = deconv_layer({r.ints});
    Mat top;
    ASSERT_EQ(layer->forward(input_2x2(1, 1, 1, 1), top, RunOptions()), 0);
    ASSERT_EQ(top.w, r.w);
    ASSERT_EQ(top.h, r.h);
    EXPECT_EQ(at(top, r.y, r.x), 4.f);
    EXPECT_EQ(at(top, r.y - 1, r.x - 1), 1.f);
  }
}

TEST(DeconvolutionExamples, BiasOnZeroInputAndUnappliedKinds) {
  for (int kind : {0, 1, 4, 5, 6}) {
    SCOPED_TRACE(kind);
    std::unique_ptr<Layer> layer = deconv_layer({{{5, 1}, {9, kind}}, 1.f, 0.5f});
    Mat top;
    ASSERT_EQ(layer->forward(input_2x2(0, 0, 0, 0), top, RunOptions()), 0);
    const float want = kind == 4 ? 0.62245935f : 0.5f;
    for (int i = 0; i < 25; ++i) EXPECT_EQ(static_cast<const float*>(top.data)[i], want) << i;
  }
  // Mish and HardSwish stay unapplied on any value: -3 keeps its sign.
  for (int kind : {5, 6}) {
    std::unique_ptr<Layer> layer = deconv_layer({{{9, kind}}, -1.f});
    Mat top;
    ASSERT_EQ(layer->forward(input_2x2(3, 0, 0, 0), top, RunOptions()), 0);
    EXPECT_EQ(at(top, 0, 0), -3.f);
  }
}

TEST(DeconvolutionRefusals, BadParametersAndInputs) {
  struct Row {
    const char* what;
    std::vector<std::pair<int, int>> ints;
  };
  const Row rows[] = {
      {"no outputs", {{0, 0}}},
      {"kernel height 0", {{11, 0}}},
      {"stride 0", {{3, 0}}},
      {"dilation_y -1", {{12, -1}}},
      {"weights 10 for 3x3", {{6, 10}}},
      {"negative output pad", {{18, -1}}},
      {"clip with no bounds", {{9, 3}, {10, 0}}},
      // Sizes whose sums would overflow: each refused by name.
      {"dilation 2^30", {{2, 1 << 30}}},
      {"dilation 2^31 - 1", {{12, INT_MAX}}},
      {"stride 2^30", {{3, 1 << 30}}},
      {"output pad 2^31 - 1", {{18, INT_MAX}}},
      {"pads 2^31 - 1", {{4, INT_MAX}}},
      {"output width 2^31 - 1", {{20, INT_MAX}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    test::DiagnosticCapture capture;
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Deconvolution));
    ParamDict pd;
    pd.set_int(0, 1);
    pd.set_int(1, 3);
    pd.set_int(6, 9);
    for (const auto& [id, value] : r.ints)
      if (id != 10) pd.set_int(id, value);
    EXPECT_EQ(layer->load_param(pd), kFailed);
    EXPECT_EQ(capture.lines().size(), 1u);
  }
  test::DiagnosticCapture capture;
  Mat top;
  // Two channels for weights of one.
  EXPECT_EQ(deconv_layer({})->forward(Mat(2, 2, 2, 4u, nullptr), top, RunOptions()), kFailed);
  // A requested 6x6 from a 5x5 full output: never a negative cut.
  EXPECT_EQ(deconv_layer({{{4, -233}, {20, 6}}})->forward(input_2x2(1, 1, 1, 1), top, RunOptions()), kFailed);
  // Pads that cut more than the full output holds.
  EXPECT_EQ(deconv_layer({{{4, 3}}})->forward(input_2x2(1, 1, 1, 1), top, RunOptions()), kEmptyTensor);
  // A full output too wide for a blob, from an allowed stride and a wide input.
  EXPECT_EQ(deconv_layer({{{3, 65536}}})->forward(Mat(40000, 1, 1, 4u, nullptr), top, RunOptions()), kFailed);
  EXPECT_EQ(capture.lines().size(), 4u);
  EXPECT_NE(capture.lines().back().find("does not fit a blob"), std::string::npos) << capture.lines().back();
}

}  // namespace
}  // namespace vorn
