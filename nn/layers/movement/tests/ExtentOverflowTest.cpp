// Factors, strides and pads whose products or sums do not fit an int: each
// is refused with a line naming the layer, at every level, where a 32-bit
// product would wrap (a factor of 65536 squares to 0 and divides by zero;
// pads near INT_MAX sum to a small positive extent and give a wrong tensor).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {

using IntParams = std::vector<std::pair<int, int>>;

// Loads integer parameters into a fresh layer of the given type.
int load_int_params(Layer& layer, const IntParams& params) {
  ParamDict pd;
  for (const auto& [id, value] : params) pd.set_int(id, value);
  return layer.load_param(pd);
}

Mat zeroed(int w, int h, int c, int pack) {
  Mat m;
  m.create(w, h, c, 4u * pack, pack, nullptr);
  std::memset(m.data, 0, static_cast<size_t>(c) * m.channel_step * m.elem_bytes);
  return m;
}

Mat zeroed_row(int w, int pack) {
  Mat m;
  m.create(w, 4u * pack, pack, nullptr);
  std::memset(m.data, 0, static_cast<size_t>(w) * m.elem_bytes);
  return m;
}

TEST(ExtentOverflow, FactorsWhoseSquareWrapsAreRefusedWhenLoaded) {
  struct Case {
    int type;
    int factor;
    const char* message;
  };
  const Case cases[] = {
      {LayerType::PixelShuffle, 65536, "PixelShuffle upscale_factor 65536 is too large (at most 46340)\n"},
      {LayerType::PixelShuffle, INT_MAX, "PixelShuffle upscale_factor 2147483647 is too large (at most 46340)\n"},
      {LayerType::Reorg, 46341, "Reorg stride 46341 is too large (at most 46340)\n"},
      {LayerType::Reorg, 65536, "Reorg stride 65536 is too large (at most 46340)\n"},
  };
  test::DiagnosticCapture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::unique_ptr<Layer> layer(make_layer_by_index(c.type));
    capture.clear();
    EXPECT_EQ(load_int_params(*layer, {{0, c.factor}}), -1);
    EXPECT_EQ(capture.take_text(), c.message);
  }
  // The largest edge that fits still loads, and a group has no such bound.
  std::unique_ptr<Layer> shuffle(make_layer_by_index(LayerType::PixelShuffle));
  EXPECT_EQ(load_int_params(*shuffle, {{0, 46340}}), 0);
  std::unique_ptr<Layer> groups(make_layer_by_index(LayerType::ShuffleChannel));
  EXPECT_EQ(load_int_params(*groups, {{0, 65536}}), 0);
  EXPECT_EQ(capture.take_text(), "");
}

// A factor that loads but whose output extents do not fit: refused before
// anything is made, with the output left empty.
TEST(ExtentOverflow, OutputsPastAnIntAreRefusedBeforeTheyAreMade) {
  struct Case {
    const char* why;
    int type;
    IntParams params;
    Mat input;
    const char* message;
  };
  const Case cases[] = {
      {"pixel shuffle width",
       LayerType::PixelShuffle,
       {{0, 46340}},
       zeroed(46342, 1, 1, 1),
       "PixelShuffle output width 2147488280 does not fit a tensor extent\n"},
      {"pixel shuffle height",
       LayerType::PixelShuffle,
       {{0, 46340}},
       zeroed(1, 46342, 1, 1),
       "PixelShuffle output height 2147488280 does not fit a tensor extent\n"},
      {"reorg channels",
       LayerType::Reorg,
       {{0, 46340}},
       zeroed(1, 1, 2, 1),
       "Reorg output channel count 4294791200 does not fit a tensor extent\n"},
      {"padding width",
       LayerType::Padding,
       {{2, INT_MAX}, {3, INT_MAX}},
       zeroed_row(4, 1),
       "Padding output extent 4294967298 does not fit a tensor extent\n"},
      {"padding height",
       LayerType::Padding,
       {{0, INT_MAX}, {1, 2}},
       zeroed(3, 2, 1, 1),
       "Padding output extent 2147483651 does not fit a tensor extent\n"},
      {"padding channels",
       LayerType::Padding,
       {{7, INT_MAX}, {8, INT_MAX}},
       zeroed(2, 2, 3, 1),
       "Padding output extent 4294967297 does not fit a tensor extent\n"},
      {"padding packed channels",
       LayerType::Padding,
       {{7, INT_MAX - 4}, {8, 4}},
       zeroed(2, 2, 2, 4),
       "Padding output extent 2147483655 does not fit a tensor extent\n"},
      {"padding packed row",
       LayerType::Padding,
       {{2, INT_MAX}},
       zeroed_row(2, 4),
       "Padding output extent 2147483655 does not fit a tensor extent\n"},
  };
  test::DiagnosticCapture capture;
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx2}) {
    if (static_cast<int>(level) > static_cast<int>(processor_cpu_level())) continue;
    test::ScopedCpuLevel forced(level);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ": " + c.why);
      std::unique_ptr<Layer> layer(make_layer_by_index(c.type));
      ASSERT_EQ(load_int_params(*layer, c.params), 0);
      Mat out;
      capture.clear();
      EXPECT_EQ(layer->forward(c.input, out, RunOptions()), -1);
      EXPECT_EQ(capture.take_text(), c.message);
      EXPECT_TRUE(out.is_empty());
    }
  }
}

}  // namespace
}  // namespace vorn
