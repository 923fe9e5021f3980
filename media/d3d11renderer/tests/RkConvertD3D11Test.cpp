// Frames of every kind turned into textures by the converters, read back
// through staging and compared with ffmpeg's own conversion of the same
// pixels (and, for P010, with numpy applying the BT.2020 matrix).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "media/core/testing/RkRendererTestUtil.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/d3d11renderer/RkConvertD3D11FFmpeg.h"
#include "media/d3d11renderer/RkConvertD3D11HW.h"
#include "media/d3d11renderer/RkConvertD3D11RGB32.h"
#include "media/d3d11renderer/RkConvertD3D11YUV.h"
#include "media/d3d11renderer/testing/RkD3D11TestFrames.h"
#include "media/d3d11renderer/testing/RkD3D11TestWindow.h"
#include "platform/d3d11/StandIn.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

using namespace platform::d3d11;
using rendertest::convertRaw;
using rendertest::flatFrames;
using rendertest::lavfiFrame;
using rendertest::maxDiff;
using rendertest::psnr;

namespace {

// Flags for ffmpeg's scaler: chroma is interpolated to full resolution and rounding is exact,
// which makes a steadier reference for detailed pictures than the quick default path.
constexpr const char* kAccurate = "bicubic+full_chroma_int+accurate_rnd";

// The comparison helpers take unsigned bytes, while the ffmpeg helpers return strings.
const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The converter's picture of `frame`, read back as BGRA (or R10G10B10A2 words).
std::vector<uint8_t> converted(RkD3D11TestWindow& w, IRkConvertD3D11& converter, RkTestFrame& frame,
                               DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM) {
  // The target has the frame's own size, so each picture pixel lands on one target pixel and no
  // scaling enters the comparison.
  auto target = w.target(frame.frame.width, frame.frame.height, format);
  EXPECT_TRUE(target);
  // An empty result stands for a missing target; callers therefore check the size before they
  // compare pixels.
  if (!target) return {};
  EXPECT_TRUE(converter.Convert(frame.get(), target.get()));
  return w.readBack(target->texture());
}

// The expectation on Setup is not fatal, so the converter is handed back even when it fails.
std::unique_ptr<RkConvertD3D11YUV> yuvConverter(RkD3D11TestWindow& w) {
  auto c = std::make_unique<RkConvertD3D11YUV>(w.device());
  EXPECT_TRUE(c->Setup());
  return c;
}

// Flat colours equal ffmpeg's limited-range conversion with the frame's
// matrix: BT.601 unless the frame says BT.709. One converter sees both, in
// turn, as after an adaptive switch from an SD to an HD rendition.
TEST(RkConvertD3D11YUVTest, FlatColoursFollowTheFramesMatrixWithinTwoLevels) {
  const std::vector<std::string> colours = {"red", "green", "blue", "white", "black", "0x4080C0", "0xC0A020"};
  for (const auto& [w, h] : {std::pair{32, 16}, {33, 17}}) {
    RkD3D11TestWindow window(64, 64);
    ASSERT_TRUE(window.device());
    auto converter = yuvConverter(window);
    // Bytes of one yuv420p frame, with the chroma sizes rounded up. At 33 x 17 that is 561 luma
    // bytes plus two planes of 17 x 9 = 153, so 867 in all.
    const size_t frameBytes = size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2);
    const std::string yuv = flatFrames(colours, w, h, "yuv420p");
    ASSERT_EQ(yuv.size(), frameBytes * colours.size());
    // Value 1 selects BT.709 and sits between two values that select BT.601, so the converter has
    // to switch matrix and then switch back.
    for (const auto& [colorSpace, matrix] : {std::pair{2, "bt601"}, {1, "bt709"}, {5, "bt601"}}) {
      const std::string expected =
          convertRaw(yuv, "yuv420p", w, h, "bgra", std::string("scale=in_color_matrix=") + matrix + ":in_range=tv");
      for (size_t i = 0; i < colours.size(); ++i) {
        // The flat frames lie one after another in `yuv`, so colour i starts at i * frameBytes.
        RkTestFrame frame = rkTestFrameFromRaw(RK_PIX_FMT_YUV420P, w, h, yuv.substr(i * frameBytes, frameBytes));
        frame.frame.colorSpace = colorSpace;
        const auto shown = converted(window, *converter, frame);
        ASSERT_EQ(shown.size(), size_t(w) * h * 4);
        // The reference has the same order at four bytes a pixel: at 32 x 16 a frame takes 2048
        // bytes, so colour 3 starts at byte 6144.
        EXPECT_LE(maxDiff(shown.data(), bytesOf(expected) + i * w * h * 4, size_t(w) * h), 2)
            << colours[i] << " " << matrix << " " << w << "x" << h;
      }
    }
  }
}

