// copy_cut_border and the Crop layer's sharing, packing and refusals. Whole
// results are checked against numpy through vorn_run.
#include "nn/layers/movement/Crop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {


// Each value spells out where it came from: channel q times 1000 plus the index in the plane, so
// element 8 of channel 1 is 1008. Channels are reached through channel_data, so spacing between
// planes does not matter. The values stay distinct while a plane has at most 1000 elements.
Mat ramp(int w, int h, int c) {
  Mat m(w, h, c, 4u, nullptr);
  for (int q = 0; q < c; ++q)
    for (int i = 0; i < w * h; ++i) reinterpret_cast<float*>(m.channel_data(q))[i] = static_cast<float>(q * 1000 + i);
  return m;
}

TEST(CopyCutBorder, ChecksTheBordersFirst) {
  test::DiagnosticCapture capture;
  RunOptions opt;
  const Mat in(10, 8, 4u, nullptr);
  // The output starts as a real 1x1 tensor, so the pointer comparison after the refused call can
  // show that a refusal leaves the caller's tensor alone.
  Mat out = ramp(1, 1, 1);
  const void* before = out.data;
  capture.clear();
  copy_cut_border(in, out, 0, 0, 4, 7, opt);
  EXPECT_EQ(capture.take_text(),
            "copy_cut_border parameter error, top: 0, bottom: 0, left: 4, right: 7, src.w: 10, src.h: 8\n");
  EXPECT_EQ(out.data, before);
  capture.clear();
  // Top 5 and bottom 4 ask for 9 of the 8 rows. Here it is enough that something is reported.
  copy_cut_border(in, out, 5, 4, 0, 0, opt);
  EXPECT_NE(capture.take_text(), "");
  // Borders that use up the whole width pass the check; the crop is empty.
  capture.clear();
  copy_cut_border(in, out, 0, 0, 4, 6, opt);
  EXPECT_EQ(capture.take_text(), "");
  EXPECT_TRUE(out.is_empty());
}

TEST(CopyCutBorder, CutsEveryChannelToTheInnerRectangle) {
  const Mat in = ramp(6, 5, 3);
  Mat out;
  // The borders go in as top, bottom, left, right: 6 - 2 - 1 leaves 3 columns and 5 - 1 - 2 leaves
  // 2 rows.
  copy_cut_border(in, out, 1, 2, 2, 1, RunOptions());
  ASSERT_EQ(out.w, 3);
  ASSERT_EQ(out.h, 2);
  ASSERT_EQ(out.c, 3);
  // Output (x, y) comes from input (x + 2, y + 1) in a plane 6 wide, so the first element of
  // channel 1 must be 1000 + 6 + 2 = 1008.
  for (int q = 0; q < 3; ++q)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(reinterpret_cast<const float*>(out.channel_data(q))[y * 3 + x], q * 1000 + (y + 1) * 6 + x + 2);
}

// Loading is expected to succeed here, so a box refused in a test built on this helper is refused
// by forward, once the input's extents are known.
std::unique_ptr<Layer> crop_layer(const std::vector<std::pair<int, int>>& params) {
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Crop));
  ParamDict pd;
  for (const auto& [id, value] : params) pd.set_int(id, value);
  EXPECT_EQ(layer->load_param(pd), 0);
  return layer;
}

TEST(CropLayer, SharesWholeBoxesAndKeepsWholePacks) {
  const Mat in = ramp(4, 3, 2);
  Mat out;
  ASSERT_EQ(crop_layer({{3, -233}, {4, -233}, {5, -233}})->forward(in, out, RunOptions()), 0);
  EXPECT_EQ(out.data, in.data);
  // Only offsets: a two-input layer.
  EXPECT_FALSE(crop_layer({{0, 1}, {1, 2}})->single_io);
  // A size left at 0 is an empty box.
  EXPECT_EQ(crop_layer({{0, 1}, {6, 1}})->forward(ramp(10, 1, 1).reshape(10, nullptr), out, RunOptions()), -100);

  // A level is forced only on a processor that has it, so on lesser machines this block is
  // skipped.
  if (static_cast<int>(processor_cpu_level()) >= static_cast<int>(CpuLevel::sse2)) {
    test::ScopedCpuLevel forced(CpuLevel::sse2);
    Mat packed;
    packed.create(2, 2, 8, 16u, 4, nullptr);  // 32 channels packed by 4
    // channel_step counts elements of 16 bytes, so this clears the 8 channel planes along with any
    // space between them.
    std::memset(packed.data, 0, 8 * packed.channel_step * 16);
    // Offset 4 and size 8 both fall on pack boundaries, so the crop moves whole packs and gives 8
    // / 4 = 2 of them.
    ASSERT_EQ(crop_layer({{2, 4}, {3, -233}, {4, -233}, {5, 8}})->forward(packed, out, RunOptions()), 0);
    EXPECT_EQ(out.c, 2);
    EXPECT_EQ(out.pack_count, 4);
    // Offset 2 starts in the middle of a pack, so the same 8 channels come out one by one.
    ASSERT_EQ(crop_layer({{2, 2}, {3, -233}, {4, -233}, {5, 8}})->forward(packed, out, RunOptions()), 0);
    EXPECT_EQ(out.c, 8);
    EXPECT_EQ(out.pack_count, 1);
  }
  if (processor_cpu_level() == CpuLevel::avx2) {
    test::ScopedCpuLevel forced(CpuLevel::avx2);
    Mat packed;
    packed.create(2, 2, 8, 16u, 4, nullptr);
    std::memset(packed.data, 0, 8 * packed.channel_step * 16);
    // Size 12 divides by 4 but not by 8, so the packs of 4 stay as they are.
    ASSERT_EQ(crop_layer({{2, 4}, {3, -233}, {4, -233}, {5, 12}})->forward(packed, out, RunOptions()), 0);
    EXPECT_EQ(out.pack_count, 4);
    // Size 16 divides by 8 as well, and there the input packed by 4 comes out as 16 single
    // channels, not as 4 packs.
    ASSERT_EQ(crop_layer({{2, 0}, {3, -233}, {4, -233}, {5, 16}})->forward(packed, out, RunOptions()), 0);
    EXPECT_EQ(out.pack_count, 1);
    EXPECT_EQ(out.c, 16);
  }
}

TEST(CropLayer, BoxesThatLeaveTheInputAreRefusedAtEveryLevel) {
  test::DiagnosticCapture capture;
  struct Case {
    const char* why;
    std::vector<std::pair<int, int>> params;
  };
  // The input below is 4 wide, 3 high and 2 channels deep, so width offset 5 and channel offset 3
  // both start beyond it.
  const Case cases[] = {
      {"negative offset", {{0, -1}, {3, 2}}},
      {"offset past the width", {{0, 5}, {3, -233}, {4, -233}, {5, -233}}},
      {"negative size", {{3, -2}}},
      {"negative trim", {{6, -1}, {3, -233}, {4, -233}, {5, -233}}},
      {"channel offset past the channels", {{2, 3}, {3, -233}, {4, -233}, {5, 1}}},
  };
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx2}) {
    if (static_cast<int>(level) > static_cast<int>(processor_cpu_level())) continue;
    test::ScopedCpuLevel forced(level);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ": " + c.why);
      Mat out;
      // Clearing before each case ties the captured text to that case alone.
      capture.clear();
      EXPECT_EQ(crop_layer(c.params)->forward(ramp(4, 3, 2), out, RunOptions()), -1);
      EXPECT_NE(capture.take_text(), "");
      EXPECT_EQ(out.data, nullptr);
    }
  }
}

}  // namespace
}  // namespace vorn
