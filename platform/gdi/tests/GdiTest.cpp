/*
 * Exercises the GDI calls for 32-bit bitmaps and for memory, window and screen DCs, checking both
 * the pixels they produce and the misuse they refuse. Tests build small top-down DIB sections,
 * write pixels straight into the section's memory, blit or blend through the DCs, then read the
 * result back from that memory or from a window's surface snapshot. A bitmap stays tied to the DC
 * it is selected into, so clean-up deletes the DC before the bitmap.
 */
#include "platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/window/SurfaceReader.h"
#include "support/testing/TempDir.h"

using namespace platform::gdi;

namespace {

class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("VANTEL_RUNTIME_DIR", (dir_.path() + "/rt").c_str(), 1); }

  struct Dib {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    uint32_t* bits = nullptr;
    int width = 0;
    uint32_t& at(int x, int y) { return bits[y * width + x]; }
  };

  // The sign of h is kept in the header, where negative means top-down, while the image size uses
  // its absolute value. The size assumes 4 bytes a pixel whatever bpp says: info(4, -4, 24) gives
  // 64.
  static BITMAPINFO info(int w, int h, uint16_t bpp = 32) {
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{40, w, h, 1, bpp, BI_RGB, uint32_t(4 * w * std::abs(h)), 0, 0, 0, 0};
    return bi;
  }

  // Negating h makes row 0 the first row in memory, which at() relies on when it indexes y * width
  // + x.
  Dib dib(int w, int h) {
    Dib d;
    d.dc = CreateCompatibleDC(nullptr);
    const BITMAPINFO bi = info(w, -h);
    void* bits = nullptr;
    d.bitmap = CreateDIBSection(d.dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_NE(d.bitmap, nullptr);
    d.bits = static_cast<uint32_t*>(bits);
    d.width = w;
    EXPECT_EQ(SelectObject(d.dc, d.bitmap), nullptr);
    return d;
  }

  static void drop(Dib& d) {
    EXPECT_TRUE(DeleteDC(d.dc));
    EXPECT_TRUE(DeleteObject(d.bitmap));
  }

  vantel::testing::TempDir dir_;
};

TEST_F(GdiTest, Only32BitSectionsAreMade) {
  // Starts non-null so that the last check can pass only if a refused call cleared the pointer.
  void* bits = reinterpret_cast<void*>(1);
  BITMAPINFO rgb24 = info(4, -4, 24);
  EXPECT_EQ(CreateDIBSection(nullptr, &rgb24, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  BITMAPINFO empty = info(0, -4);
  EXPECT_EQ(CreateDIBSection(nullptr, &empty, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
}

TEST_F(GdiTest, HandlesAreChecked) {
  Dib a = dib(2, 2);
  EXPECT_FALSE(DeleteObject(a.bitmap));  // still selected
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, a.bitmap), nullptr);  // one DC at a time
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_FALSE(DeleteDC(other));
  EXPECT_FALSE(BitBlt(other, 0, 0, 1, 1, a.dc, 0, 0, SRCCOPY));
  // The deleted handle is refused with 0, while the live DC answers its previous mode, which is
  // BLACKONWHITE until something sets it.
  EXPECT_EQ(SetStretchBltMode(other, COLORONCOLOR), 0);
  EXPECT_EQ(SetStretchBltMode(a.dc, COLORONCOLOR), BLACKONWHITE);
  EXPECT_EQ(GetDC(12345), nullptr);
  drop(a);
  EXPECT_FALSE(DeleteObject(a.bitmap));
}

TEST_F(GdiTest, StretchBltColorOnColorTakesTheNearestTexel) {
  Dib src = dib(3, 2), dst = dib(6, 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) src.at(x, y) = 0xFF000000u | (y * 3 + x + 1) * 0x101010u;
  SetStretchBltMode(dst.dc, COLORONCOLOR);
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 6, 4, src.dc, 0, 0, 3, 2, SRCCOPY));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.at(x, y), src.at(x / 2, y / 2)) << x << "," << y;
  // Shrinking keeps every other texel; a destination partly outside is clipped.
  Dib small = dib(2, 2);
  // The source step is 6 / 3 = 2 texels a pixel, and clipping does not change it. Column -1 falls
  // outside, so column 0 of small is the second destination column and reads source x = 2, and
  // column 1 reads x = 4.
  ASSERT_TRUE(StretchBlt(small.dc, -1, 0, 3, 2, dst.dc, 0, 0, 6, 4, SRCCOPY));
  EXPECT_EQ(small.at(0, 0), dst.at(2, 0));
  EXPECT_EQ(small.at(1, 1), dst.at(4, 2));
  EXPECT_FALSE(StretchBlt(small.dc, 0, 0, 2, 2, dst.dc, 0, 0, 7, 4, SRCCOPY));  // source outside its bitmap
  drop(src);
  drop(dst);
  drop(small);
}

