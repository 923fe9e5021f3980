// The GDI back end: layout and rotation, the fixed-point colour filter (both
// forms, and against numpy), conversions of other pixel formats, and
// hardware frames that it refuses.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "media/core/renderer/video/gdi/RkFilterGDIColor.h"
#include "media/core/renderer/video/gdi/RkFilterGDIColorKernel.h"
#include "media/core/renderer/video/gdi/RkWindowsVideoRenderGDI.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkVideoOutputTestUtil.h"
#include "support/testing/RunProcess.h"

using namespace rendertest;
using namespace videotest;

namespace {

class RkVideoRenderGDITest : public VideoWindowFixture {
 protected:
  // A presenter with layer 0 on a GDI device of a new w x h window.
  IRkVideoLayer* start(int w, int h) {
    IRkVideoDevice* device = open(DeviceKind::GDI, w, h);
    presenter_ = std::make_unique<RkWindowsVideoRenderGDI>(device, true);
    return presenter_->CreateLayer(0);
  }
  void TearDown() override {
    presenter_.reset();
    VideoWindowFixture::TearDown();
  }
  std::unique_ptr<RkWindowsVideoRenderGDI> presenter_;
};

TEST_F(RkVideoRenderGDITest, QuarterTurnLaysOutSidewaysAndEqualsTranspose) {
  const std::string raw = lavfiFrame("testsrc2=size=640x480", "bgra");
  // In a square window the turned picture stands 750 wide, centred.
  {
    IRkVideoLayer* layer = start(1000, 1000);
    FrameRef frame(frameFromRaw(RK_PIX_FMT_BGRA, 640, 480, raw));
    frame->rotation = 90;
    layer->UpdateData(frame.get());
    ASSERT_TRUE(presenter_->Paint());
    auto snap = surface();
    for (uint32_t y : {0u, 500u, 999u}) {
      EXPECT_EQ(rgb(snap, 124, y), 0u) << y;
      EXPECT_NE(rgb(snap, 125, y), 0u) << y;
      EXPECT_NE(rgb(snap, 874, y), 0u) << y;
      EXPECT_EQ(rgb(snap, 875, y), 0u) << y;
    }
  }
  TearDown();
  SetUp();
  // At its own size the turned picture is ffmpeg's clockwise transpose, exactly;
  // the layer's own rotation adds to the frame's.
  for (const auto& [frameAngle, layerAngle] : {std::pair{90, 0u}, {0, 90u}, {180, 270u}}) {
    IRkVideoLayer* layer = start(480, 640);
    layer->SetRotation(layerAngle);
    FrameRef frame(frameFromRaw(RK_PIX_FMT_BGRA, 640, 480, raw));
    frame->rotation = frameAngle;
    layer->UpdateData(frame.get());
    ASSERT_TRUE(presenter_->Paint());
    auto snap = surface();
    const std::string expected = convertRaw(raw, "bgra", 640, 480, "bgra", "transpose=1");
    ASSERT_EQ(snap.pixels.size(), expected.size());
    EXPECT_EQ(maxDiff(pixels(snap), reinterpret_cast<const uint8_t*>(expected.data()), 480 * 640), 0)
        << frameAngle << "+" << layerAngle;
    TearDown();
    SetUp();
  }
  // Half a turn and three quarters against ffmpeg too.
  for (const auto& [angle, vf, w, h] : {std::tuple{180, "hflip,vflip", 640, 480}, {270, "transpose=2", 480, 640}}) {
    IRkVideoLayer* layer = start(w, h);
    FrameRef frame(frameFromRaw(RK_PIX_FMT_BGRA, 640, 480, raw));
    frame->rotation = angle;
    layer->UpdateData(frame.get());
    ASSERT_TRUE(presenter_->Paint());
    auto snap = surface();
    const std::string expected = convertRaw(raw, "bgra", 640, 480, "bgra", vf);
    EXPECT_EQ(maxDiff(pixels(snap), reinterpret_cast<const uint8_t*>(expected.data()), size_t(w) * h), 0) << angle;
    TearDown();
    SetUp();
  }
}

// The back buffer is black wherever the frame's picture does not lie, also
// where an earlier, larger picture was drawn: the clear left out under an
// opaque picture must not leave the old picture around it.
TEST_F(RkVideoRenderGDITest, WhatThePictureDoesNotCoverIsBlackAfterALargerPicture) {
  const int w = 400, h = 300, fw = 200, fh = 150;
  const std::string raw = lavfiFrame("testsrc2=size=200x150", "bgra");
  const auto frameAt = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, raw.data() + (size_t(y) * fw + x) * 4, 4);
    return v;
  };
  struct Case {
    const char* name;
    std::array<int32_t, 4> rect;
    bool hidden, blend;
  };
  const Case cases[] = {
      {"inside", {50, 40, 250, 190}, false, false},
      {"past the right and bottom", {300, 250, 500, 400}, false, false},
      {"past the left and top", {-150, -100, 50, 50}, false, false},
      {"hidden", {50, 40, 250, 190}, true, false},
      {"blended", {50, 40, 250, 190}, false, true},
      {"empty", {50, 40, 50, 190}, false, false},
  };
  IRkVideoLayer* layer = start(w, h);
  FrameRef frame(frameFromRaw(RK_PIX_FMT_BGRA, fw, fh, raw));
  for (const Case& c : cases) {
    // First the picture over the whole window.
    layer->Show();
    layer->SetBlend(false);
    layer->SetDisplayRect(nullptr);
    layer->UpdateData(frame.get());
    ASSERT_TRUE(presenter_->Paint()) << c.name;
    ASSERT_NE(surface().at(w - 1, h - 1), 0u) << c.name;
    layer->SetDisplayRect(c.rect.data());
    layer->SetBlend(c.blend);
    if (c.hidden) layer->Hide();
    ASSERT_TRUE(presenter_->Paint()) << c.name;
    const auto snap = surface();
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool inside = !c.hidden && x >= c.rect[0] && x < c.rect[2] && y >= c.rect[1] && y < c.rect[3];
        const uint32_t want = inside ? frameAt(x - c.rect[0], y - c.rect[1]) : 0u;
        wrong += snap.at(x, y) != want;
      }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST_F(RkVideoRenderGDITest, OtherPixelFormatsAreConvertedAndHardwareFramesRefused) {
  RkCoreLogCapture log;
  IRkVideoLayer* layer = start(320, 240);
  // YUV, then NV12 at the same size: each gets a conversion of its own.
  for (const auto& [format, name] : {std::pair{int(RK_PIX_FMT_YUV420P), "yuv420p"}, {int(RK_PIX_FMT_NV12), "nv12"}}) {
    const std::string raw = lavfiFrame("testsrc2=size=320x240", name);
    FrameRef frame(frameFromRaw(format, 320, 240, raw));
    layer->UpdateData(frame.get());
    ASSERT_TRUE(presenter_->Paint());
    auto snap = surface();
    const std::string expected = convertRaw(raw, name, 320, 240, "bgra", {}, "bicubic");
    EXPECT_GT(psnr(pixels(snap), reinterpret_cast<const uint8_t*>(expected.data()), 320 * 240), 40.0) << name;
  }
  // A hardware frame stays pending, is reported at each prepare, draws nothing new.
  const auto before = surface();
  RkFrame* hw = rkFrameAlloc();
  rkFrameReset(hw);
  hw->format = RK_PIX_FMT_DXVA2_VLD;
  hw->width = 320;
  hw->height = 240;
  FrameRef hwRef(hw);
  layer->UpdateData(hw);
  log.take();
  EXPECT_FALSE(layer->Prepare());
  EXPECT_FALSE(layer->Prepare());
  int reports = 0;
  for (const auto& line : log.take()) reports += line.text.find("gdi render not support hw format") != std::string::npos;
  EXPECT_EQ(reports, 2);
  ASSERT_TRUE(presenter_->Paint());
  EXPECT_EQ(surface().pixels, before.pixels);
}

