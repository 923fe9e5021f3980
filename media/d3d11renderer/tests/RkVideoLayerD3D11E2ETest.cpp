// A picture through the whole library as the core drives it: the library
// loaded by name, CreateDevice and CreateRender on a full-HD stand-in window,
// a YUV frame on layer 0, two paints; the window's surface against ffmpeg's
// conversion of the same frame. Then where the layouts put the picture, and a
// quarter turn against ffmpeg's transpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/core/device/RkDX11RendererExports.h"
#include "media/core/renderer/video/backend/IRkWindowsVideoRender.h"
#include "media/core/testing/RkRendererTestUtil.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/d3d11renderer/testing/RkD3D11LayerScene.h"
#include "platform/d3d11/StandIn.h"
#include "platform/module/Module.h"
#include "support/testing/TempDir.h"

using rendertest::convertRaw;
using rendertest::lavfiFrame;
using rendertest::psnr;

namespace {

// Scaler flags for ffmpeg's side of the comparison: full chroma interpolation and accurate
// rounding keep the reference's own error small against the tolerances below.
constexpr const char* kAccurate = "bicubic+full_chroma_int+accurate_rnd";

std::string programFolder() {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  return bin ? bin : ".";
}

// Largest difference per channel over the pixels whose 3 x 3 neighbourhood
// in the reference is one colour.
int flatAreaDifference(const uint8_t* shown, int shownStride, const uint8_t* ref, int w, int h) {
  int worst = 0;
  // The outermost rows and columns are left out, since their 3 x 3 neighbourhood would reach
  // outside the picture. A picture less than 3 pixels wide or high therefore gives 0.
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x) {
      const uint8_t* r = ref + (size_t(y) * w + x) * 4;
      bool flat = true;
      // Three bytes are compared, so alpha plays no part, and both loops stop at the first
      // neighbour that differs.
      for (int dy = -1; dy <= 1 && flat; ++dy)
        for (int dx = -1; dx <= 1 && flat; ++dx)
          flat = std::memcmp(r, ref + (size_t(y + dy) * w + (x + dx)) * 4, 3) == 0;
      // At colour edges the result depends on how chroma is interpolated, which may differ between
      // two correct converters. Within one colour that choice hardly matters, so a small limit can
      // hold there.
      if (!flat) continue;
      // The shown picture has its own stride in bytes, while the reference is taken as tightly
      // packed rows of w * 4.
      const uint8_t* s = shown + size_t(y) * shownStride + size_t(x) * 4;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(s[c]) - int(r[c])));
    }
  }
  return worst;
}