TEST_F(GdiTest, AlphaBlendIsPremultipliedSourceOver) {
  Dib src = dib(2, 1), dst = dib(2, 1);
  src.at(0, 0) = 0x80400000u;  // alpha 128, red 64 premultiplied
  src.at(1, 0) = 0x00000000u;  // transparent
  dst.at(0, 0) = dst.at(1, 0) = 0xFF0000C8u;
  ASSERT_TRUE(GdiAlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}));
  const uint32_t mixed = dst.at(0, 0);
  EXPECT_EQ(mixed >> 16 & 0xFF, 64u);
  // The destination keeps 255 - 128 = 127 parts of 255, and adding 127 rounds to nearest: 25527 /
  // 255 gives 100.
  EXPECT_EQ(mixed & 0xFF, (200u * 127 + 127) / 255);
  EXPECT_EQ(dst.at(1, 0), 0xFF0000C8u);
  // A constant alpha without per-pixel alpha mixes the whole source.
  src.at(0, 0) = 0xFFFF0000u;
  dst.at(0, 0) = 0xFF000000u;
  // With format 0 the source counts by the constant alone: red becomes 255 * 51 / 255 = 51.
  ASSERT_TRUE(GdiAlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, {AC_SRC_OVER, 0, 51, 0}));
  EXPECT_EQ(dst.at(0, 0) >> 16 & 0xFF, 51u);
  EXPECT_FALSE(GdiAlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, {1, 0, 255, 0}));
  drop(src);
  drop(dst);
}

TEST_F(GdiTest, BitBltIntoAWindowDcWritesItsSurface) {
  const auto window = platform::window::createWindow(8, 6);
  Dib src = dib(4, 4);
  for (int i = 0; i < 16; ++i) src.bits[i] = 0xFF000000u | uint32_t(i) * 0x010203u;
  HDC windowDc = GetDC(window);
  ASSERT_NE(windowDc, nullptr);
  EXPECT_FALSE(DeleteDC(windowDc));  // released, never deleted
  ASSERT_TRUE(BitBlt(windowDc, 6, 4, 4, 4, src.dc, 0, 0, SRCCOPY));  // clipped at the right and bottom
  auto snap = platform::window::readSurface(window);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->frameCounter, 1u);
  // Only 2 by 2 pixels of the 4 by 4 source fit into the 8 by 6 window from (6, 4), so (7, 5) is
  // the last one written and (5, 4) keeps its initial 0.
  EXPECT_EQ(snap->at(6, 4), src.at(0, 0));
  EXPECT_EQ(snap->at(7, 5), src.at(1, 1));
  EXPECT_EQ(snap->at(5, 4), 0u);
  EXPECT_FALSE(StretchBlt(windowDc, 0, 0, 8, 6, src.dc, 0, 0, 4, 4, SRCCOPY));
  EXPECT_EQ(ReleaseDC(window + 1, windowDc), 0);
  EXPECT_EQ(ReleaseDC(window, windowDc), 1);
  drop(src);
  platform::window::destroyWindow(window);
}

// The screen DC answers the screen's dots per inch (96, a test's setting, or
// the environment's) and holds no bitmap; it is released, never deleted.
TEST_F(GdiTest, TheScreenDcAnswersTheScreenDpi) {
  struct Case {
    const char* environment;  // null: unset
    int x, y;
  };
  // One number sets both axes and "x,y" sets them apart. Malformed text or a value outside 1 to
  // 9600 gives 96 on both: 9600 is accepted, 9601 is not.
  const Case cases[] = {
      {nullptr, 96, 96}, {"144", 144, 144}, {"120,144", 120, 144}, {"0", 96, 96}, {"9601", 96, 96},
      {"96,", 96, 96},   {"1.5", 96, 96},   {"abc", 96, 96},       {"", 96, 96},  {"9600,1", 9600, 1},
  };
  // Taken once before the loop, so the cases pass only if the environment is read at each query,
  // not when the DC is made.
  HDC screen = GetDC(0);
  ASSERT_NE(screen, nullptr);
  for (const Case& c : cases) {
    if (c.environment)
      ::setenv("VANTEL_SCREEN_DPI", c.environment, 1);
    else
      ::unsetenv("VANTEL_SCREEN_DPI");
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), c.x) << (c.environment ? c.environment : "unset");
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), c.y) << (c.environment ? c.environment : "unset");
  }
  ::unsetenv("VANTEL_SCREEN_DPI");
  EXPECT_EQ(GetDeviceCaps(screen, 8), 0);  // HORZRES: not kept
  // A test's setting holds over the environment, for memory DCs too.
  ::setenv("VANTEL_SCREEN_DPI", "240", 1);
  setScreenDpi(168, 120);
  Dib memory = dib(1, 1);
  EXPECT_EQ(GetDeviceCaps(memory.dc, LOGPIXELSX), 168);
  EXPECT_EQ(GetDeviceCaps(memory.dc, LOGPIXELSY), 120);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 120);

  EXPECT_EQ(SelectObject(screen, memory.bitmap), nullptr);
  EXPECT_FALSE(BitBlt(screen, 0, 0, 1, 1, memory.dc, 0, 0, SRCCOPY));
  EXPECT_FALSE(DeleteDC(screen));
  EXPECT_EQ(ReleaseDC(1, screen), 0);
  EXPECT_EQ(ReleaseDC(0, memory.dc), 0);
  EXPECT_EQ(ReleaseDC(0, screen), 1);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 0);
  drop(memory);
}

}  // namespace
