// The colour filter drawn one to one against numpy computing the filter's
// formulas on the same picture.
#include "media/core/renderer/video/d3d9/RkFilterD3D9Color.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "media/core/testing/RkRendererTestUtil.h"

using namespace rendertest;

namespace {

// The colour matrix and shader arithmetic, written independently of the C++.
constexpr const char* kReference = R"PY(
import sys, numpy as np
w, h = int(sys.argv[2]), int(sys.argv[3])
brightness, contrast, saturation, shift = (int(v) for v in sys.argv[4:8])
bgra = np.fromfile(sys.argv[1], np.uint8).reshape(h, w, 4).astype(np.float64) / 255.0
rgba = bgra[:, :, [2, 1, 0, 3]]
s = (saturation + 100) / 100.0
t = shift / 100.0
lr, lg, lb = 0.3086 * (1 - s), 0.6094 * (1 - s), 0.082 * (1 - s)
pi = 3.1415927
x = np.sin(-t * 1.5 * pi) * -90 / 255
z = np.sin(t * 0.5 * pi) * 110 / 255
m = np.array([[lr + s, lr, lr, 0], [lg, lg + s, lg, 0], [lb, lb, lb + s, 0], [x, -0.4 * x - 0.2 * z, z, 1]])
v = rgba @ m
b = np.floor(1.28 * brightness)
u = (v[:, :, :3] + b / 255 - 0.5) * ((contrast + 100) * 0.01)
out = np.clip(np.floor(255 * u) / 255 + 0.5, 0, 1)
res = np.round(out * 255).astype(np.uint8)
sys.stdout.buffer.write(np.dstack([res[:, :, 2], res[:, :, 1], res[:, :, 0]]).tobytes())
)PY";

class RkFilterD3D9ColorTest : public D3D9Fixture {
 protected:
  // numpy's B, G, R bytes for the picture and the four parameters.
  std::string reference(const std::string& bgra, int w, int h, const int (&p)[4]) {
    const std::string script = dir_.file("colour.py"), input = dir_.file("in.bgra");
    std::ofstream(script) << kReference;
    std::ofstream(input, std::ios::binary).write(bgra.data(), static_cast<std::streamsize>(bgra.size()));
    auto r = vantel::testing::runProcess({"/usr/bin/python3", script, input, std::to_string(w), std::to_string(h),
                                          std::to_string(p[0]), std::to_string(p[1]), std::to_string(p[2]),
                                          std::to_string(p[3])});
    EXPECT_EQ(r.status, 0) << r.describe();
    return r.out;
  }

  // Largest difference of B, G, R between what the window shows and numpy.
  static int worst(const platform::window::SurfaceSnapshot& shown, const std::string& expected) {
    int m = 0;
    for (size_t i = 0; i < expected.size() / 3; ++i)
      for (int c = 0; c < 3; ++c)
        m = std::max(m, std::abs(int(shown.pixels[i * 4 + c]) - int(static_cast<uint8_t>(expected[i * 3 + c]))));
    return m;
  }
};

TEST_F(RkFilterD3D9ColorTest, MatchesTheFormulasForEachParameter) {
  const int w = 64, h = 48;
  const std::string src = lavfiFrame("testsrc2=size=64x48", "bgra");
  open(w, h);
  RkVideoLayerD3D9 layer(device_);
  ASSERT_TRUE(layer.AddFilter(kRkVideoFilterColor));
  FrameRef frame(frameFromRaw(RK_PIX_FMT_BGRA, w, h, src));
  const int cases[][4] = {{0, 0, 0, 0},   {100, 0, 0, 0},  {0, -100, 0, 0}, {0, 0, -100, 0},
                          {0, 0, 0, 50},  {0, 0, 0, -80},  {-40, 30, 60, 25}};
  for (const auto& p : cases) {
    for (int id = 0; id < 4; ++id) ASSERT_TRUE(layer.SetFilterParam(kRkVideoFilterColor, id, p[id]));
    ASSERT_TRUE(layer.UpdateData(frame.get()));
    const auto shown = paint({&layer});
    const std::string expected = reference(src, w, h, p);
    ASSERT_EQ(expected.size(), size_t(w) * h * 3);
    EXPECT_LE(worst(shown, expected), 1) << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
  }
  // Parameter ids other than the four are refused.
  EXPECT_FALSE(layer.SetFilterParam(kRkVideoFilterColor, 4, 1));
}