TEST(RkVideoLayerD3D11E2ETest, FullHdWindowShowsTheFrameLikeFfmpeg) {
  vantel::testing::TempDir dir;
  ::setenv("VANTEL_RUNTIME_DIR", (dir.path() + "/rt").c_str(), 1);
  platform::module::ModuleRecord* module = platform::module::LoadLibraryFrom(kRkDX11RendererModule, programFolder());
  ASSERT_NE(module, nullptr) << "libRkDX11Renderer.so beside libRkCore.so in " << programFolder();
  auto createDevice = reinterpret_cast<RkCreateDeviceFn>(platform::module::GetProcAddress(module, "CreateDevice"));
  auto createRender = reinterpret_cast<RkCreateRenderFn>(platform::module::GetProcAddress(module, "CreateRender"));
  ASSERT_TRUE(createDevice && createRender);

  const int fw = 1440, fh = 1080, ww = 1920, wh = 1080;
  const std::string yuv = lavfiFrame("testsrc2=s=1440x1080", "yuv420p");
  const std::string reference = convertRaw(yuv, "yuv420p", fw, fh, "bgra", {}, kAccurate);
  // The comparisons below read the reference through a raw pointer, so a short result from ffmpeg
  // has to stop the test here.
  ASSERT_EQ(reference.size(), size_t(fw) * fh * 4);

  const platform::window::WindowId window = platform::window::createWindow(ww, wh);
  int hdr = -1;
  std::unique_ptr<IRkVideoDevice> device(createDevice(window, 0, &hdr));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(hdr, 0);
  std::unique_ptr<IRkWindowsVideoRender> render(createRender(device.get(), 0));
  ASSERT_NE(render, nullptr);
  // The layer is a plain pointer and is not deleted here, unlike the device and the render object,
  // which this test owns.
  IRkVideoLayer* layer = render->CreateLayer(0);
  ASSERT_NE(layer, nullptr);
  const RkTestFrame picture = rkTestFrameFromRaw(RK_PIX_FMT_YUV420P, fw, fh, yuv);
  {
    // The caller's frame reference ends with this block, before the first paint, so the layer has
    // to hold the frame itself until it has converted it.
    RkSharedTestFrame frame = rkTestSharedFrame(picture);
    ASSERT_TRUE(layer->UpdateData(frame.get()));
  }
  EXPECT_TRUE(render->Paint());
  EXPECT_TRUE(render->Paint());
  auto shown = platform::window::readSurface(window);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->frameCounter, 1u) << "presenting starts with the paint after the first picture";
  // Fitting 1440 columns into 1920 leaves (1920 - 1440) / 2 = 240 on each side. Whole pixel words
  // are compared, so an opaque black bar would fail too.
  int nonZero = 0;
  for (uint32_t y = 0; y < uint32_t(wh); ++y)
    for (uint32_t x = 0; x < 240; ++x) nonZero += (shown->at(x, y) != 0) + (shown->at(1680 + x, y) != 0);
  EXPECT_EQ(nonZero, 0) << "columns 0-239 and 1680-1919 are (0,0,0,0)";

  std::vector<uint8_t> shownPicture(size_t(fw) * fh * 4);
  // Cuts the picture out of the window row by row, starting at column 240. Row 1, for example, is
  // read from byte (1920 + 240) * 4 = 8640 and written to byte 1440 * 4 = 5760.
  for (int y = 0; y < fh; ++y)
    std::memcpy(&shownPicture[size_t(y) * fw * 4], &shown->pixels[(size_t(y) * ww + 240) * 4], size_t(fw) * 4);
  const double db = psnr(shownPicture.data(), reinterpret_cast<const uint8_t*>(reference.data()), size_t(fw) * fh);
  const int flat =
      flatAreaDifference(shownPicture.data(), fw * 4, reinterpret_cast<const uint8_t*>(reference.data()), fw, fh);
  // The two limits complement each other: with a peak of 255, 35 dB allows a root mean square
  // error of about 4.5 levels over the whole picture, while the flat areas bound the largest
  // single error.
  EXPECT_GT(db, 35.0);
  EXPECT_LE(flat, 2);
  std::printf("1440x1080 testsrc2 in a 1920x1080 window: %.2f dB against ffmpeg, flat areas within %d\n", db, flat);

  // Taken down in the reverse order of creation. The resets are explicit because the smart
  // pointers would otherwise delete their objects at the end of the test, after the library
  // holding their code was freed.
  render.reset();
  device.reset();
  platform::window::destroyWindow(window);
  platform::module::FreeLibrary(module);
  platform::d3d11::clearPresentRecords();
}

