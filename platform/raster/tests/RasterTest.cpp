#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/raster/RowBands.h"
#include "platform/raster/RowPack.h"
#include "platform/raster/RowSampler.h"
#include "platform/raster/RowYuv.h"
#include "platform/raster/Taps.h"
#include "platform/raster/TriangleSpans.h"
#include "platform/raster/WideVectors.h"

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

// The sum blend8 gives at the taps (x, y) for channel c of 8-bit texels.
uint32_t blendAt(const std::vector<uint8_t>& bits, size_t pitch, int texelBytes, int c, const Tap& x, const Tap& y) {
  auto at = [&](int tx, int ty) { return bits[static_cast<size_t>(ty) * pitch + tx * texelBytes + c]; };
  return blend8(at(x.first, y.first), at(x.second, y.first), at(x.first, y.second), at(x.second, y.second), x, y);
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
    int32_t results[kRowRun * kMaxChannels];
    for (const bool across : {true, false}) {
      if (across)
        sampleAcross(plane, taps.data(), fixed, static_cast<int>(taps.size()), results);
      else
        sampleDown(plane, fixed, taps.data(), static_cast<int>(taps.size()), results);
      for (size_t n = 0; n < taps.size(); ++n) {
        const Tap& x = across ? taps[n] : fixed;
        const Tap& y = across ? fixed : taps[n];
        for (int c = 0; c < texelBytes; ++c)
          EXPECT_EQ(uint32_t(results[n * texelBytes + c]), blendAt(bits, size_t(w) * 4, texelBytes, c, x, y))
              << texelBytes << " " << across << " " << n;
      }
    }
  }
  const Tap run[3] = {{4, 5, 0}, {5, 6, 0}, {6, 7, 0}};
  EXPECT_TRUE(isTexelRun(run, 3));
  const Tap blended[2] = {{4, 5, 0}, {5, 6, 1}};
  EXPECT_FALSE(isTexelRun(blended, 2));
}

// Rows filtered once per band and blended down give the per-pixel sums: a
// grey plane magnified twice (the paired taps of 4:2:0 chroma, past the
// eight pairs the vector loop takes at once, with a clamped edge) and
// minified four-channel texels, row after row down the plane.
TEST(RowSamplerTest, RowsFilteredOnceGiveThePerPixelSums) {
  const int w = 41, h = 6;
  std::vector<uint8_t> bits(static_cast<size_t>(w) * 4 * h);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>((i * 97 + i / 5 * 13) & 0xFF);
  const size_t pitch = size_t(w) * 4;
  // Grey: w texels over 2 w pixels; four channels: over 27 pixels (each
  // pixel reads two neighbours, four pixels within eight texels, the last
  // four at the row's end), over 2 w + 5 (clamped at both edges), and over
  // 13 (four pixels reach past eight texels) clamped, and wrapped from half
  // a texel on (the first pixel reads the last texel and the first).
  struct Case {
    int texelBytes, pixels;
    Addressing mode;
    float shift;
  };
  for (const Case& k : {Case{1, 2 * w, Addressing::Clamp, 0}, Case{4, 27, Addressing::Clamp, 0},
                        Case{4, 2 * w + 5, Addressing::Clamp, 0}, Case{4, 13, Addressing::Clamp, 0},
                        Case{4, 13, Addressing::Wrap, -1.4f}}) {
    const int texelBytes = k.texelBytes, pixels = k.pixels;
    const Plane8 plane{bits.data(), pitch, w, h, texelBytes, texelBytes};
    std::vector<Tap> taps;
    for (int x = 0; x < pixels; ++x)
      taps.push_back(linearTap((x + 0.5f) * float(w) / float(pixels) + k.shift, w, k.mode));
    for (const bool wide : {true, false}) {
      useWideVectors(wide);
      AcrossRows rows, yuvRows, byteRows;
      int32_t results[kRowRun * kMaxChannels];
      int16_t samples[kRowRun];
      uint8_t bytes[kRowRun * kMaxChannels];
      for (int y = 0; y < 2 * h; ++y) {
        const Tap down = linearTap((y + 0.5f) / 2, h, Addressing::Clamp);
        // Two runs of the one chunk, as a span cut at a band edge reads it.
        const int split = pixels / 3;
        rows.sample(plane, taps.data(), pixels, down, 0, 0, split, results);
        rows.sample(plane, taps.data(), pixels, down, 0, split, pixels - split, results + split * texelBytes);
        yuvRows.sampleYuv(plane, taps.data(), pixels, down, 0, 0, split, samples);
        yuvRows.sampleYuv(plane, taps.data(), pixels, down, 0, split, pixels - split, samples + split);
        byteRows.sampleUnorm8(plane, taps.data(), pixels, down, 0, 0, split, bytes);
        byteRows.sampleUnorm8(plane, taps.data(), pixels, down, 0, split, pixels - split, bytes + split * texelBytes);
        for (int n = 0; n < pixels; ++n) {
          for (int c = 0; c < texelBytes; ++c) {
            const uint32_t sum = blendAt(bits, pitch, texelBytes, c, taps[n], down);
            ASSERT_EQ(uint32_t(results[n * texelBytes + c]), sum)
                << texelBytes << " byte texels, row " << y << ", pixel " << n << (wide ? ", wide" : "");
            ASSERT_EQ(bytes[n * texelBytes + c], toUnorm8(blended8ToFloat(sum)))
                << texelBytes << " byte texels, row " << y << ", pixel " << n << (wide ? ", wide" : "");
          }
          ASSERT_EQ(samples[n], sumToYuvSample(int32_t(blendAt(bits, pitch, texelBytes, 0, taps[n], down))))
              << texelBytes << " byte texels, row " << y << ", pixel " << n << (wide ? ", wide" : "");
        }
      }
    }
    useWideVectors(true);
  }
}

