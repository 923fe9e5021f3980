// The border helpers and the Padding layer's element patterns, packed paths
// and refusals. Values of whole tensors are checked against np.pad through
// vorn_run.
#include "nn/layers/movement/Padding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {


// Builds a one-dimensional tensor of 4-byte elements whose width is the number of values. The
// bytes are copied, so the vector may be a temporary.
Mat row(const std::vector<float>& values) {
  Mat m(static_cast<int>(values.size()), 4u, nullptr);
  std::memcpy(m.data, values.data(), values.size() * 4);
  return m;
}

// Reads w * h floats straight from the start of the storage. That suits an unpacked tensor with a
// single plane; a packed one would hold more scalars than are read, and further channels would be
// left out.
std::vector<float> values_of(const Mat& m) {
  const float* p = static_cast<const float*>(m.data);
  return std::vector<float>(p, p + m.w * m.h);
}

TEST(PadBorder, RowsByBorderType) {
  RunOptions opt;
  Mat out;
  // The arguments after the output are top, bottom, left, right, border type and fill value. Type
  // 0 writes the fill value, here 9, into the pads.
  pad_border(row({1, 2, 3, 4}), out, 0, 0, 2, 2, 0, 9.f, opt);
  EXPECT_EQ(values_of(out), (std::vector<float>{9, 9, 1, 2, 3, 4, 9, 9}));
  // Type 1 repeats the nearest edge value, so the fill value plays no part.
  pad_border(row({1, 2, 3, 4}), out, 0, 0, 2, 2, 1, 0.f, opt);
  EXPECT_EQ(values_of(out), (std::vector<float>{1, 1, 1, 2, 3, 4, 4, 4}));
  // Type 2 mirrors around the edge without repeating it: the two values left of 1 are 3 and 2, and
  // those right of 4 are 3 and 2.
  pad_border(row({1, 2, 3, 4}), out, 0, 0, 2, 2, 2, 0.f, opt);
  EXPECT_EQ(values_of(out), (std::vector<float>{3, 2, 1, 2, 3, 4, 3, 2}));
  // A one-dimensional input ignores top and bottom: a copy of the same width.
  const Mat in = row({5, 6});
  pad_border(in, out, 3, 3, 0, 0, 0, 0.f, opt);
  EXPECT_EQ(out.w, 2);
  EXPECT_NE(out.data, in.data);
  // No pads at all shares the input, whatever the border type.
  pad_border_3d(in, out, 0, 0, 0, 0, 0, 0, 2, 0.f, opt);
  EXPECT_EQ(out.data, in.data);
}

TEST(PadBorder, ReflectedRowsOfAPlane) {
  // The plane is one column wide, so each value stands for a whole row. Rows -2 and -1 mirror to 2
  // and 1, and rows 4 and 5 mirror to 2 and 1 as well.
  Mat plane(1, 4, 4u, nullptr);
  for (int i = 0; i < 4; ++i) static_cast<float*>(plane.data)[i] = static_cast<float>(i);
  Mat out;
  pad_border(plane, out, 2, 2, 0, 0, 2, 0.f, RunOptions());
  EXPECT_EQ(values_of(out), (std::vector<float>{2, 1, 0, 1, 2, 3, 2, 1}));
}

// Whole planes, with pads of different widths on each side (several constant
// rows above and below, so the copied constant row is used), against the
// index arithmetic of np.pad for each border type.
TEST(PadBorder, PlanesRowByRowMatchTheIndexRule) {
  const int w = 5, h = 4, top = 2, bottom = 3, left = 1, right = 2;
  Mat plane(w, h, 4u, nullptr);
  for (int i = 0; i < w * h; ++i) static_cast<float*>(plane.data)[i] = static_cast<float>(10 + i);
  // Maps an index that may lie outside 0 to n - 1 back to the input. Type 1 clamps it; otherwise
  // it is reflected once, so with n = 4 index 5 gives 8 - 2 - 5 = 1. One reflection is enough
  // because each pad is smaller than its extent: the furthest row, 6, lands on 0.
  auto source = [&](int i, int n, int type) {
    if (type == 1) return i < 0 ? 0 : (i >= n ? n - 1 : i);
    return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i);
  };
  for (const int type : {0, 1, 2}) {
    Mat out;
    pad_border(plane, out, top, bottom, left, right, type, -7.f, RunOptions());
    ASSERT_EQ(out.w, w + left + right);
    ASSERT_EQ(out.h, h + top + bottom);
    const float* got = static_cast<const float*>(out.data);
    for (int y = 0; y < out.h; ++y)
      for (int x = 0; x < out.w; ++x) {
        // Here r and k are the output position measured from the input's top left corner, negative
        // in the top and left pads. For type 2 the output corner (0, 0) gives r = -2 and k = -1,
        // which mirror to row 2 and column 1, so the value is 10 + 2 * 5 + 1 = 21.
        const int r = y - top, k = x - left;
        const bool inside = r >= 0 && r < h && k >= 0 && k < w;
        const float want =
            type == 0 && !inside ? -7.f : static_cast<float>(10 + source(r, h, type) * w + source(k, w, type));
        EXPECT_EQ(got[y * out.w + x], want) << "type " << type << " at " << x << "," << y;
      }
  }
}