TEST_F(RkVideoRenderGDITest, ColourFilterEqualsTheFixedPointFormulaInNumpy) {
  const int w = 64, h = 48;
  IRkVideoLayer* layer = start(w, h);
  // Set before any frame: preparing without a picture is no error.
  ASSERT_TRUE(layer->AddFilter(kRkVideoFilterColor));
  EXPECT_FALSE(layer->AddFilter(kRkVideoFilterColor));
  EXPECT_FALSE(layer->AddFilter(1));
  EXPECT_FALSE(layer->SetFilterParam(kRkVideoFilterColor, 4, 1));
  EXPECT_TRUE(layer->Prepare());
  const std::string raw = lavfiFrame("testsrc2=size=64x48", "bgra");
  struct Params {
    int brightness, contrast, saturation, shift;
  };
  const Params cases[] = {{0, 0, 0, 0}, {20, 30, -40, 25}, {-50, -20, 80, -60}, {100, 100, 100, 100}};
  for (const auto& p : cases) {
    layer->SetFilterParam(kRkVideoFilterColor, kRkColorFilterBrightness, p.brightness);
    layer->SetFilterParam(kRkVideoFilterColor, kRkColorFilterContrast, p.contrast);
    layer->SetFilterParam(kRkVideoFilterColor, kRkColorFilterSaturation, p.saturation);
    layer->SetFilterParam(kRkVideoFilterColor, kRkColorFilterColorShift, p.shift);
    FrameRef frame(frameFromRaw(RK_PIX_FMT_BGRA, w, h, raw));
    layer->UpdateData(frame.get());
    ASSERT_TRUE(presenter_->Paint());
    auto snap = surface();

    vantel::testing::TempDir tmp;
    const std::string in = tmp.file("in.raw");
    FILE* f = std::fopen(in.c_str(), "wb");
    std::fwrite(raw.data(), 1, raw.size(), f);
    std::fclose(f);
    const std::string script = R"PY(
import sys, math
import numpy as np
b, c, sat, shift = (int(v) for v in sys.argv[1:5])
f32 = np.float32
s = f32(sat + 100) / f32(100)
t = f32(shift) / f32(100)
lr = f32(0.3086) * (f32(1) - s); lg = f32(0.6094) * (f32(1) - s); lb = f32(0.082) * (f32(1) - s)
pi = 3.1415927
x = f32(math.sin(-float(t) * 1.5 * pi) * -90.0 / 255.0)
z = f32(math.sin(float(t) * 0.5 * pi) * 110.0 / 255.0)
m = [lr + s, lr, lr, f32(0), lg, lg + s, lg, f32(0), lb, lb, lb + s, f32(0),
     x, f32(-0.4) * x - f32(0.2) * z, z, f32(1)]
k = np.array([int(f32(v) * f32(128)) for v in m], dtype=np.int64)
bright = int(f32(b * 128) * f32(1.28))
contrast = int(f32(c + 100) * f32(1.28))
px = np.frombuffer(open(sys.argv[5], 'rb').read(), dtype=np.uint8).reshape(-1, 4).astype(np.int64)
out = np.zeros_like(px)
for ch in range(3):
    S = px[:, 0] * k[ch] + px[:, 1] * k[4 + ch] + px[:, 2] * k[8 + ch] + bright + 255 * k[12 + ch]
    d = (S >> 7) - 127
    out[:, ch] = np.clip(((d * contrast) >> 7) + 127, 0, 255)
sys.stdout.buffer.write(out.astype(np.uint8).tobytes())
)PY";
    auto r = vantel::testing::runProcess({"/usr/bin/python3", "-c", script, std::to_string(p.brightness),
                                          std::to_string(p.contrast), std::to_string(p.saturation),
                                          std::to_string(p.shift), in});
    ASSERT_EQ(r.status, 0) << r.describe();
    const std::string& expected = r.out;
    ASSERT_EQ(expected.size(), snap.pixels.size());
    EXPECT_EQ(maxDiff(pixels(snap), reinterpret_cast<const uint8_t*>(expected.data()), size_t(w) * h), 0)
        << p.brightness << " " << p.contrast << " " << p.saturation << " " << p.shift;
  }
}