// Bytes made straight from filtered rows take the float form where it tips:
// texels 130, 131 over 1, 1 with weights of 1/256 across and down sum to a
// hair below level 129.5, which the float form writes as 130.
TEST(RowSamplerTest, BytesFromFilteredRowsTipWhereTheFloatFormTips) {
  for (const int channels : {1, 4}) {
    std::vector<uint8_t> bits(size_t(2) * 2 * channels);
    for (int c = 0; c < channels; ++c) {
      bits[size_t(c)] = 130;
      bits[size_t(channels + c)] = 131;
      bits[size_t(2 * channels + c)] = bits[size_t(3 * channels + c)] = 1;
    }
    const Plane8 plane{bits.data(), size_t(2) * channels, 2, 2, channels, channels};
    const std::vector<Tap> taps(40, Tap{0, 1, 1});
    const Tap down{0, 1, 1};
    ASSERT_EQ(blendAt(bits, size_t(2) * channels, channels, 0, taps[0], down), 129u * 65536 + 32767);
    const uint8_t expected = toUnorm8(blended8ToFloat(129u * 65536 + 32767));
    ASSERT_EQ(expected, 130);
    for (const bool wide : {true, false}) {
      useWideVectors(wide);
      AcrossRows rows;
      uint8_t bytes[40 * 4];
      rows.sampleUnorm8(plane, taps.data(), 40, down, 0, 0, 40, bytes);
      for (int i = 0; i < 40 * channels; ++i) ASSERT_EQ(bytes[i], expected) << channels << " " << i << " " << wide;
    }
    useWideVectors(true);
  }
}

// The packers write toUnorm8 of the float the per-pixel path samples, also
// where a sum lies a hair from a half level and the float rounding tips the
// other way; grey and four-channel runs at lengths around the vector width.
TEST(RowPackTest, SumsRoundAsThePerPixelPathRounds) {
  std::vector<int32_t> sums;
  for (int32_t level = 0; level < 255; ++level)
    for (int32_t f = 32700; f < 32840; ++f) sums.push_back(level * 65536 + f);
  for (uint32_t i = 0; i < 20000; ++i) sums.push_back(int32_t((i * 2654435761u) % (255u * 65536u + 1)));
  sums.push_back(255 * 65536);
  sums.push_back(0);
  std::vector<uint8_t> out(sums.size());
  sumsToUnorm8(sums.data(), int(sums.size()), out.data());
  int tipped = 0;
  for (size_t i = 0; i < sums.size(); ++i) {
    const uint8_t expected = toUnorm8(blended8ToFloat(uint32_t(sums[i])));
    ASSERT_EQ(out[i], expected) << sums[i];
    tipped += expected != uint8_t((sums[i] + 32768) >> 16);
  }
  EXPECT_GT(tipped, 0) << "the table holds sums where the float form tips over";

  for (const int count : {1, 3, 4, 5, 17, 29}) {
    std::vector<uint8_t> grey(count), pixels(size_t(count) * 4), opaque(size_t(count) * 4);
    for (int n = 0; n < count; ++n) grey[n] = uint8_t(n * 53 + 7);
    greyToBgra(grey.data(), count, pixels.data());
    for (int n = 0; n < count; ++n) {
      const uint8_t expected[4] = {grey[n], grey[n], grey[n], 255};
      EXPECT_EQ(std::memcmp(&pixels[size_t(n) * 4], expected, 4), 0) << count << " " << n;
    }
    // Copies made opaque (also in place) and plain, the streaming forms into
    // memory on a 32-byte boundary and off it.
    alignas(32) uint8_t streamed[2][29 * 4 + 4];
    for (const bool wide : {true, false}) {
      useWideVectors(wide);
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 31);
      copyOpaqueRun(pixels.data(), count, opaque.data());
      for (const int shift : {0, 4}) {
        streamOpaqueRun(pixels.data(), count, streamed[0] + shift);
        streamCopyRun(pixels.data(), count, streamed[1] + shift);
        EXPECT_EQ(std::memcmp(streamed[0] + shift, opaque.data(), opaque.size()), 0) << count << " " << wide;
        EXPECT_EQ(std::memcmp(streamed[1] + shift, pixels.data(), pixels.size()), 0) << count << " " << wide;
      }
      copyOpaqueRun(pixels.data(), count, pixels.data());  // in place
      for (size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_EQ(opaque[i], i % 4 == 3 ? 255 : uint8_t(i * 31)) << count << " " << i << " " << wide;
        EXPECT_EQ(pixels[i], opaque[i]) << count << " " << i << " " << wide;
      }
    }
    useWideVectors(true);
  }
}

