// Fills, gradients, lines, frames and clip scopes against numpy.
#include <gtest/gtest.h>

#include <string>

#include "platform/module/Module.h"
#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"
#include "ui/testing/TestDib.h"
#include "ui/toolkit/render/ClipScopeUI.h"
#include "ui/toolkit/render/Msimg32.h"
#include "ui/toolkit/render/RenderKitUI.h"
#include "ui/toolkit/render/tests/RenderTestManager.h"

namespace gdi = platform::gdi;
using UiLib::CRenderKitUI;
using UiLib::testing::numpyCheck;
using UiLib::testing::RenderTestManager;
using UiLib::testing::TestDib;

namespace {

// A background of varied bytes, the fourth byte 0xFF.
void paintBackground(TestDib& d) {
  for (int y = 0; y < d.height(); ++y)
    for (int x = 0; x < d.width(); ++x)
      d.set(x, y,
            0xFF000000u | uint32_t((x * 7 + y * 3) & 0xFF) << 16 | uint32_t((x * 5) & 0xFF) << 8 |
                uint32_t((y * 11) & 0xFF));
}

// Hides an export of "msimg32.dll" for one test and looks the entries up
// again before and after.
struct HiddenExport {
  explicit HiddenExport(const char* name) {
    platform::module::hideExportForTesting("msimg32.dll", name);
    UiLib::Msimg32::ResetForTesting();
  }
  ~HiddenExport() {
    platform::module::resetOverridesForTesting();
    UiLib::Msimg32::ResetForTesting();
  }
};

constexpr char kReadBoth[] =
    "w, h = int(sys.argv[3]), int(sys.argv[4])\n"
    "bg = np.fromfile(sys.argv[1], np.uint8).reshape(h, w, 4).astype(np.int64)\n"
    "got = np.fromfile(sys.argv[2], np.uint8).reshape(h, w, 4).astype(np.int64)\n";

}  // namespace

// Opaque colours go through GDI's fill (the fourth byte becomes 0);
// translucent ones, and any colour on a layered window, through AlphaBlend's
// formula over a pixel of alpha 255; alpha 0 draws nothing.
TEST(RenderFill, FillColorMatchesTheBlendFormula) {
  vantel::testing::TempDir dir("render-fill-");
  RenderTestManager manager;
  struct Case {
    uint32_t argb;
    bool layered;
  };
  const Case cases[] = {{0xFF336699, false}, {0x80336699, false}, {0x01FFFFFF, false},
                        {0xFF336699, true},  {0x40C08000, true},  {0x00FFFFFF, false}};
  for (const Case& c : cases) {
    TestDib d(40, 30);
    paintBackground(d);
    const std::string before = d.save(dir.file("before.raw"));
    manager.layered = c.layered;
    CRenderKitUI::FillColor(d.dc(), {5, 4, 33, 27}, c.argb, &manager);
    const std::string code = std::string(kReadBoth) + "argb, layered = " + std::to_string(c.argb) + ", " +
                             (c.layered ? "True" : "False") +
                             "\n"
                             "a = argb >> 24\n"
                             "src = np.array([argb & 255, (argb >> 8) & 255, (argb >> 16) & 255, 255])\n"
                             "want = bg.copy()\n"
                             "region = want[4:27, 5:33]\n"
                             "if a == 255 and not layered:\n"
                             "    region[:] = src * [1, 1, 1, 0]\n"
                             "elif a > 0:\n"
                             "    sc = (src * a + 127) // 255\n"
                             "    region[:] = np.minimum(255, sc + (region * (255 - sc[3]) + 127) // 255)\n"
                             "print('ok' if (want == got).all() else 'differs in %d bytes' % (want != got).sum())\n";
    EXPECT_EQ(numpyCheck(code, {before, d.save(dir.file("after.raw")), "40", "30"}), "") << std::hex << c.argb;
  }
}