TEST(PadBorder, ConstantsFollowTheElementWidth) {
  RunOptions opt;
  struct Case {
    float fill;
    size_t width;
    uint32_t pattern;
  };
  // One-byte elements take the fill as an integer: -1.7 drops to -1, or 0xFF, and 300 is 0x12C, of
  // which the low byte 0x2C is kept. Two-byte elements take the upper half of the float's bits:
  // 1.005859375 is 0x3F80C000, and 0x3F80 shows that the lower half is cut off, since rounding
  // would give 0x3F81. Four-byte elements keep the float's bits.
  for (const Case& c : {Case{-1.7f, 1, 0xFF}, Case{300.f, 1, 0x2C}, Case{1.005859375f, 2, 0x3F80},
                        Case{2.5f, 4, 0x40200000}}) {
    Mat in(2, c.width, nullptr);
    std::memset(in.data, 0, 2 * c.width);
    Mat out;
    // A single pad on the left makes the first output element the fill, which is the one read back
    // below.
    pad_border(in, out, 0, 0, 1, 0, 0, c.fill, opt);
    ASSERT_EQ(out.w, 3);
    // The pattern starts at 0 because narrow elements overwrite just its first one or two bytes,
    // which are the low ones on a little-endian processor.
    uint32_t pattern = 0;
    std::memcpy(&pattern, out.data, c.width);
    EXPECT_EQ(pattern, c.pattern) << c.fill;
  }
}

TEST(PadBorder, ChannelsInFrontAndBehind) {
  // Two 1x1 channels 0 and 1, one channel in front and one behind.
  Mat in(1, 1, 2, 4u, nullptr);
  *reinterpret_cast<float*>(in.channel_data(0)) = 100.f;
  *reinterpret_cast<float*>(in.channel_data(1)) = 200.f;
  Mat out;
  // The two 1s before the border type are the channels in front and behind, giving 1 + 2 + 1 = 4.
  // Border type 1 works across channels too: the new front channel repeats channel 0 and the new
  // last one repeats channel 1.
  pad_border_3d(in, out, 0, 0, 0, 0, 1, 1, 1, 0.f, RunOptions());
  ASSERT_EQ(out.c, 4);
  const float want[4] = {100, 100, 200, 200};
  for (int q = 0; q < 4; ++q) EXPECT_EQ(*reinterpret_cast<const float*>(out.channel_data(q)), want[q]);
}

// Expects the parameters to load, so it serves the tests of forward. Parameters that must fail to
// load need a layer built by hand.
std::unique_ptr<Layer> padding_layer(const std::vector<std::pair<int, int>>& params) {
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Padding));
  ParamDict pd;
  for (const auto& [id, value] : params) pd.set_int(id, value);
  EXPECT_EQ(layer->load_param(pd), 0);
  return layer;
}