// ffmpeg's accurate conversion of a test picture, at an even and an odd size,
// before and after a change of colour space on the same converter.
TEST(RkConvertD3D11YUVTest, TestPictureIsCloseToFfmpegAndFollowsAColourSpaceChange) {
  for (const auto& [w, h] : {std::pair{320, 240}, {161, 91}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    RkD3D11TestWindow window(64, 64);
    auto converter = yuvConverter(window);
    // The source is always generated at 320 x 240 and then scaled, which is how the odd 161 x 91
    // picture comes about.
    const std::string yuv =
        lavfiFrame("testsrc2=size=320x240", "yuv420p", "scale=" + std::to_string(w) + ":" + std::to_string(h));
    // Both rounds use the same YUV bytes, so only the frame's colour space can account for the
    // change in the expected picture.
    for (const auto& [colorSpace, matrix] : {std::pair{6, "bt601"}, {1, "bt709"}}) {
      const std::string expected = convertRaw(
          yuv, "yuv420p", w, h, "bgra", std::string("scale=in_color_matrix=") + matrix + ":in_range=tv", kAccurate);
      RkTestFrame frame = rkTestFrameFromRaw(RK_PIX_FMT_YUV420P, w, h, yuv);
      frame.frame.colorSpace = colorSpace;
      const auto shown = converted(window, *converter, frame);
      ASSERT_EQ(shown.size(), expected.size());
      const double db = psnr(shown.data(), bytesOf(expected), size_t(w) * h);
      // PSNR averages the error over the whole picture, so some pixels at sharp colour edges may
      // differ by more. With a peak of 255, 35 dB is a root-mean-square error of about 4.5 levels.
      EXPECT_GT(db, 35.0) << size << " " << matrix;
      std::printf("YUV converter %s %s: %.2f dB\n", size.c_str(), matrix, db);
      // Puts the figure into the test report as well as on the console.
      RecordProperty("psnr_" + size + "_" + matrix, std::to_string(db));
    }
  }
}

// An odd-sized frame's chroma planes keep their last column and row: a colour
// there shows along the picture's right and bottom edges (1921 x 1081 needs
// 961 x 541 chroma planes).
TEST(RkConvertD3D11YUVTest, OddSizesKeepTheLastChromaColumnAndRow) {
  const uint8_t kY = 120, kU = 70, kV = 190;  // a red-orange on a grey picture
  for (const auto& [w, h] : {std::pair{5, 3}, {1921, 1081}}) {
    // Rounded up, so 5 x 3 gets 3 x 2 chroma planes. Plain halving would give 2 x 1 and lose just
    // the column and row that are coloured below.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::string raw(size_t(w) * h, char(kY));
    // 128 is neutral chroma, so everything away from the edge stays grey.
    std::string u(size_t(cw) * ch, char(128)), v(size_t(cw) * ch, char(128));
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x)
        if (x == cw - 1 || y == ch - 1) {
          u[size_t(y) * cw + x] = char(kU);
          v[size_t(y) * cw + x] = char(kV);
        }
    raw += u + v;
    // What ffmpeg makes of the edge colour on its own.
    std::string flat(1, char(kY));
    // A 1 x 1 frame in yuv420p is three bytes, one each of Y, U and V, as its chroma planes round
    // up to one sample.
    flat += std::string(1, char(kU)) + std::string(1, char(kV));
    const std::string edge = convertRaw(flat, "yuv420p", 1, 1, "bgra", "scale=in_color_matrix=bt601:in_range=tv");
    ASSERT_EQ(edge.size(), 4u);
    RkD3D11TestWindow window(64, 64);
    auto converter = yuvConverter(window);
    RkTestFrame frame = rkTestFrameFromRaw(RK_PIX_FMT_YUV420P, w, h, raw);
    const auto shown = converted(window, *converter, frame);
    ASSERT_EQ(shown.size(), size_t(w) * h * 4);
    // ASSERT_NEAR inside a lambda returns from the lambda only, so the loops below carry on with
    // the next pixel after a mismatch. Alpha is not compared.
    auto expectEdge = [&](int x, int y) {
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(shown[(size_t(y) * w + x) * 4 + c], uint8_t(edge[c]), 2)
            << w << "x" << h << " at " << x << "," << y;
    };
    // An odd width leaves the last luma column alone on its chroma column: with w = 5, columns 0
    // and 1 share chroma 0, 2 and 3 share chroma 1, and 4 has chroma 2 to itself.
    for (int y = 0; y < h; ++y) expectEdge(w - 1, y);
    for (int x = 0; x < w; ++x) expectEdge(x, h - 1);
  }
}