// The vector form equals the scalar form on whole rows of every length,
// including the one to three pixels left after the last group of four, and
// for coefficients large enough to wrap.
TEST(RkFilterGDIColorKernelTest, VectorFormEqualsScalarFormOverWholeRows) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<RkGdiColorCoefficients> sets = {
      RkFilterGDIColor::coefficients(0, 0, 0, 0), RkFilterGDIColor::coefficients(20, 30, -40, 25),
      RkFilterGDIColor::coefficients(-100, -100, -100, -100), RkFilterGDIColor::coefficients(5000, 4000, 3000, 77)};
  RkGdiColorCoefficients wild{};
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  for (int i = 0; i < 16; ++i) wild.c[i] = any(rng);
  wild.brightness = any(rng);
  wild.contrast = any(rng);
  sets.push_back(wild);
  for (const auto& k : sets) {
    for (int width : {1, 2, 3, 4, 5, 7, 8, 13, 64, 1921}) {
      std::vector<uint8_t> in(size_t(width) * 4), a(in.size(), 0xAA), b(in.size(), 0x55);
      for (auto& v : in) v = static_cast<uint8_t>(byte(rng));
      rkGdiColorRowScalar(in.data(), a.data(), width, k);
      rkGdiColorRowSSE2(in.data(), b.data(), width, k);
      ASSERT_EQ(a, b) << "width " << width;
    }
  }
}

}  // namespace