// Without GradientFill: 16 or 8 bands by the band formula; with it: a
// linear ramp within 1. Below full alpha the gradient is blended as a whole.
TEST(RenderFill, FillGradientBandsAndRamps) {
  vantel::testing::TempDir dir("render-gradient-");
  const uint32_t top = 0xFF204060, bottom = 0xFFF0C080;
  const std::string bands =
      "top, bottom, steps = " + std::to_string(top) + ", " + std::to_string(bottom) +
      ", int(sys.argv[5])\n"
      "shift = 4 if steps >= 16 else 3\n"
      "n = 1 << shift\n"
      "want = bg.copy()\n"
      "L, T, R, B = 3, 2, 37, 29\n"
      "H = B - T\n"
      "for i in range(n):\n"
      "    t, b = B - ((H * (i + 1)) >> shift), B - ((H * i) >> shift)\n"
      "    if b - t <= 0: continue\n"
      "    ch = [((((bottom >> s) & 255) * (n - i) + ((top >> s) & 255) * i) >> shift) for s in (0, 8, 16)]\n"
      "    want[t:b, L:R] = ch + [0]\n"
      "print('ok' if (want == got).all() else 'differs in %d bytes' % (want != got).sum())\n";
  for (int steps : {16, 5}) {
    HiddenExport hidden("GradientFill");
    TestDib d(40, 30);
    paintBackground(d);
    const std::string before = d.save(dir.file("before.raw"));
    CRenderKitUI::FillGradient(d.dc(), {3, 2, 37, 29}, top, bottom, false, steps);
    EXPECT_EQ(numpyCheck(std::string(kReadBoth) + bands,
                         {before, d.save(dir.file("after.raw")), "40", "30", std::to_string(steps)}),
              "")
        << steps;
  }
  // With GradientFill: within 1 of the linear ramp, top to bottom.
  TestDib d(40, 30);
  paintBackground(d);
  const std::string before = d.save(dir.file("before.raw"));
  CRenderKitUI::FillGradient(d.dc(), {3, 2, 37, 29}, top, bottom, true, 16);
  const std::string ramp = std::string(kReadBoth) +
                           "c0 = np.array([0x60, 0x40, 0x20]); c1 = np.array([0x80, 0xC0, 0xF0])\n"
                           "r = c0 + (c1 - c0) * np.arange(27)[:, None] / 26\n"
                           "want = bg.copy().astype(float)\n"
                           "want[2:29, 3:37, :3] = r[:, None, :]\n"
                           "print('ok' if np.abs(want[..., :3] - got[..., :3]).max() <= 1 else 'off')\n";
  EXPECT_EQ(numpyCheck(ramp, {before, d.save(dir.file("after.raw")), "40", "30"}), "");
  // Transparent to opaque: the average alpha (127) blends the whole ramp,
  // whose pixels carry the ramp's own alpha.
  TestDib blended(40, 30);
  paintBackground(blended);
  const std::string under = blended.save(dir.file("under.raw"));
  CRenderKitUI::FillGradient(blended.dc(), {3, 2, 37, 29}, 0x00FF0000, 0xFF0000FF, false, 16);
  const std::string half =
      std::string(kReadBoth) +
      "n = 27\n"
      "c0 = np.array([0, 0, 255, 0]) * 256; c1 = np.array([255, 0, 0, 255]) * 256\n"
      "ramp = ((c0[None, :] * (n - 1 - np.arange(n))[:, None] + c1[None, :] * np.arange(n)[:, None]) // (n - 1)) >> 8\n"
      "want = bg.copy()\n"
      "region = want[2:29, 3:37]\n"
      "src = np.broadcast_to(ramp[:, None, :], region.shape)\n"
      "sc = (src * 127 + 127) // 255\n"
      "region[:] = np.minimum(255, sc + (region * (255 - sc[..., 3:4]) + 127) // 255)\n"
      "print('ok' if (want == got).all() else 'differs in %d bytes' % (want != got).sum())\n";
  EXPECT_EQ(numpyCheck(half, {under, blended.save(dir.file("over.raw")), "40", "30"}), "");
  // Both transparent: nothing.
  TestDib none(8, 8, 0x33);
  CRenderKitUI::FillGradient(none.dc(), {0, 0, 8, 8}, 0x00FFFFFF, 0x00000000, false, 16);
  EXPECT_EQ(none.bytes(), std::string(8 * 8 * 4, '\x33'));
}