// BGRA frames arrive unchanged, alpha included, whether the staging rows are
// as long as the frame's lines or not.
TEST(RkConvertD3D11RGB32Test, BgraFramesArriveByteForByte) {
  struct Case {
    int width;
    int extraBytes;
    UINT pitchAlignment;
  };
  // With rows rounded up to the alignment, the first case has lines and rows of 64 bytes, while 17
  // pixels make lines of 68 bytes against rows of 128. In the third case the frame's lines are the
  // longer ones, 80 bytes against 64, so copying by either length alone would shift the picture.
  const Case cases[] = {{16, 0, 64}, {17, 0, 64}, {16, 16, 64}, {5, 0, 4}, {33, 12, 1}};
  for (const Case& c : cases) {
    MachineConfig machine;
    machine.adapters[0].pitchAlignment = c.pitchAlignment;
    // Set before the window is made, so that its device belongs to this machine.
    setMachine(machine);
    RkD3D11TestWindow window(64, 64);
    const int h = 7;
    std::string raw(size_t(c.width) * h * 4, '\0');
    // Neighbouring bytes differ, and so do neighbouring pixels (byte 0 is 0, byte 4 is 148 + 11 =
    // 159), so swapped channels or a shifted row cannot go unnoticed.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = char((i * 37 + i / 4 * 11) & 0xFF);  // alpha varies too
    RkTestFrame frame = rkTestFrameFromRaw(RK_PIX_FMT_BGRA, c.width, h, raw, c.extraBytes);
    RkConvertD3D11RGB32 converter(window.device());
    EXPECT_EQ(converter.GetFormat(), RK_PIX_FMT_BGRA);
    const auto shown = converted(window, converter, frame);
    EXPECT_EQ(std::string(shown.begin(), shown.end()), raw)
        << c.width << " wide, lines of " << frame.frame.linesize[0] << ", pitch alignment " << c.pitchAlignment;
  }
}

// Other software formats go through libswscale: NV12 (format 23) and 10-bit
// 4:2:0, also after a change of size on the same converter.
TEST(RkConvertD3D11FFmpegTest, Nv12AndTenBitFramesMatchFfmpeg) {
  struct Case {
    int format;
    const char* ffmpegName;
  };
  const Case cases[] = {
      {RK_PIX_FMT_NV12, "nv12"}, {RK_PIX_FMT_YUV420P10LE, "yuv420p10le"}, {RK_PIX_FMT_P010LE, "p010le"}};
  // 23 is also FFmpeg's number for AV_PIX_FMT_NV12; a renumbered enum stops the test here, before
  // any picture is compared.
  ASSERT_EQ(RK_PIX_FMT_NV12, 23);
  RkD3D11TestWindow window(64, 64);
  for (const Case& c : cases) {
    // Made outside the size loop, so the second size reaches a converter already set up for the
    // first.
    RkConvertD3D11FFmpeg converter(window.device(), c.format);
    EXPECT_EQ(converter.GetFormat(), c.format);
    for (const auto& [w, h] : {std::pair{320, 240}, {160, 90}}) {
      const std::string size = std::to_string(w) + "x" + std::to_string(h);
      const std::string raw = lavfiFrame("testsrc2=size=" + size, c.ffmpegName);
      const std::string expected = convertRaw(raw, c.ffmpegName, w, h, "bgra");
      RkTestFrame frame = rkTestFrameFromRaw(c.format, w, h, raw);
      const auto shown = converted(window, converter, frame);
      ASSERT_EQ(shown.size(), expected.size());
      const double db = psnr(shown.data(), bytesOf(expected), size_t(w) * h);
      // Stricter than the shader tests, as libswscale does the work on both sides: 40 dB is a
      // root-mean-square error of about 2.55 levels.
      EXPECT_GT(db, 40.0) << c.ffmpegName << " " << size;
      std::printf("libswscale %s %s: %.2f dB\n", c.ffmpegName, size.c_str(), db);
      RecordProperty(std::string("psnr_") + c.ffmpegName + "_" + size, std::to_string(db));
    }
  }
}