TEST_F(RkFilterD3D9ColorTest, DrawsRightAgainAfterDeviceLossAndReset) {
  const int w = 64, h = 48;
  const std::string src = lavfiFrame("testsrc2=size=64x48", "bgra");
  platform::module::hideExportForTesting("d3d9.dll", "Direct3DCreate9Ex");  // a plain device resets strictly
  open(w, h);
  RkVideoLayerD3D9 layer(device_);
  ASSERT_TRUE(layer.AddFilter(kRkVideoFilterColor));
  const int p[4] = {20, 10, -30, 40};
  for (int id = 0; id < 4; ++id) layer.SetFilterParam(kRkVideoFilterColor, id, p[id]);
  FrameRef frame(frameFromRaw(RK_PIX_FMT_BGRA, w, h, src));
  layer.UpdateData(frame.get());
  const std::string expected = reference(src, w, h, p);
  EXPECT_LE(worst(paint({&layer}), expected), 1);

  // What a presenter does when its device is lost.
  platform::d3d9::loseDevice(d3d());
  layer.Paint();
  EXPECT_EQ(chain_->Present(nullptr, nullptr, 0, nullptr, 0), platform::d3d9::D3DERR_DEVICELOST);
  EXPECT_EQ(d3d()->TestCooperativeLevel(), platform::d3d9::D3DERR_DEVICENOTRESET);
  layer.DeviceLost();
  chain_->Release();
  chain_ = nullptr;
  ASSERT_TRUE(device_->ResetDevice());
  EXPECT_EQ(platform::d3d9::liveDefaultPoolResources(d3d()), 0);
  layer.DeviceReset();
  EXPECT_FALSE(layer.Prepare());  // no picture until a new frame comes
  layer.UpdateData(frame.get());
  EXPECT_LE(worst(paint({&layer}), expected), 1);
}

// A failing pass drops only the filter's output: the picture shows unfiltered.
TEST_F(RkFilterD3D9ColorTest, FailedPassShowsThePictureWithoutTheFilter) {
  open(8, 8);
  RkVideoLayerD3D9 layer(device_);
  ASSERT_TRUE(layer.AddFilter(kRkVideoFilterColor));
  layer.SetFilterParam(kRkVideoFilterColor, 1, -100);  // flat grey when it works
  RkFrame* f = rkFrameAllocVideo(RK_PIX_FMT_BGRA, 8, 8);
  for (int i = 0; i < 64; ++i) std::memcpy(f->data[0] + i * 4, "\x10\x20\xF0\xFF", 4);
  FrameRef frame(f);
  layer.UpdateData(frame.get());
  EXPECT_EQ(paint({&layer}).at(3, 3) & 0xFFFFFF, 0x808080u);
  platform::d3d9::injectFailure("DrawPrimitive", platform::d3d9::E_FAIL);
  layer.UpdateData(frame.get());
  EXPECT_EQ(paint({&layer}, false).at(3, 3) & 0xFFFFFF, 0xF02010u);
  layer.UpdateData(frame.get());
  EXPECT_EQ(paint({&layer}).at(3, 3) & 0xFFFFFF, 0x808080u);
}

// Parameters are stored unchecked; extreme ones still draw (saturated), with
// no arithmetic overflow on the way to the shader.
TEST_F(RkFilterD3D9ColorTest, ExtremeParametersDrawSaturated) {
  open(4, 4);
  RkVideoLayerD3D9 layer(device_);
  ASSERT_TRUE(layer.AddFilter(kRkVideoFilterColor));
  for (int id = 0; id < 4; ++id) ASSERT_TRUE(layer.SetFilterParam(kRkVideoFilterColor, id, INT32_MAX));
  RkFrame* f = rkFrameAllocVideo(RK_PIX_FMT_BGRA, 4, 4);
  std::memset(f->data[0], 0x80, 64);
  FrameRef frame(f);
  layer.UpdateData(frame.get());
  const uint32_t px = paint({&layer}).at(1, 1);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE((px >> (8 * c) & 0xFF) == 0 || (px >> (8 * c) & 0xFF) == 255) << std::hex << px;
  for (int id = 0; id < 4; ++id) layer.SetFilterParam(kRkVideoFilterColor, id, INT32_MIN);
  layer.UpdateData(frame.get());
  paint({&layer});
}

}  // namespace
