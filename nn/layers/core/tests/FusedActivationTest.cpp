// make_fused_activation: the layer each kind maps to, with its arguments,
// prepared and run in place, at every CPU level this processor has.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "nn/layers/core/FusedActivation.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {

// Builds a one-dimensional float Mat. An empty list, as for kinds without arguments, gives width 0
// and the loop never touches the data.
Mat float_array(const std::vector<float>& values) {
  Mat m(static_cast<int>(values.size()), 4u, nullptr);
  for (size_t i = 0; i < values.size(); ++i) static_cast<float*>(m.data)[i] = values[i];
  return m;
}

// Leaky ReLU has no layer of its own: kind 2 maps to the ReLU row with its slope as argument, so
// -5 becomes -5 * 0.1 = -0.5.
TEST(FusedActivation, KindsGiveTheirLayerWithItsArguments) {
  struct Row {
    int kind;
    std::vector<float> args;
    int row;
    std::vector<float> in, out;
  };
  const std::vector<Row> rows = {
      {1, {}, LayerType::ReLU, {-1.f, 2.f}, {0.f, 2.f}},
      {2, {0.1f}, LayerType::ReLU, {-5.f, 3.f}, {-0.5f, 3.f}},
      {3, {0.f, 6.f}, LayerType::Clip, {7.f, -1.f, 2.5f}, {6.f, 0.f, 2.5f}},
      {4, {}, LayerType::Sigmoid, {0.f}, {0.5f}},
      {5, {}, LayerType::Mish, {0.f}, {0.f}},
      {6, {1.f / 6, 0.5f}, LayerType::HardSwish, {-4.f, 4.f, 0.f}, {0.f, 4.f, 0.f}},
  };
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(level);
    // A level above the processor's is refused; running its layers could execute unsupported
    // instructions.
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    RunOptions opt;
    for (const Row& r : rows) {
      SCOPED_TRACE(r.kind);
      std::unique_ptr<Layer> layer(make_fused_activation(r.kind, float_array(r.args), opt));
      ASSERT_NE(layer, nullptr);
      EXPECT_EQ(layer->type_index, r.row);
      // A fresh copy for each row and level, since the forward step overwrites it.
      Mat blob = float_array(r.in);
      ASSERT_EQ(layer->forward_in_place(blob, opt), 0);
      // Equality on floats accepts -0 for 0, which HardSwish may return for -4.
      for (size_t i = 0; i < r.in.size(); ++i) EXPECT_EQ(static_cast<const float*>(blob.data)[i], r.out[i]) << i;
      layer->destroy_pipeline(opt);
    }
  }
}

// Each kind that needs arguments gets one too few here.
TEST(FusedActivation, OtherKindsAndMissingArgumentsGiveNone) {
  RunOptions opt;
  // Two arguments are supplied so that null can only come from the kind, not from missing values.
  for (int kind : {0, 7, -1, 100}) EXPECT_EQ(make_fused_activation(kind, float_array({1.f, 2.f}), opt), nullptr);
  EXPECT_EQ(make_fused_activation(2, Mat(), opt), nullptr);
  EXPECT_EQ(make_fused_activation(3, float_array({0.f}), opt), nullptr);
  EXPECT_EQ(make_fused_activation(6, float_array({0.2f}), opt), nullptr);
}

}  // namespace
}  // namespace vorn
