// What a network cannot show of the region layers: Proposal's fixed anchor
// table and its outputs from the default heap, stale outputs released when
// nothing survives, the classes each CPU level makes, ROIAlign's refused
// version leaving the layer as it was, its boxes past the sample bound, and
// outputs that cannot be allocated. Their values are checked against numpy's
// replays through vorn_run (tools/vorn_run/tests/make_region_cases.py).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/region/Proposal.h"
#include "nn/layers/region/ROIAlign.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/EmptyAllocator.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/LayerClassName.h"

namespace vorn {
namespace {

std::unique_ptr<Layer> make_loaded(const char* type, const ParamDict& pd) {
  std::unique_ptr<Layer> layer(make_layer_by_name(type));
  if (layer != nullptr) {
    EXPECT_EQ(layer->load_param(pd), 0) << type;
  }
  return layer;
}

// A 3-D float32 tensor of (w, h, c) from the heap, every value `v`.
Mat filled(int w, int h, int c, float v) {
  Mat m(w, h, c, 4u, nullptr);
  for (int q = 0; q < c; ++q) {
    float* p = reinterpret_cast<float*>(m.channel_data(q));
    for (int i = 0; i < w * h; ++i) p[i] = v;
  }
  return m;
}

Mat values_1d(const std::vector<float>& values) {
  Mat m(static_cast<int>(values.size()), 4u, nullptr);
  for (size_t i = 0; i < values.size(); ++i) static_cast<float*>(m.data)[i] = values[i];
  return m;
}

// Ratios 0.5, 1, 2 by scales 8, 16, 32 around a 16-pixel square.
TEST(ProposalTest, AnchorTableHoldsTheNineFixedRows) {
  const float expected[9][4] = {{-84, -40, 100, 56}, {-176, -88, 192, 104},  {-360, -184, 376, 200},
                                {-56, -56, 72, 72},  {-120, -120, 136, 136}, {-248, -248, 264, 264},
                                {-36, -80, 52, 96},  {-80, -168, 96, 184},   {-168, -344, 184, 360}};
  ParamDict pd;
  std::unique_ptr<Layer> layer = make_loaded("Proposal", pd);
  ASSERT_NE(layer, nullptr);
  const Mat& table = static_cast<const Proposal&>(*layer).anchor_table;
  ASSERT_EQ(table.ndims, 2);
  ASSERT_EQ(table.w, 4);
  ASSERT_EQ(table.h, 9);
  for (int r = 0; r < 9; ++r)
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(static_cast<const float*>(table.data)[r * 4 + k], expected[r][k]) << "row " << r << " value " << k;
}

// The outputs come from the default heap whatever the options' allocator,
// and a call in which nothing survives leaves no earlier tensor behind.
TEST(ProposalTest, OutputsFromTheHeapAndReleasedWhenNothingSurvives) {
  ParamDict pd;
  pd.set_int(0, 400);
  pd.set_int(5, 0);
  std::unique_ptr<Layer> layer = make_loaded("Proposal", pd);
  ASSERT_NE(layer, nullptr);
  test::EmptyAllocator no_memory;
  RunOptions opt;
  opt.thread_count = 1;
  opt.tensor_allocator = &no_memory;
  opt.scratch_allocator = &no_memory;
  std::vector<Mat> bottoms = {filled(2, 2, 18, 0.5f), filled(2, 2, 36, 0.f), values_1d({2000, 2000, 1})};
  std::vector<Mat> tops(2);
  ASSERT_EQ(layer->forward_multi(bottoms, tops, opt), 0);
  ASSERT_FALSE(tops[0].is_empty());
  ASSERT_FALSE(tops[1].is_empty());
  EXPECT_EQ(tops[0].allocator, nullptr);
  EXPECT_EQ(tops[0].c, tops[1].c);

  pd.set_int(5, 100000);
  ASSERT_EQ(layer->load_param(pd), 0);
  ASSERT_EQ(layer->forward_multi(bottoms, tops, opt), 0);
  EXPECT_TRUE(tops[0].is_empty());
  EXPECT_TRUE(tops[1].is_empty());
}

// Every form of ROIAlign is made where its level is; the other region
// layers have one class for every processor.
TEST(RegionLayersTest, EachLevelMakesItsClass) {
  const char* const generic_only[] = {"Proposal", "ROIPooling", "PSROIPooling", "StatisticsPooling"};
  struct Level {
    CpuLevel level;
    const char* align_class;
  };
  for (const Level& l :
       {Level{CpuLevel::base, "vorn::ROIAlign"}, Level{CpuLevel::sse2, "vorn::ROIAlign_final"},
        Level{CpuLevel::avx, "vorn::ROIAlign_final_avx"}, Level{CpuLevel::avx2, "vorn::ROIAlign_final_avx2"}}) {
    test::ScopedCpuLevel forced(l.level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(l.level));
    std::unique_ptr<Layer> align(make_layer_by_name("ROIAlign"));
    ASSERT_NE(align, nullptr);
    EXPECT_EQ(test::layer_class_name(*align), l.align_class);
    EXPECT_FALSE(align->accepts_packed);
    for (const char* name : generic_only) {
      std::unique_ptr<Layer> layer(make_layer_by_name(name));
      ASSERT_NE(layer, nullptr) << name;
      EXPECT_EQ(test::layer_class_name(*layer), std::string("vorn::") + name + "_final");
    }
  }
}

TEST(ROIAlignTest, UnknownVersionIsRefusedAndTheLayerKeepsItsParameters) {
  ParamDict pd;
  pd.set_int(0, 3);
  pd.set_int(1, 2);
  pd.set_int(5, 1);
  std::unique_ptr<Layer> layer = make_loaded("ROIAlign", pd);
  ASSERT_NE(layer, nullptr);
  test::DiagnosticCapture messages;
  ParamDict bad;
  bad.set_int(0, 9);
  bad.set_int(5, 2);
  EXPECT_EQ(layer->load_param(bad), kFailed);
  EXPECT_EQ(messages.take_text(),
            "ROIAlign algorithm_version 2 is neither 0 (clamped bins) nor 1 (bounded sampling)\n");
  const ROIAlign& align = dynamic_cast<const ROIAlign&>(*layer);
  EXPECT_EQ(align.bins_w, 3);
  EXPECT_EQ(align.bins_h, 2);
  EXPECT_EQ(align.algorithm_version, 1);
}

// A box whose bins take more samples than the bound is a refused input,
// reported as a failure with its message (not as a tensor that could not be
// had), at every level, before the output is made.
TEST(ROIAlignTest, BoxesPastTheSampleBoundAreRefusedAtEveryLevel) {
  struct Case {
    int version;
    int bins;
    int sample_grid;
    const char* message;
  };
  const Case cases[] = {
      {0, 1, 1025,
       "ROIAlign: 1 x 1 bins with sample_grid 1025 take 1050625 samples for this box, past the 1048576 "
       "allowed\n"},
      {1, 1, 1025,
       "ROIAlign: 1 x 1 bins with sample_grid 1025 take 1050625 samples for this box, past the 1048576 "
       "allowed\n"},
      {0, 1025, 1,
       "ROIAlign: 1025 x 1025 bins with sample_grid 1 take 1050625 samples for this box, past the "
       "1048576 allowed\n"},
      {1, 1, 65536,
       "ROIAlign: 1 x 1 bins with sample_grid 65536 take 4294967296 samples for this box, past the "
       "1048576 allowed\n"},
  };
  RunOptions opt;
  opt.thread_count = 1;
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ": " + c.message);
      ParamDict pd;
      pd.set_int(0, c.bins);
      pd.set_int(1, c.bins);
      pd.set_int(3, c.sample_grid);
      pd.set_int(5, c.version);
      std::unique_ptr<Layer> layer = make_loaded("ROIAlign", pd);
      ASSERT_NE(layer, nullptr);
      test::DiagnosticCapture messages;
      std::vector<Mat> tops(1);
      EXPECT_EQ(layer->forward_multi({filled(5, 6, 2, 1.f), values_1d({0.5f, 0.5f, 3.5f, 4.5f})}, tops, opt), kFailed);
      EXPECT_TRUE(tops[0].is_empty());
      EXPECT_EQ(messages.take_text(), c.message);
    }
  }
}