// Lines and frames through OpacityDC: outside what the pen draws nothing
// changes; on it the colour mixes at the opacity (within 1). The pen's
// pixels come from the same shape drawn opaque on a blank surface.
TEST(RenderLines, TranslucentLinesAndFramesBlendOnlyWhereThePenDraws) {
  vantel::testing::TempDir dir("render-lines-");
  RenderTestManager manager;
  struct Case {
    const char* name;
    bool frame;
    gdi::RECT rect;
    int width;
    int style;
  };
  const Case cases[] = {{"diagonal", false, {4, 3, 40, 25}, 1, gdi::PS_SOLID},
                        {"wide", false, {2, 15, 44, 15}, 3, gdi::PS_SOLID},
                        {"dashed", false, {1, 8, 47, 8}, 1, gdi::PS_DASH},
                        {"frame", true, {6, 5, 30, 26}, 2, 0}};
  for (const Case& c : cases) {
    TestDib d(48, 32);
    paintBackground(d);
    const std::string before = d.save(dir.file("before.raw"));
    TestDib mask(48, 32, 0xFF);
    const uint32_t colour = 0x80E01020;
    if (c.frame) {
      CRenderKitUI::DrawFrame(d.dc(), c.rect, c.width, colour, &manager);
      CRenderKitUI::DrawFrame(mask.dc(), c.rect, c.width, 0xFF000000, nullptr);
    } else {
      CRenderKitUI::DrawLine(d.dc(), c.rect, c.width, colour, &manager, c.style);
      CRenderKitUI::DrawLine(mask.dc(), c.rect, c.width, 0xFF000000, nullptr, c.style);
    }
    // The opacity DC's rectangle (a line's empty side widened by the pen)
    // bounds what can change.
    gdi::RECT area = c.rect;
    if (area.right == area.left) area.right += c.width;
    if (area.bottom == area.top) area.bottom += c.width;
    const std::string code =
        std::string(kReadBoth) +
        "mask = np.fromfile(sys.argv[5], np.uint8).reshape(h, w, 4)[..., 3] == 0\n"
        "l, t, r, b = " +
        std::to_string(area.left) + ", " + std::to_string(area.top) + ", " + std::to_string(area.right) + ", " +
        std::to_string(area.bottom) +
        "\n"
        "inside = np.zeros((h, w), bool); inside[t:b, l:r] = True\n"
        "mask &= inside\n"
        "c = np.array([0x20, 0x10, 0xE0])\n"
        "want = bg.copy()\n"
        "want[mask, :3] = (c * 128 + bg[mask, :3] * 127) // 255\n"
        "ok = (got[~mask] == bg[~mask]).all() and np.abs(got[mask, :3] - want[mask, :3]).max() <= 1\n"
        "print('ok' if ok and mask.sum() > 20 else 'differs (%d pen pixels)' % mask.sum())\n";
    EXPECT_EQ(numpyCheck(code, {before, d.save(dir.file("after.raw")), "48", "32", mask.save(dir.file("mask.raw"))}),
              "")
        << c.name;
  }
  // A translucent horizontal line stays horizontal: its opacity DC is the
  // pen's width tall from the line down, so only row 20 of the two-pixel pen
  // (rows 19 and 20) shows.
  TestDib flat(32, 32, 0xFF);
  CRenderKitUI::DrawLine(flat.dc(), {4, 20, 28, 20}, 2, 0xFE000000, &manager);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) EXPECT_EQ(flat.at(x, y) != 0xFFFFFFFFu, y == 20 && x >= 4 && x < 28) << x << "," << y;
}

// A round frame in "no colour" draws nothing (it used to draw black); in a
// colour it draws the pen inside the rectangle.
TEST(RenderLines, RoundFramesSkipNoColour) {
  TestDib d(32, 32, 0x77);
  CRenderKitUI::DrawRoundFrame(d.dc(), {2, 2, 30, 30}, 1, 8, 8, 0x00000000);
  CRenderKitUI::DrawRoundFrame(d.dc(), {2, 2, 30, 30}, 1, 8, 8, 0x00FF0000);
  EXPECT_EQ(d.bytes(), std::string(32 * 32 * 4, '\x77'));
  CRenderKitUI::DrawRoundFrame(d.dc(), {2, 2, 30, 30}, 2, 8, 8, 0xFF0000FF);
  EXPECT_EQ(d.at(15, 2), 0x000000FFu);
  EXPECT_EQ(d.at(15, 3), 0x000000FFu);
  EXPECT_EQ(d.at(15, 4), 0x77777777u);
  EXPECT_EQ(d.at(2, 2), 0x77777777u);  // the rounded corner stays outside
}