// Hardware frames made by hand: the picture in slice 2 of a three-slice NV12
// array, at colour spaces 0 and 1, against ffmpeg's BT.601 and BT.709.
TEST(RkConvertD3D11HWTest, Nv12SlicesMatchFfmpegAtEachColourSpace) {
  const int w = 320, h = 240;
  RkD3D11TestWindow window(64, 64);
  const std::string nv12 = lavfiFrame("testsrc2=size=320x240", "nv12");
  // The picture goes into the last slice, so a converter that ignored the frame's slice index
  // would read another one and miss the reference.
  ID3D11Texture2D* array = window.yuvArray(DXGI_FORMAT_NV12, w, h, 3, 2, nv12);
  ASSERT_NE(array, nullptr);
  RkConvertD3D11HW converter(window.device());
  EXPECT_EQ(converter.GetFormat(), RK_PIX_FMT_D3D11);
  // Returning to 0 after 1 shows that the matrix follows each frame and does not stay at the last
  // one set.
  for (const auto& [colorSpace, matrix] : {std::pair{0, "bt601"}, {1, "bt709"}, {0, "bt601"}}) {
    const std::string expected = convertRaw(nv12, "nv12", w, h, "bgra",
                                            std::string("scale=in_color_matrix=") + matrix + ":in_range=tv", kAccurate);
    RkTestFrame frame = rkTestHardwareFrame(array, 2, w, h, colorSpace);
    const auto shown = converted(window, converter, frame);
    ASSERT_EQ(shown.size(), expected.size());
    const double db = psnr(shown.data(), bytesOf(expected), size_t(w) * h);
    EXPECT_GT(db, 35.0) << "colour space " << colorSpace;
    std::printf("hardware NV12 at colour space %d (%s): %.2f dB\n", colorSpace, matrix, db);
    RecordProperty(std::string("psnr_hw_nv12_") + matrix, std::to_string(db));
  }
}

// A P010 picture converts into R10G10B10A2 through the BT.2020 matrix,
// staying in its PQ encoding: each channel within 1 of 1023 of numpy's.
TEST(RkConvertD3D11HWTest, P010IntoTenBitFollowsTheBt2020Matrix) {
  const int w = 320, h = 240;
  RkD3D11TestWindow window(64, 64);
  const std::string p010 = lavfiFrame("testsrc2=size=320x240", "p010le");
  // P010 stores 1.5 samples a pixel at two bytes each, hence three bytes a pixel: 230400 for this
  // picture.
  ASSERT_EQ(p010.size(), size_t(w) * h * 3);
  ID3D11Texture2D* array = window.yuvArray(DXGI_FORMAT_P010, w, h, 3, 2, p010);
  ASSERT_NE(array, nullptr);
  RkConvertD3D11HW converter(window.device());
  // Colour space 1 means BT.709 for the NV12 frames above, yet the reference here is BT.2020: for
  // P010 into a 10-bit target that value does not choose the matrix.
  RkTestFrame frame = rkTestHardwareFrame(array, 2, w, h, 1);
  const auto shown = converted(window, converter, frame, DXGI_FORMAT_R10G10B10A2_UNORM);
  ASSERT_EQ(shown.size(), size_t(w) * h * 4);

  vantel::testing::TempDir dir;
  const std::string in = dir.file("in.p010"), out = dir.file("out.rgb10");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the script reads it.
  std::ofstream(in, std::ios::binary).write(p010.data(), std::streamsize(p010.size()));
  // The directory of the reference script comes from the environment; without the variable the
  // test fails and is not skipped.
  const char* testing = std::getenv("VANTEL_RKDX11_TESTING_DIR");
  ASSERT_NE(testing, nullptr);
  const auto run = vantel::testing::runProcess({"/usr/bin/python3", std::string(testing) + "/d3d11_reference.py",
                                                "p010-bt2020", in, out, std::to_string(w), std::to_string(h)});
  ASSERT_EQ(run.status, 0) << run.describe();
  const std::string reference = vantel::testing::readFileBytes(out);
  ASSERT_EQ(reference.size(), shown.size());
  int worst = 0;
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    uint32_t a, b;
    // Copied out byte by byte because the buffers hold bytes and promise no alignment for 32-bit
    // words.
    std::memcpy(&a, &shown[i * 4], 4);
    std::memcpy(&b, reference.data() + i * 4, 4);
    // The three colours take ten bits each from the low end, so c = 1 reads bits 10 to 19. The two
    // alpha bits at the top are left out.
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(int(a >> (10 * c) & 0x3FF) - int(b >> (10 * c) & 0x3FF)));
  }
  EXPECT_LE(worst, 1);
  std::printf("hardware P010 into R10G10B10A2: largest difference %d of 1023\n", worst);
}

