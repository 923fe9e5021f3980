#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "platform/raster/RowBands.h"
#include "platform/raster/RowSampler.h"
#include "platform/raster/Taps.h"
#include "platform/raster/TriangleSpans.h"

using namespace platform::raster;

namespace {

// Every row of a draw is handed out exactly once, whatever its size (below
// and above the size worth spreading) and also while another draw holds the
// pool (a band that draws itself).
TEST(RowBandsTest, EveryRowOnceAlsoWhenNested) {
  for (const int rows : {1, 7, 1080}) {
    std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
    std::atomic<int> nestedRows{0};
    forEachRowBand(0, rows, 4096, [&](int first, int end) {
      for (int y = first; y < end; ++y) seen[static_cast<size_t>(y)]++;
      forEachRowBand(0, 64, 4096, [&](int f, int e) { nestedRows += e - f; });
    });
    for (int y = 0; y < rows; ++y) ASSERT_EQ(seen[static_cast<size_t>(y)].load(), 1) << rows << " rows, row " << y;
    EXPECT_EQ(nestedRows.load() % 64, 0);
    EXPECT_GE(nestedRows.load(), 64);
  }
  EXPECT_GE(rowBandThreads(), 1);
  EXPECT_LE(rowBandThreads(), kMaxRowBandThreads);
}

// Two triangles sharing the diagonal of a quad at odd, fractional positions
// cover every pixel inside it once; pixel centres at 0 or at 0.5.
TEST(TriangleSpansTest, QuadHalvesCoverEachPixelOnce) {
  for (const double centre : {0.0, 0.5}) {
    const RasterVertex q[4] = {{1.25, 0.75, 0, 0}, {20.6, 0.75, 1, 0}, {20.6, 13.3, 1, 1}, {1.25, 13.3, 0, 1}};
    std::vector<int> hits(32 * 16, 0);
    for (const int second : {1, 2}) {
      TriangleSpans spans;
      ASSERT_TRUE(spans.setup(q[0], q[second], q[second + 1], centre, ClipRect{0, 0, 32, 16}));
      EXPECT_TRUE(spans.upright());
      for (int y = spans.firstRow(); y <= spans.lastRow(); ++y) {
        int first = 0, last = -1;
        if (!spans.span(y, &first, &last)) continue;
        for (int x = first; x <= last; ++x) hits[static_cast<size_t>(y * 32 + x)]++;
      }
    }
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) {
        const double cx = x + centre, cy = y + centre;
        const bool inside = cx >= 1.25 && cx < 20.6 && cy >= 0.75 && cy < 13.3;
        EXPECT_EQ(hits[static_cast<size_t>(y * 32 + x)], inside ? 1 : 0) << x << "," << y << " centre " << centre;
      }
  }
}

TEST(TriangleSpansTest, TurnedQuadAndDegenerateTriangles) {
  // A quarter turn: u follows the rows and v the columns.
  const RasterVertex a{0, 0, 0, 1}, b{10, 0, 0, 0}, c{10, 8, 1, 0};
  TriangleSpans spans;
  ASSERT_TRUE(spans.setup(a, b, c, 0.5, ClipRect{0, 0, 10, 8}));
  EXPECT_TRUE(spans.turned());
  EXPECT_FALSE(spans.upright());
  EXPECT_TRUE(spans.clockwise());
  const RasterVertex line{5, 0, 0, 0};
  EXPECT_FALSE(spans.setup(a, b, RasterVertex{20, 0, 0, 0}, 0.5, ClipRect{0, 0, 10, 8}));
  EXPECT_FALSE(spans.setup(a, line, RasterVertex{1e308 * 10, 3, 0, 0}, 0.5, ClipRect{0, 0, 10, 8}));
  EXPECT_FALSE(spans.setup(a, b, c, 0.5, ClipRect{0, 0, 0, 8}));
}