// The fixed-point YUV run gives the scalar channel formula for every lane,
// at the sample and coefficient extremes too (no lane leaves 32 bits), and
// stays within a level of the float program for the BT.601 matrix.
TEST(RowYuvTest, RunsMatchTheChannelFormulaAndTheFloatProgram) {
  const float bt601[3][4] = {{1.164384f, 0.0f, 1.596027f, -0.874202f},
                             {1.164384f, -0.391762f, -0.812968f, 0.531668f},
                             {1.164384f, 2.017232f, 0.0f, -1.085631f}};
  const float extreme[3][4] = {
      {3.9995f, 3.9995f, 3.9995f, 2.0f}, {-3.9995f, -3.9995f, -3.9995f, -2.0f}, {3.9995f, -3.9995f, 0.0f, -2.0f}};
  const int count = 45;  // two runs of sixteen, one of eight and a rest
  std::vector<int16_t> y(count), u(count), v(count);
  for (int n = 0; n < count; ++n) {
    y[n] = int16_t(n < 3 ? 16320 * (n % 2) : (n * 7919) % 16321);
    u[n] = int16_t(n < 3 ? 16320 : (n * 104729) % 16321);
    v[n] = int16_t(n < 3 ? 16320 * ((n + 1) % 2) : (n * 1299709) % 16321);
  }
  std::vector<uint8_t> luma(count);
  for (int n = 0; n < count; ++n) luma[n] = uint8_t(n < 3 ? 255 * (n % 2) : (n * 37) & 0xFF);
  for (const auto* matrix : {bt601, extreme})
    for (const bool wide : {true, false}) {
      useWideVectors(wide);
      FixedYuvMatrix m;
      ASSERT_TRUE(makeFixedYuvMatrix(matrix, &m));
      std::vector<uint8_t> out(size_t(count) * 4), fromTexels(size_t(count) * 4);
      fixedYuvToBgraRun(m, y.data(), u.data(), v.data(), count, out.data());
      fixedYuvToBgraRun(m, luma.data(), u.data(), v.data(), count, fromTexels.data());
      for (int n = 0; n < count; ++n) {
        for (int row = 0; row < 3; ++row) {
          ASSERT_EQ(out[size_t(n) * 4 + 2 - row], fixedYuvChannel(m, row, y[n], u[n], v[n])) << n << " " << row;
          ASSERT_EQ(fromTexels[size_t(n) * 4 + 2 - row], fixedYuvChannel(m, row, luma[n] * 64, u[n], v[n]))
              << n << " " << row;
        }
        EXPECT_EQ(out[size_t(n) * 4 + 3], 255);
        EXPECT_EQ(fromTexels[size_t(n) * 4 + 3], 255);
      }
    }
  useWideVectors(true);
  // Against the float program on whole levels: within one.
  FixedYuvMatrix m;
  ASSERT_TRUE(makeFixedYuvMatrix(bt601, &m));
  int worst = 0, differing = 0;
  for (int Y = 0; Y < 256; Y += 5)
    for (int U = 0; U < 256; U += 3)
      for (int V = 0; V < 256; V += 7)
        for (int row = 0; row < 3; ++row) {
          const float c = bt601[row][0] * (Y / 255.0f) + bt601[row][1] * (U / 255.0f) + bt601[row][2] * (V / 255.0f) +
                          bt601[row][3];
          const int d = std::abs(int(toUnorm8(c)) - int(fixedYuvChannel(m, row, Y * 64, U * 64, V * 64)));
          worst = std::max(worst, d);
          differing += d != 0;
        }
  EXPECT_LE(worst, 1);
  std::printf("fixed-point BT.601 against floats: %d channels differ by one level\n", differing);

  const float nan = __builtin_nanf("");
  const float bad[][3][4] = {{{4.0f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
                             {{1, 0, 0, 2.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}},
                             {{1, 0, 0, 0}, {0, nan, 0, 0}, {0, 0, 1, 0}},
                             {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, nan}}};
  for (const auto& matrix : bad) EXPECT_FALSE(makeFixedYuvMatrix(matrix, &m));

  // Samples from texels and from sums: 64ths of a level, rounded half up.
  const uint8_t texels[20] = {0, 1, 2, 128, 254, 255, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33};
  int16_t samples[20];
  texelsToYuvSamples(texels, 20, samples);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(samples[i], texels[i] * 64);
  const int32_t sums[10] = {0, 511, 512, 1023, 1024, 255 * 65536, 100 * 65536 + 1535, 7, 3 << 16, 65536};
  sumsToYuvSamples(sums, 1, 10, samples);
  const int16_t expected[10] = {0, 0, 1, 1, 1, 16320, 6401, 0, 192, 64};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(samples[i], expected[i]) << sums[i];
  sumsToYuvSamples(sums, 2, 5, samples);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(samples[i], expected[2 * i]) << i;
}

}  // namespace