// Frames a converter cannot take are refused, without touching their planes.
TEST(RkConvertD3D11Test, UnusableFramesAreRefused) {
  RkD3D11TestWindow window(64, 64);
  auto yuv = yuvConverter(window);
  RkConvertD3D11RGB32 rgb(window.device());
  RkConvertD3D11FFmpeg nv12(window.device(), RK_PIX_FMT_NV12);
  // A format number past the end of the enum can still be constructed with; the refusal is
  // expected from Convert.
  RkConvertD3D11FFmpeg unknown(window.device(), RK_PIX_FMT_NB + 5);
  RkConvertD3D11HW hw(window.device());
  auto target = window.target(16, 16);
  // 384 bytes, the size of a 16 x 16 frame in both YUV420P and NV12, so one buffer serves the
  // software frames and the texture array.
  const std::string yuvBytes(16 * 16 * 3 / 2, '\x80');
  RkTestFrame missingPlane = rkTestFrameFromRaw(RK_PIX_FMT_YUV420P, 16, 16, yuvBytes);
  missingPlane.frame.data[2] = nullptr;
  RkTestFrame nv12MissingChroma = rkTestFrameFromRaw(RK_PIX_FMT_NV12, 16, 16, yuvBytes);
  nv12MissingChroma.frame.data[1] = nullptr;
  RkTestFrame shortLines = rkTestFrameFromRaw(RK_PIX_FMT_BGRA, 16, 16, std::string(16 * 16 * 4, '\0'));
  // Sixteen BGRA pixels need 64 bytes a line, so 32 covers only half of one.
  shortLines.frame.linesize[0] = 32;
  RkTestFrame noSize = rkTestFrameFromRaw(RK_PIX_FMT_BGRA, 16, 16, std::string(16 * 16 * 4, '\0'));
  noSize.frame.width = 0;
  ID3D11Texture2D* array = window.yuvArray(DXGI_FORMAT_NV12, 16, 16, 2, 0, yuvBytes);
  // The array has two slices, so index 2 is one past the last.
  RkTestFrame badSlice = rkTestHardwareFrame(array, 2, 16, 16, 0);
  RkTestFrame noTexture = rkTestHardwareFrame(nullptr, 0, 16, 16, 0);
  // Slice 1 exists and the size fits, so this frame is refused for the 10-bit target alone.
  RkTestFrame wrongLayout = rkTestHardwareFrame(array, 1, 16, 16, 0);
  auto tenBitTarget = window.target(16, 16, DXGI_FORMAT_R10G10B10A2_UNORM);
  EXPECT_FALSE(yuv->Convert(nullptr, target.get()));
  EXPECT_FALSE(yuv->Convert(missingPlane.get(), target.get()));
  EXPECT_FALSE(yuv->Convert(shortLines.get(), target.get())) << "another format";
  EXPECT_FALSE(rgb.Convert(shortLines.get(), target.get()));
  EXPECT_FALSE(rgb.Convert(noSize.get(), target.get()));
  EXPECT_FALSE(nv12.Convert(nv12MissingChroma.get(), target.get()));
  nv12MissingChroma.frame.format = RK_PIX_FMT_NB + 5;
  EXPECT_FALSE(unknown.Convert(nv12MissingChroma.get(), target.get())) << "no FFmpeg counterpart";
  EXPECT_FALSE(hw.Convert(badSlice.get(), target.get()));
  EXPECT_FALSE(hw.Convert(noTexture.get(), target.get()));
  EXPECT_FALSE(hw.Convert(wrongLayout.get(), tenBitTarget.get())) << "NV12 surface into a 10-bit target";
  // The same frame is accepted with an 8-bit target, which proves that the refusal just above came
  // from the pairing and not from the frame.
  EXPECT_TRUE(hw.Convert(wrongLayout.get(), target.get()));
}

}  // namespace