// Where each layout puts a flat picture in a 1920 x 1080 window: the box's
// corner pixels are the picture's colour, the pixels just outside it are
// transparent black.
// Twelve full-HD frames (one of 3840 x 2160) drawn by the software stand-in
// under the sanitizers: about 2 CPU-s alone.
TEST(RkVideoLayerD3D11E2ETest, LayoutsPlaceThePictureInItsBox) {
  // Rotations are in degrees, and those of layer and frame add up. An aspectNum of 0 leaves the
  // pixels square. The box may start at negative coordinates where the picture is larger than the
  // window.
  struct Case {
    const char* name;
    int frameW, frameH;
    int scaleMode;
    int layerRotation, frameRotation;
    int aspectNum, aspectDen;
    bool displayRect;
    int x, y, w, h;  // the box expected
  };
  // Fill scales 1080 x 1440 by 1920 / 1080 to 1920 x 2560, so y is (1080 - 2560) / 2 = -740.
  // Turned by 90, 1920 x 1080 fits with height 1080 and width 1080 * 1080 / 1920 = 607.5, cut to
  // 607, and x is 656.5, cut to 656. A sample aspect of 4:3 widens 1080 columns to 1440.
  const Case cases[] = {
      {"fit", 1440, 1080, 0, 0, 0, 0, 1, false, 240, 0, 1440, 1080},
      {"fill", 1080, 1440, 1, 0, 0, 0, 1, false, 0, -740, 1920, 2560},
      {"stretch", 640, 360, 2, 0, 0, 0, 1, false, 0, 0, 1920, 1080},
      {"centre", 640, 360, 4, 0, 0, 0, 1, false, 640, 360, 640, 360},
      {"centre of a larger picture", 3840, 2160, 4, 0, 0, 0, 1, false, -960, -540, 3840, 2160},
      {"4:3", 1920, 1080, 5, 0, 0, 0, 1, false, 240, 0, 1440, 1080},
      {"16:9", 640, 480, 6, 0, 0, 0, 1, false, 0, 0, 1920, 1080},
      {"fit turned 90", 1920, 1080, 0, 90, 0, 0, 1, false, 656, 0, 607, 1080},
      {"-90 over a frame turned 180", 1920, 1080, 0, -90, 180, 0, 1, false, 656, 0, 607, 1080},
      {"90 over 270: unturned", 1440, 1080, 0, 90, 270, 0, 1, false, 240, 0, 1440, 1080},
      {"display rectangle", 640, 360, 4, 0, 0, 0, 1, true, 100, 50, 640, 480},
      {"sample aspect 4:3", 1080, 1080, 0, 0, 0, 4, 3, false, 240, 0, 1440, 1080},
  };
  // The word reads alpha, red, green, blue from the top byte down, while rkFlatBgra below takes
  // the same colour as blue 0xE0, green 0xA0, red 0x30.
  const uint32_t colour = 0xFF30A0E0;
  RkD3D11LayerScene scene(1920, 1080);
  IRkVideoLayerD3D11* layer = scene.layer(0);
  // All rows share one scene, so each sets scale mode, rotation and display rectangle anew. A
  // pixel left over from a larger picture in the row before would show up in the checks outside
  // the box.
  for (const Case& c : cases) {
    layer->SetScaleMode(RkScaleMode(c.scaleMode));
    // A rotation of -90 wraps to 4294967206 in the unsigned parameter; its row expects it to act
    // as -90, which makes 90 with the frame's 180.
    layer->SetRotation(uint32_t(c.layerRotation));
    // Left, top, right, bottom: 740 - 100 = 640 wide and 530 - 50 = 480 high. The picture fills
    // this box although the row also asks for scale mode 4.
    const int32_t rect[4] = {100, 50, 740, 530};
    layer->SetDisplayRect(c.displayRect ? rect : nullptr);
    RkTestFrame t =
        rkTestFrameFromRaw(RK_PIX_FMT_BGRA, c.frameW, c.frameH, rkFlatBgra(c.frameW * c.frameH, 0xE0, 0xA0, 0x30));
    t.frame.rotation = c.frameRotation;
    t.frame.aspectNum = c.aspectNum;
    t.frame.aspectDen = c.aspectDen;
    ASSERT_TRUE(scene.show(0, t)) << c.name;
    ASSERT_TRUE(scene.render().Paint()) << c.name;
    const auto shown = scene.surface();
    // The box is clipped to the window, and right and bottom are the last pixels inside it. For
    // the fill row, top becomes 0 and bottom min(-740 + 2560, 1080) - 1 = 1079.
    const int left = std::max(c.x, 0), top = std::max(c.y, 0);
    const int right = std::min(c.x + c.w, 1920) - 1, bottom = std::min(c.y + c.h, 1080) - 1;
    for (auto [x, y] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}})
      EXPECT_EQ(shown.at(x, y), colour) << c.name << " inside at " << x << "," << y;
    // Each side is checked just where the window has a pixel beyond the box: the fit row looks at
    // column 239, a full-width row at none.
    if (left > 0) {
      EXPECT_EQ(shown.at(left - 1, top), 0u) << c.name << " left of the box";
    }
    if (top > 0) {
      EXPECT_EQ(shown.at(left, top - 1), 0u) << c.name << " above the box";
    }
    if (right < 1919) {
      EXPECT_EQ(shown.at(right + 1, bottom), 0u) << c.name << " right of the box";
    }
    if (bottom < 1079) {
      EXPECT_EQ(shown.at(right, bottom + 1), 0u) << c.name << " below the box";
    }
  }
}

// A quarter turn clockwise in a 1080 x 1440 window equals ffmpeg's transpose=1.
TEST(RkVideoLayerD3D11E2ETest, QuarterTurnEqualsFfmpegsTranspose) {
  const int fw = 1440, fh = 1080;
  const std::string yuv = lavfiFrame("testsrc2=s=1440x1080", "yuv420p");
  const std::string reference = convertRaw(yuv, "yuv420p", fw, fh, "bgra", "transpose=1", kAccurate);
  ASSERT_EQ(reference.size(), size_t(fw) * fh * 4);
  // Width and height are swapped, so the turned picture has exactly the window's size and the
  // whole surface can be compared without cutting anything out.
  RkD3D11LayerScene scene(fh, fw);
  scene.layer(0)->SetRotation(90);
  ASSERT_TRUE(scene.show(0, rkTestFrameFromRaw(RK_PIX_FMT_YUV420P, fw, fh, yuv)));
  ASSERT_TRUE(scene.render().Paint());
  const auto shown = scene.surface();
  // The byte count is the same for 1440 x 1080 and 1080 x 1440, so this guards the reads below but
  // says nothing about the direction; a wrong turn shows in the PSNR.
  ASSERT_EQ(shown.pixels.size(), reference.size());
  const double db = psnr(shown.pixels.data(), reinterpret_cast<const uint8_t*>(reference.data()), size_t(fw) * fh);
  EXPECT_GT(db, 35.0);
  std::printf("rotation 90 in a 1080x1440 window against ffmpeg transpose=1: %.2f dB\n", db);
}

}  // namespace