TEST(PaddingLayer, PackedPathsKeepWholePacks) {
  if (static_cast<int>(processor_cpu_level()) >= static_cast<int>(CpuLevel::sse2)) {
    test::ScopedCpuLevel forced(CpuLevel::sse2);
    Mat in;
    in.create(2, 3, 16u, 4, nullptr);  // 12 scalar rows packed by 4
    std::memset(in.data, 0, 2 * 3 * 16);
    Mat out;
    // Parameter 0 is the top pad in scalar rows. Four rows make one whole pack, so 4 + 12 = 16
    // rows come out as 4 packs.
    ASSERT_EQ(padding_layer({{0, 4}})->forward(in, out, RunOptions()), 0);
    EXPECT_EQ(out.h, 4);
    EXPECT_EQ(out.pack_count, 4);
    // With 2 rows on top the 14 rows no longer divide by 4, and the result is unpacked.
    ASSERT_EQ(padding_layer({{0, 2}})->forward(in, out, RunOptions()), 0);
    EXPECT_EQ(out.h, 14);
    EXPECT_EQ(out.pack_count, 1);
  }
  if (processor_cpu_level() == CpuLevel::avx2) {
    test::ScopedCpuLevel forced(CpuLevel::avx2);
    Mat in;
    in.create(2, 16u, 4, nullptr);
    std::memset(in.data, 0, 32);
    Mat out;
    // The row is 2 packs of 4, so 4 + 8 + 4 = 16 scalars. That divides by 8, and the output is
    // then 16 single scalars rather than 4 packs of 4.
    ASSERT_EQ(padding_layer({{2, 4}, {3, 4}})->forward(in, out, RunOptions()), 0);
    EXPECT_EQ(out.w, 16);
    EXPECT_EQ(out.pack_count, 1);
    // Padding on the left alone gives 4 + 8 = 12, which divides by 4 but not by 8, so the packs of
    // 4 are kept.
    ASSERT_EQ(padding_layer({{2, 4}})->forward(in, out, RunOptions()), 0);
    EXPECT_EQ(out.w, 3);
    EXPECT_EQ(out.pack_count, 4);
  }
}

TEST(PaddingLayer, RefusesWhatItCannotPad) {
  test::DiagnosticCapture capture;
  struct Case {
    const char* why;
    std::vector<std::pair<int, int>> params;
    const char* message;
  };
  const Case cases[] = {
      {"border type 3", {{4, 3}}, "Padding border_type 3 is not 0, 1 or 2\n"},
      {"border type -1", {{4, -1}}, "Padding border_type -1 is not 0, 1 or 2\n"},
      {"negative pad", {{1, -2}}, "Padding pads and channel_fill_count must not be negative\n"},
      {"negative front", {{7, -1}}, "Padding pads and channel_fill_count must not be negative\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The layer is made directly because padding_layer expects loading to succeed, and these
    // parameters must be refused at that step.
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Padding));
    ParamDict pd;
    for (const auto& [id, value] : c.params) pd.set_int(id, value);
    capture.clear();
    EXPECT_EQ(layer->load_param(pd), -1);
    EXPECT_EQ(capture.take_text(), c.message);
  }
  // Reflection wider than the input, at every level.
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx2}) {
    if (static_cast<int>(level) > static_cast<int>(processor_cpu_level())) continue;
    test::ScopedCpuLevel forced(level);
    Mat out;
    capture.clear();
    // A pad of 4 on a row of 4 is the smallest one refused: mirroring leaves out the edge value,
    // so there are 3 values to take. The parameters load, as the width is not known until forward.
    EXPECT_EQ(padding_layer({{2, 4}, {4, 2}})->forward(row({1, 2, 3, 4}), out, RunOptions()), -1);
    EXPECT_EQ(capture.take_text(), "Padding reflect pads must be smaller than the extents they mirror\n");
    EXPECT_EQ(out.data, nullptr);
    capture.clear();
    // A row of one value has nothing beyond its edge to mirror, so even a pad of 1 is refused.
    EXPECT_EQ(padding_layer({{2, 1}, {4, 2}})->forward(row({7}), out, RunOptions()), -1);
    capture.clear();
  }
  // Fewer per-channel values than the output channels, and values that
  // cannot be read.
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Padding));
  ParamDict pd;
  // Parameter 6 announces 3 fill values and parameter 7 puts one channel in front, so the
  // 3-channel input below would give 4 output channels.
  pd.set_int(6, 3);
  pd.set_int(7, 1);
  ASSERT_EQ(layer->load_param(pd), 0);
  // Two values are supplied where 3 were announced. load_model still accepts them, and the
  // mismatch is reported by forward, which compares the values it has with the output's channels.
  const Mat values[1] = {row({1, 2})};
  ASSERT_EQ(layer->load_model(ModelBinFromMatArray(values)), 0);
  Mat in(1, 1, 3, 4u, nullptr), out;
  capture.clear();
  EXPECT_EQ(layer->forward(in, out, RunOptions()), -1);
  EXPECT_EQ(capture.take_text(), "Padding has 2 fill values for 4 channels\n");
  EXPECT_EQ(layer->load_model(ModelBinFromMatArray(nullptr)), -100);
}

}  // namespace
}  // namespace vorn