// An output the options' allocator cannot give is reported, never written
// through.
TEST(RegionLayersTest, OutputsThatCannotBeAllocatedGiveEmptyTensor) {
  struct Case {
    const char* type;
    std::vector<std::pair<int, int>> ints;
  };
  const Case cases[] = {
      {"ROIPooling", {{0, 2}, {1, 2}}},
      {"PSROIPooling", {{0, 2}, {1, 2}, {3, 1}}},
      {"ROIAlign", {{0, 2}, {1, 2}}},
      {"StatisticsPooling", {{0, 1}}},
  };
  test::EmptyAllocator no_memory;
  RunOptions opt;
  opt.thread_count = 1;
  opt.tensor_allocator = &no_memory;
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2}) {
    test::ScopedCpuLevel forced(level);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.type) + " at " + test::cpu_level_name(level));
      ParamDict pd;
      for (const auto& [id, value] : c.ints) pd.set_int(id, value);
      std::unique_ptr<Layer> layer = make_loaded(c.type, pd);
      ASSERT_NE(layer, nullptr);
      const Mat map = filled(5, 4, 4, 1.f);
      if (layer->single_io) {
        Mat top;
        EXPECT_EQ(layer->forward(map, top, opt), kEmptyTensor);
        EXPECT_TRUE(top.is_empty());
      } else {
        std::vector<Mat> tops(1);
        EXPECT_EQ(layer->forward_multi({map, values_1d({0, 0, 3, 3})}, tops, opt), kEmptyTensor);
        EXPECT_TRUE(tops[0].is_empty());
      }
    }
  }
}

}  // namespace
}  // namespace vorn