// Clip scopes: nothing drawn outside, the outer area reachable between
// UseOuterBegin and UseOuterEnd, and the clip restored at the end.
TEST(RenderClip, ClipScopesKeepDrawingInside) {
  TestDib d(40, 40, 0);
  gdi::HRGN outer = gdi::CreateRectRgn(2, 2, 38, 38);
  gdi::SelectClipRgn(d.dc(), outer);
  {
    UiLib::CClipScopeUI scope;
    UiLib::CClipScopeUI::Generate(d.dc(), {10, 10, 20, 20}, scope);
    CRenderKitUI::FillColor(d.dc(), {0, 0, 40, 40}, 0xFF0000FF, nullptr);
    UiLib::CClipScopeUI::UseOuterBegin(d.dc(), scope);
    CRenderKitUI::FillColor(d.dc(), {0, 0, 40, 3}, 0xFF00FF00, nullptr);
    UiLib::CClipScopeUI::UseOuterEnd(d.dc(), scope);
    CRenderKitUI::FillColor(d.dc(), {0, 30, 40, 40}, 0xFFFF0000, nullptr);  // outside the scope: nothing
  }
  EXPECT_EQ(d.at(10, 10), 0x000000FFu);
  EXPECT_EQ(d.at(19, 19), 0x000000FFu);
  EXPECT_EQ(d.at(9, 10), 0u);
  EXPECT_EQ(d.at(20, 19), 0u);
  EXPECT_EQ(d.at(5, 2), 0x0000FF00u);  // the outer clip held
  EXPECT_EQ(d.at(5, 1), 0u);
  EXPECT_EQ(d.at(5, 35), 0u);
  // Restored: the outer clip again.
  CRenderKitUI::FillColor(d.dc(), {0, 0, 40, 40}, 0xFF123456, nullptr);
  EXPECT_EQ(d.at(2, 2), 0x00123456u);
  EXPECT_EQ(d.at(1, 1), 0u);
  {
    UiLib::CClipScopeUI round;
    UiLib::CClipScopeUI::GenerateRound(d.dc(), {0, 0, 40, 40}, {5, 5, 34, 34}, 16, 16, round);
    CRenderKitUI::FillColor(d.dc(), {0, 0, 40, 40}, 0xFFABCDEF, nullptr);
  }
  EXPECT_EQ(d.at(6, 6), 0x00123456u);    // cut off by the rounded corner
  EXPECT_EQ(d.at(20, 5), 0x00ABCDEFu);   // inside
  EXPECT_EQ(d.at(34, 20), 0x00ABCDEFu);  // the right edge is included
  EXPECT_EQ(d.at(35, 20), 0x00123456u);
  gdi::DeleteObject(outer);
}

// The software blend stands within 1 of AlphaBlend for premultiplied
// sources, stretched or not, with constant alphas.
TEST(RenderFill, AlphaBlendFallbackStaysWithinOneOfAlphaBlend) {
  TestDib source(12, 10);
  uint32_t seed = 99;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t a = seed >> 24;
      const uint32_t b = ((seed >> 8) & 0xFF) * a / 255, g = ((seed >> 16) & 0xFF) * a / 255,
                     r = (seed & 0xFF) * a / 255;
      source.set(x, y, a << 24 | r << 16 | g << 8 | b);
    }
  for (uint8_t constant : {255, 200, 77}) {
    TestDib a(30, 20), b(30, 20);
    paintBackground(a);
    paintBackground(b);
    const gdi::BLENDFUNCTION blend{gdi::AC_SRC_OVER, 0, constant, gdi::AC_SRC_ALPHA};
    ASSERT_TRUE(gdi::GdiAlphaBlend(a.dc(), 3, 4, 24, 10, source.dc(), 0, 0, 12, 10, blend));
    ASSERT_TRUE(CRenderKitUI::AlphaBlendFallback(b.dc(), 3, 4, 24, 10, source.dc(), 0, 0, 12, 10, blend));
    int worst = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(int(a.bits()[(y * 30 + x) * 4 + c]) - int(b.bits()[(y * 30 + x) * 4 + c])));
    EXPECT_LE(worst, 1) << int(constant);
  }
  EXPECT_FALSE(CRenderKitUI::AlphaBlendFallback(source.dc(), 0, 0, 0, 5, source.dc(), 0, 0, 1, 1,
                                                {gdi::AC_SRC_OVER, 0, 255, gdi::AC_SRC_ALPHA}));
}
