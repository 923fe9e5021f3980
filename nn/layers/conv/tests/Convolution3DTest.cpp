// The volumetric convolution: the shape table against numpy (within B,
// exact on integer data, 1 and 3 threads alike), the layer's size and
// same-size examples, the defaults of depth and stride_z, and the
// refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nn/layers/conv/Convolution3D.h"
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

TEST(Convolution3DTable, WithinBoundOfNumpy) {
  test::NumpyReference numpy;
  test::check_nd_table(test::load_nd_cases(numpy, {"Convolution3D"}), 24u);
}

// One channel in and out, a 3x3x3 kernel of ones unless the row says else.
std::unique_ptr<Convolution3D> cube_layer(const std::vector<std::pair<int, int>>& ints, int weight_count = 27) {
  auto layer = std::make_unique<Convolution3D>();
  ParamDict pd;
  pd.set_int(0, 1);
  pd.set_int(1, 3);
  pd.set_int(6, weight_count);
  for (const auto& [id, value] : ints) pd.set_int(id, value);
  EXPECT_EQ(layer->load_param(pd), 0);
  const Mat arrays[1] = {test::flat_mat(std::vector<float>(weight_count, 1.f))};
  EXPECT_EQ(layer->load_model(ModelBinFromMatArray(arrays)), 0);
  return layer;
}

Mat ones(int n) {
  Mat m;
  m.create(n, n, n, 1, 4u, nullptr);
  std::fill_n(static_cast<float*>(m.data), n * n * n, 1.f);
  return m;
}

float first(const Mat& m) { return static_cast<const float*>(m.data)[0]; }
float last(const Mat& m) { return static_cast<const float*>(m.data)[m.w * m.h * m.d - 1]; }

// Ones through a kernel of ones: a window wholly inside sums to 27, one
// with a padded face of each axis to 8.
TEST(Convolution3DExamples, SizesAndSameSizePadding) {
  struct Row {
    const char* what;
    std::vector<std::pair<int, int>> ints;
    int n;
    int out;
    float first, last;
  };
  const Row rows[] = {
      {"5^3, no pads", {}, 5, 3, 27, 27},
      {"6^3, stride 2, -233: pads at the ends", {{3, 2}, {4, -233}}, 6, 3, 27, 8},
      {"6^3, stride 2, -234: pads at the starts", {{3, 2}, {4, -234}}, 6, 3, 8, 27},
      {"-233 but behind 0: no padding", {{3, 2}, {4, -233}, {17, 0}}, 6, 2, 27, 27},
      {"depth and stride_z from width and stride_x", {{3, 2}}, 7, 3, 27, 27},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::unique_ptr<Convolution3D> layer = cube_layer(r.ints);
    EXPECT_EQ(layer->kernel_depth, 3);
    Mat top;
    ASSERT_EQ(layer->forward(ones(r.n), top, RunOptions()), 0);
    EXPECT_EQ(top.w, r.out);
    EXPECT_EQ(top.h, r.out);
    EXPECT_EQ(top.d, r.out);
    EXPECT_EQ(first(top), r.first);
    EXPECT_EQ(last(top), r.last);
  }
  // stride_z unset follows stride_x.
  EXPECT_EQ(cube_layer({{3, 2}})->stride_z, 2);
}

TEST(Convolution3DRefusals, BadParametersAndInputs) {
  struct Row {
    const char* what;
    std::vector<std::pair<int, int>> ints;
  };
  const Row rows[] = {
      {"no outputs", {{0, 0}}},         {"kernel depth 0", {{21, 0}}},     {"stride_z 0", {{23, 0}}},
      {"dilation_z -2", {{22, -2}}},    {"weights 26 for 3^3", {{6, 26}}}, {"leaky without slope", {{9, 2}}},
      {"hard swish without", {{9, 6}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    test::DiagnosticCapture capture;
    Convolution3D layer;
    ParamDict pd;
    pd.set_int(0, 1);
    pd.set_int(1, 3);
    pd.set_int(6, 27);
    for (const auto& [id, value] : r.ints) pd.set_int(id, value);
    EXPECT_EQ(layer.load_param(pd), kFailed);
    EXPECT_EQ(capture.lines().size(), 1u);
  }
  test::DiagnosticCapture capture;
  {
    // 26 weights handed over for a count of 27: never read past the array.
    Convolution3D layer;
    ParamDict pd;
    pd.set_int(0, 1);
    pd.set_int(1, 3);
    pd.set_int(6, 27);
    ASSERT_EQ(layer.load_param(pd), 0);
    const Mat arrays[1] = {test::flat_mat(std::vector<float>(26, 1.f))};
    EXPECT_EQ(layer.load_model(ModelBinFromMatArray(arrays)), kEmptyTensor);
    EXPECT_EQ(capture.take_text(), "Convolution3D weights hold fewer than 27 values\n");
  }
  Mat top;
  // Two channels for weights of one.
  Mat two_channels;
  two_channels.create(4, 4, 4, 2, 4u, nullptr);
  EXPECT_EQ(cube_layer({})->forward(two_channels, top, RunOptions()), kFailed);
  // 2^3 cells for a 3^3 kernel: nothing is read outside the input.
  EXPECT_EQ(cube_layer({})->forward(ones(2), top, RunOptions()), kEmptyTensor);
  // A three-dimensional blob.
  EXPECT_EQ(cube_layer({})->forward(Mat(4, 4, 1, 4u, nullptr), top, RunOptions()), kFailed);
  EXPECT_EQ(capture.lines().size(), 3u);
}

}  // namespace
}  // namespace vorn
