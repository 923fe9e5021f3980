/*
 * Checks the layout arithmetic on its own, then the D3D9 video layer through pixels read back
 * after painting. The tests that draw open a window of a chosen size, hand the layer a small frame
 * with UpdateData, paint through the fixture and compare the snapshot with values worked out by
 * hand or with ffmpeg's output. The window, device and chain belong to the fixture, so a layer is
 * built after open and must be gone before the device is.
 */
#include "media/core/renderer/video/d3d9/RkVideoLayerD3D9.h"

#include <gtest/gtest.h>

#include "media/core/renderer/video/backend/RkDisplayLayout.h"
#include "media/core/testing/RkRendererTestUtil.h"
#include "media/core/utils/RkCoreLog.h"

using namespace rendertest;

namespace {

// The window is cw x ch and the picture sw x sh. The mode is a plain int so that values such as 9
// and -1 can be passed too.
struct LayoutCase {
  int mode;
  int64_t cw, ch, sw, sh;
  RkDisplayRect expected;
};

TEST(RkDisplayLayoutTest, ScaleModesLayOutAsTheTableSays) {
  // Sizes are cut to whole pixels and the offset is half the space left over, rounded down. In the
  // first row 1000 x 1080 / 1920 gives 562 and (1000 - 562) >> 1 gives 219; in the second 1000 x
  // 1920 / 1080 gives 1777 and (1000 - 1777) >> 1 gives -389. Modes 3, 9 and -1 expect the same
  // result as mode 0.
  const LayoutCase cases[] = {
      {0, 1000, 1000, 1920, 1080, {0, 219, 1000, 562}},
      {1, 1000, 1000, 1920, 1080, {-389, 0, 1777, 1000}},
      {2, 1000, 1000, 1920, 1080, {0, 0, 1000, 1000}},
      {3, 1000, 1000, 1920, 1080, {0, 219, 1000, 562}},
      {9, 1000, 1000, 1920, 1080, {0, 219, 1000, 562}},
      {-1, 1000, 1000, 1920, 1080, {0, 219, 1000, 562}},
      {4, 1000, 1000, 1920, 1080, {-460, -40, 1920, 1080}},
      {4, 1000, 1000, 320, 180, {340, 410, 320, 180}},
      {5, 1000, 1000, 1920, 1080, {0, 125, 1000, 750}},
      {5, 1000, 500, 1920, 1080, {167, 0, 666, 500}},
      {6, 1000, 1000, 1920, 1080, {0, 219, 1000, 562}},
      {6, 500, 100, 1920, 1080, {161, 0, 177, 100}},
      {0, 1000, 1000, 1080, 1920, {219, 0, 562, 1000}},  // tall picture: fit by height
      {1, 1000, 1000, 1080, 1920, {0, -389, 1000, 1777}},
      {0, 1000, 1000, 960, 1080, {56, 0, 888, 1000}},
      {0, 1001, 1000, 1000, 1000, {0, 0, 1000, 1000}},  // (1001 - 1000) >> 1
      {1, 999, 1000, 1000, 1000, {-1, 0, 1000, 1000}},  // (999 - 1000) >> 1 rounds down
      {0, 1000, 1000, 0, 1080, {0, 0, 0, 0}},  // no area: nothing to draw
      {1, 1000, 1000, 1920, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const RkDisplayRect r = rkComputeDisplayRect(nullptr, c.mode, c.cw, c.ch, c.sw, c.sh);
    EXPECT_EQ(r.x, c.expected.x) << "mode " << c.mode << " " << c.sw << "x" << c.sh << " in " << c.cw << "x" << c.ch;
    EXPECT_EQ(r.y, c.expected.y) << "mode " << c.mode << " " << c.sw << "x" << c.sh;
    EXPECT_EQ(r.width, c.expected.width) << "mode " << c.mode << " " << c.sw << "x" << c.sh;
    EXPECT_EQ(r.height, c.expected.height) << "mode " << c.mode << " " << c.sw << "x" << c.sh;
  }
  // A display rectangle wins over the window and the mode.
  const int32_t rect[4] = {-10, 20, 90, 70};
  // The rectangle holds left, top, right and bottom, so the width is 90 - (-10) = 100 and the
  // height 70 - 20 = 50.
  const RkDisplayRect r = rkComputeDisplayRect(rect, 1, 1000, 1000, 1920, 1080);
  EXPECT_EQ(r.x, -10);
  EXPECT_EQ(r.y, 20);
  EXPECT_EQ(r.width, 100);
  EXPECT_EQ(r.height, 50);
}

class RkVideoLayerD3D9Test : public D3D9Fixture {
 protected:
  // A flat BGRA frame.
  static RkFrame* flatFrame(int w, int h, uint32_t bgra) {
    // The caller owns the returned frame. Rows are found through linesize, which may be larger
    // than 4 x w, and the value's lowest byte lands first: 0xFFC08040 is stored as B 0x40, G 0x80,
    // R 0xC0, A 0xFF.
    RkFrame* f = rkFrameAllocVideo(RK_PIX_FMT_BGRA, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) std::memcpy(f->data[0] + y * f->linesize[0] + x * 4, &bgra, 4);
    return f;
  }
  static uint32_t opaque(uint32_t bgra) { return bgra | 0xFF000000u; }
};

TEST_F(RkVideoLayerD3D9Test, AspectFitLeavesBlackBarsAroundTheRowsItFills) {
  open(1000, 1000);
  RkVideoLayerD3D9 layer(device_);
  FrameRef frame(flatFrame(320, 180, 0xFFC08040u));
  ASSERT_TRUE(layer.UpdateData(frame.get()));
  const auto snap = paint({&layer});
  EXPECT_EQ(presentResult_, 0);
  EXPECT_TRUE(layer.HasContent());
  for (uint32_t y = 0; y < 1000; ++y) {
    // 1000 x 180 / 320 gives 562 rows from row 219 on, so the last filled row is 219 + 562 - 1 =
    // 780.
    const bool inside = y >= 219 && y <= 780;
    for (uint32_t x : {0u, 1u, 500u, 998u, 999u})
      ASSERT_EQ(snap.at(x, y), inside ? opaque(0xC08040u) : 0xFF000000u) << x << "," << y;
  }
}

TEST_F(RkVideoLayerD3D9Test, AspectFillCropsAndSampleAspectWidens) {
  open(1000, 540);
  RkVideoLayerD3D9 layer(device_);
  // 720 x 540 at a sample aspect of 4:3 shows 960 wide: centred at x 20.
  FrameRef frame(flatFrame(720, 540, 0x00FFFFFFu));
  frame->aspectNum = 4;
  frame->aspectDen = 3;
  layer.SetScaleMode(RK_SCALE_MODE_CENTER);
  ASSERT_TRUE(layer.UpdateData(frame.get()));
  auto snap = paint({&layer});
  for (uint32_t y : {0u, 270u, 539u}) {
    EXPECT_EQ(snap.at(19, y), 0xFF000000u);
    EXPECT_EQ(snap.at(20, y), 0xFFFFFFFFu);
    EXPECT_EQ(snap.at(979, y), 0xFFFFFFFFu);
    EXPECT_EQ(snap.at(980, y), 0xFF000000u);
  }
  // Aspect fill of a wide picture in a square window covers it all (x starts at -389).
  platform::window::resizeWindow(window_, 1000, 1000);
  // The pixels checked below reach row 999, which a chain made for the 540-row window cannot hold,
  // so the old one is given up before the next paint.
  chain_->Release();
  chain_ = nullptr;
  FrameRef wide(flatFrame(192, 108, 0x00FFFFFFu));
  layer.SetScaleMode(RK_SCALE_MODE_ASPECT_FILL);
  ASSERT_TRUE(layer.UpdateData(wide.get()));
  snap = paint({&layer});
  for (uint32_t p : {0u, 999u}) {
    EXPECT_EQ(snap.at(p, p), 0xFFFFFFFFu);
    EXPECT_EQ(snap.at(p, 999 - p), 0xFFFFFFFFu);
  }
  // A display rectangle replaces the layout.
  const int32_t rect[4] = {10, 20, 30, 25};
  // Right and bottom are exclusive: the picture covers columns 10 to 29 and rows 20 to 24, and the
  // checks probe both sides of these edges.
  layer.SetDisplayRect(rect);
  snap = paint({&layer});
  EXPECT_EQ(snap.at(9, 22), 0xFF000000u);
  EXPECT_EQ(snap.at(10, 20), 0xFFFFFFFFu);
  EXPECT_EQ(snap.at(29, 24), 0xFFFFFFFFu);
  EXPECT_EQ(snap.at(30, 24), 0xFF000000u);
  EXPECT_EQ(snap.at(29, 25), 0xFF000000u);
}

// At one-to-one size the rotations equal ffmpeg's transposes and flips.
TEST_F(RkVideoLayerD3D9Test, RotationsMatchFfmpegAndAddUp) {
  const int w = 64, h = 48;
  const std::string src = lavfiFrame("testsrc2=size=64x48", "bgra");
  ASSERT_EQ(src.size(), size_t(w * h * 4));
  struct Case {
    int frameRotation;
    uint32_t layerRotation;
    const char* vf;  // null: unrotated
  };
  // The frame's and the layer's rotation add up modulo 360: 0 + 450 ends as a quarter turn like
  // 90, while 90 + 270 and 180 + 180 cancel out.
  const Case cases[] = {
      {0, 90, "transpose=1"}, {0, 180, "hflip,vflip"}, {0, 270, "transpose=2"}, {90, 0, "transpose=1"},
      {90, 270, nullptr},     {0, 450, "transpose=1"}, {180, 180, nullptr},     {270, 0, "transpose=2"},
  };
  for (const auto& c : cases) {
    const std::string expected = c.vf ? convertRaw(src, "bgra", w, h, "bgra", c.vf) : src;
    const bool sideways = c.vf && std::string(c.vf).find("transpose") != std::string::npos;
    // A quarter turn swaps the sides, so a 48 x 64 window keeps the picture at one to one and
    // every pixel comparable.
    open(sideways ? h : w, sideways ? w : h);
    {
      RkVideoLayerD3D9 layer(device_);
      FrameRef frame(frameFromRaw(RK_PIX_FMT_BGRA, w, h, src));
      frame->rotation = c.frameRotation;
      layer.SetScaleMode(RK_SCALE_MODE_CENTER);
      layer.SetRotation(c.layerRotation);
      ASSERT_TRUE(layer.UpdateData(frame.get()));
      const auto snap = paint({&layer});
      ASSERT_EQ(snap.pixels.size(), expected.size());
      EXPECT_LE(maxDiff(snap.pixels.data(), reinterpret_cast<const uint8_t*>(expected.data()), size_t(w * h)), 1)
          << "frame " << c.frameRotation << " + layer " << c.layerRotation;
    }
    // Each case needs a window of its own size, so the fixture is taken down and built again by
    // hand, after the inner scope has destroyed the layer. The last round ends with SetUp too,
    // because gtest runs its own TearDown after the test.
    TearDown();
    chain_ = nullptr;
    device_ = nullptr;
    window_ = 0;
    SetUp();
  }
}

TEST_F(RkVideoLayerD3D9Test, OnlyTheNewestFrameBeforePrepareIsConverted) {
  open(8, 8);
  RkVideoLayerD3D9 layer(device_);
  EXPECT_FALSE(layer.UpdateData(nullptr));
  EXPECT_FALSE(layer.Prepare());  // nothing pending, no picture yet
  // The first frame could not be converted (no pixels); replaced, it never is.
  FrameRef broken(rkFrameAllocVideo(RK_PIX_FMT_BGRA, 8, 8));
  uint8_t* pixels = broken->data[0];
  broken->data[0] = nullptr;
  FrameRef good(flatFrame(8, 8, 0x00336699u));
  ASSERT_TRUE(layer.UpdateData(broken.get()));
  ASSERT_TRUE(layer.UpdateData(good.get()));
  const auto snap = paint({&layer});
  EXPECT_EQ(snap.at(4, 4), opaque(0x336699u));
  broken->data[0] = pixels;
  // A layer keeps its own reference until it converts.
  RkFrame* held = flatFrame(8, 8, 0x00FF0000u);
  ASSERT_TRUE(layer.UpdateData(held));
  rkFrameFree(&held);
  EXPECT_EQ(paint({&layer}).at(0, 0), opaque(0xFF0000u));
  // A conversion failure drops the picture; Paint then has nothing.
  ASSERT_TRUE(layer.UpdateData(broken.get()));
  // The pixels vanish only after UpdateData has accepted the frame, so the failure has to come
  // from the conversion in Prepare.
  broken->data[0] = nullptr;
  EXPECT_FALSE(layer.Prepare());
  EXPECT_FALSE(layer.Paint());
  broken->data[0] = pixels;
  layer.UpdateData(nullptr);
}

TEST_F(RkVideoLayerD3D9Test, FiltersAreCheckedByType) {
  open(8, 8);
  RkVideoLayerD3D9 layer(device_);
  // A parameter is refused until its filter has been added, and again after RemoveFilter below.
  EXPECT_FALSE(layer.SetFilterParam(0, 0, 10));
  EXPECT_TRUE(layer.AddFilter(0));
  EXPECT_FALSE(layer.AddFilter(0));
  for (int type : {1, 5, 6, 100, -1}) EXPECT_FALSE(layer.AddFilter(type)) << type;
  EXPECT_TRUE(layer.SetFilterParam(0, 1, 10));
  EXPECT_FALSE(layer.SetFilterParam(0, 4, 10));
  EXPECT_FALSE(layer.SetFilterParam(6, 0, 10));
  EXPECT_FALSE(layer.SetFilterParam(-1, 0, 10));
  layer.RemoveFilter(-1);
  layer.RemoveFilter(6);
  layer.RemoveFilter(0);
  EXPECT_FALSE(layer.SetFilterParam(0, 1, 10));
}

TEST_F(RkVideoLayerD3D9Test, HiddenLayersDrawNothingAndBlendedOnesMix) {
  open(4, 4);
  RkVideoLayerD3D9 bottom(device_), top(device_);
  FrameRef blue(flatFrame(4, 4, 0xFF0000C8u));
  FrameRef red(flatFrame(4, 4, 0x40FF0000u));  // alpha 64
  bottom.UpdateData(blue.get());
  top.UpdateData(red.get());
  top.SetBlend(true);
  auto snap = paint({&bottom, &top});
  const uint32_t px = snap.at(1, 1);
  // Colours are weighted by the pixel's own alpha: red is 255 x 64 / 255 = 64 over a bottom
  // without red, and blue keeps 200 x (1 - 64 / 255), about 149.8, hence the tolerance.
  EXPECT_EQ(px >> 16 & 0xFF, 64u);
  EXPECT_NEAR(double(px & 0xFF), 200 * (1 - 64 / 255.0), 1.0);
  top.Hide();
  // Painting a hidden layer counts as success, though it leaves the bottom layer's blue unchanged.
  EXPECT_TRUE(top.Paint());
  snap = paint({&bottom, &top});
  EXPECT_EQ(snap.at(1, 1), opaque(0xC8u));
}

}  // namespace