// Weights are quantised to 1/256: a coordinate within half a step of a texel
// centre reads that texel alone; half-way reads both halves; addressing
// clamps or wraps; far-out and NaN coordinates stay inside the texture.
TEST(TapsTest, LinearAndPointTaps) {
  struct Case {
    float coordinate;
    int size;
    Addressing mode;
    Tap expected;
  } cases[] = {
      {2.5f, 8, Addressing::Clamp, {2, 3, 0}},
      {2.5f + 1.0f / 1024, 8, Addressing::Clamp, {2, 3, 0}},
      {2.5f - 1.0f / 1024, 8, Addressing::Clamp, {2, 3, 0}},
      {3.0f, 8, Addressing::Clamp, {2, 3, 128}},
      {1.25f, 4, Addressing::Clamp, {0, 1, 192}},
      {0.25f, 4, Addressing::Clamp, {0, 0, 192}},
      {0.25f, 4, Addressing::Wrap, {3, 0, 192}},
      {7.9f, 8, Addressing::Clamp, {7, 7, 102}},
      {1e30f, 8, Addressing::Clamp, {7, 7, 128}},
      {-1e30f, 8, Addressing::Clamp, {0, 0, 128}},
      {__builtin_nanf(""), 8, Addressing::Wrap, {3, 4, 128}},
  };
  for (const Case& c : cases) {
    const Tap t = linearTap(c.coordinate, c.size, c.mode);
    EXPECT_EQ(t.first, c.expected.first) << c.coordinate;
    EXPECT_EQ(t.second, c.expected.second) << c.coordinate;
    EXPECT_EQ(t.weight, c.expected.weight) << c.coordinate;
  }
  EXPECT_EQ(pointTap(2.99f, 8, Addressing::Clamp).first, 2);
  EXPECT_EQ(pointTap(-0.5f, 8, Addressing::Wrap).first, 7);
  EXPECT_EQ(pointTap(-0.5f, 8, Addressing::Clamp).first, 0);
}

TEST(TapsTest, UnormConversionsAndFloor) {
  EXPECT_TRUE(unormRoundTripIsExact());
  EXPECT_EQ(toUnorm8(__builtin_nanf("")), 0);
  EXPECT_EQ(toUnorm8(-3.0f), 0);
  EXPECT_EQ(toUnorm8(7.0f), 255);
  EXPECT_EQ(toUnorm8(0.5f / 255.0f), 1);  // half up
  EXPECT_EQ(toUnorm8(0.49f / 255.0f), 0);
  for (const float f : {-2.5f, -1.0f, -0.25f, 0.0f, 0.75f, 3.0f, 1e9f, -1e9f, 1e30f})
    EXPECT_EQ(floorExact(f), std::floor(f)) << f;
}

// A run sampled through tables gives what the per-texel blend gives, for a
// grey plane and four-channel texels, across (with one tap down) and down.
TEST(RowSamplerTest, RunsMatchTheBlendOfEachPixel) {
  const int w = 7, h = 5;
  std::vector<uint8_t> bits(static_cast<size_t>(w) * 4 * h + 3);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 37 + 11);
  for (const int texelBytes : {1, 4}) {
    const Plane8 plane{bits.data(), static_cast<size_t>(w) * 4, w, h, texelBytes, texelBytes};
    std::vector<Tap> taps;
    for (int n = 0; n < 19; ++n) taps.push_back(linearTap(n * 0.41f - 0.7f, n % 2 ? w : h, Addressing::Clamp));
    for (Tap& t : taps) t.first = std::min(t.first, h - 1), t.second = std::min(t.second, h - 1);
    const Tap fixed = linearTap(2.9f, h, Addressing::Wrap);
    float results[4][kRowRun];
    float* const out[4] = {results[0], results[1], results[2], results[3]};
    for (const bool across : {true, false}) {
      if (across)
        sampleAcross(plane, taps.data(), fixed, static_cast<int>(taps.size()), out);
      else
        sampleDown(plane, fixed, taps.data(), static_cast<int>(taps.size()), out);
      for (size_t n = 0; n < taps.size(); ++n) {
        const Tap& x = across ? taps[n] : fixed;
        const Tap& y = across ? fixed : taps[n];
        for (int c = 0; c < texelBytes; ++c) {
          auto at = [&](int tx, int ty) { return bits[static_cast<size_t>(ty) * w * 4 + tx * texelBytes + c]; };
          const float expected = blended8ToFloat(
              blend8(at(x.first, y.first), at(x.second, y.first), at(x.first, y.second), at(x.second, y.second), x, y));
          EXPECT_EQ(results[c][n], expected) << texelBytes << " " << across << " " << n;
        }
      }
    }
  }
  const Tap run[3] = {{4, 5, 0}, {5, 6, 0}, {6, 7, 0}};
  EXPECT_TRUE(isTexelRun(run, 3));
  const Tap blended[2] = {{4, 5, 0}, {5, 6, 1}};
  EXPECT_FALSE(isTexelRun(blended, 2));
}

}  // namespace
