// Plain text (its layered tint on both CPU paths) and the colour adjustment
// against numpy and Python's colorsys.
#include <gtest/gtest.h>

#include <string>

#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"
#include "ui/testing/TestDib.h"
#include "ui/toolkit/render/CpuFeatures.h"
#include "ui/toolkit/render/RenderKitUI.h"
#include "ui/toolkit/render/TextTint.h"
#include "ui/toolkit/render/tests/RenderTestManager.h"

namespace gdi = platform::gdi;
using UiLib::CRenderKitUI;
using UiLib::testing::numpyCheck;
using UiLib::testing::RenderTestManager;
using UiLib::testing::TestDib;

namespace {

struct ForcedSse2 {
  explicit ForcedSse2(bool on) { UiLib::CpuFeatures::ForceSse2ForTesting(on ? 1 : 0); }
  ~ForcedSse2() { UiLib::CpuFeatures::ForceSse2ForTesting(-1); }
};

}  // namespace

// On a layered window the text is drawn white on black, tinted by its
// coverage and blended with the colour's alpha: the same picture numpy makes
// from the white-on-black rendering, on the SSE2 path and without it.
TEST(RenderText, LayeredTintMatchesNumpyOnBothPaths) {
  vantel::testing::TempDir dir("render-text-");
  RenderTestManager manager;
  manager.layered = true;
  const uint32_t colour = 0xC0E07010;
  const gdi::RECT rect{3, 2, 93, 22};
  // The white-on-black rendering the engine starts from.
  TestDib plain(90, 20);
  gdi::SetTextColor(plain.dc(), gdi::RGB(255, 255, 255));
  gdi::SetBkColor(plain.dc(), gdi::RGB(0, 0, 0));
  gdi::SetBkMode(plain.dc(), gdi::OPAQUE);
  gdi::RECT local{0, 0, 90, 20};
  gdi::DrawTextW(plain.dc(), u"Tinted gyp 123", -1, &local, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
  const std::string coverage = plain.save(dir.file("coverage.raw"));
  std::string results[2];
  for (bool sse2 : {false, true}) {
    ForcedSse2 forced(sse2);
    EXPECT_EQ(UiLib::CpuFeatures::GetInstance().HasSSE2(), sse2);
    TestDib d(100, 30);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 100; ++x) d.set(x, y, 0xFF000000u | uint32_t(x * 2) << 8 | uint32_t(y * 8));
    const std::string before = d.save(dir.file("before.raw"));
    gdi::RECT r = rect;
    CRenderKitUI::DrawPlainText(d.dc(), &manager, r, u"Tinted gyp 123", colour, UiLib::ThemeFontRef(),
                                gdi::DT_SINGLELINE | gdi::DT_VCENTER);
    const std::string code =
        "bg = np.fromfile(sys.argv[1], np.uint8).reshape(30, 100, 4).astype(np.int64)\n"
        "got = np.fromfile(sys.argv[2], np.uint8).reshape(30, 100, 4).astype(np.int64)\n"
        "cov = np.fromfile(sys.argv[3], np.uint8).reshape(20, 90, 4)[..., 0].astype(np.int64)\n"
        "colour = " +
        std::to_string(colour) +
        "\n"
        "c = np.array([colour & 255, (colour >> 8) & 255, (colour >> 16) & 255])\n"
        "src = np.dstack([(c[None, None, :] * cov[..., None]) >> 8, cov])\n"
        "k = colour >> 24\n"
        "sc = (src * k + 127) // 255\n"
        "want = bg.copy()\n"
        "region = want[2:22, 3:93]\n"
        "region[:] = np.minimum(255, sc + (region * (255 - sc[..., 3:4]) + 127) // 255)\n"
        "print('ok' if (want == got).all() and cov.max() > 200 else 'differs in %d bytes' % (want != got).sum())\n";
    EXPECT_EQ(numpyCheck(code, {before, d.save(dir.file("after.raw")), coverage}), "") << "sse2 " << sse2;
    results[sse2] = d.bytes();
  }
  EXPECT_EQ(results[0], results[1]);
  // Unforced, the processor answers: every x86-64 processor has SSE2.
  EXPECT_TRUE(UiLib::CpuFeatures::GetInstance().HasSSE2());
  EXPECT_NE(UiLib::CpuFeatures::GetInstance().GetFeatures() & UiLib::CpuFeatures::kSse, 0u);
  // The two tint forms agree on every coverage and colour byte, at any length.
  for (uint32_t argb : {0xFFFFFFFFu, 0x80123456u, 0x01FF00FFu, 0xFF000000u}) {
    std::string a(4 * 259, '\0');
    for (size_t i = 0; i < 259; ++i) a[i * 4] = char(i & 0xFF), a[i * 4 + 1] = char(i * 7), a[i * 4 + 3] = char(i * 3);
    std::string b = a;
    UiLib::TintCoverage(reinterpret_cast<uint8_t*>(a.data()), 259, argb);
    UiLib::TintCoverageSse2(reinterpret_cast<uint8_t*>(b.data()), 259, argb);
    EXPECT_EQ(a, b) << std::hex << argb;
  }
}

// Without a layered window the text goes straight through DrawTextW with a
// transparent background; measuring needs text and a manager, and measuring
// on a layered window draws nothing.
TEST(RenderText, PlainTextMeasuresAndDrawsDirectly) {
  RenderTestManager manager;
  TestDib d(120, 30, 0xFF);
  gdi::RECT r{0, 0, 120, 30};
  CRenderKitUI::DrawPlainText(d.dc(), &manager, r, u"a&b", 0xFF000000, UiLib::ThemeFontRef(), gdi::DT_SINGLELINE);
  const auto measured = CRenderKitUI::MeasurePlainText(d.dc(), &manager, u"a&b", UiLib::ThemeFontRef());
  gdi::SIZE direct{};
  gdi::GetTextExtentPoint32W(d.dc(), u"a&b", 3, &direct);
  EXPECT_EQ(measured.cx, direct.cx);  // "&" is shown, not taken as a prefix
  EXPECT_GT(measured.cx, 0);
  int inked = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 120; ++x) inked += d.at(x, y) != 0xFFFFFFFFu;
  EXPECT_GT(inked, 10);
  const auto none = CRenderKitUI::MeasurePlainText(d.dc(), &manager, nullptr, UiLib::ThemeFontRef());
  EXPECT_EQ(none.cx, 0);
  EXPECT_EQ(CRenderKitUI::MeasurePlainText(d.dc(), nullptr, u"x", UiLib::ThemeFontRef()).cy, 0);
  manager.layered = true;
  TestDib untouched(60, 20, 0x44);
  gdi::RECT calc{0, 0, 60, 20};
  CRenderKitUI::DrawPlainText(untouched.dc(), &manager, calc, u"measure", 0xFF000000, UiLib::ThemeFontRef(),
                              gdi::DT_CALCRECT | gdi::DT_SINGLELINE);
  EXPECT_EQ(untouched.bytes(), std::string(60 * 20 * 4, '\x44'));
  EXPECT_EQ(calc.right, CRenderKitUI::MeasurePlainText(untouched.dc(), &manager, u"measure", UiLib::ThemeFontRef()).cx);
}

// Hue, saturation and lightness against colorsys over random colours
// (within 1 per channel); (180, 100, 100) keeps every bit, alpha too.
TEST(RenderColor, AdjustColorHslMatchesColorsys) {
  std::string rows, got;
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const int adjustments[][3] = {{180, 100, 100}, {90, 100, 100}, {270, 80, 120},  {180, 50, 100},
                                {200, 150, 60},  {10, 100, 100}, {359, 100, 140}, {0, 0, 100}};
  for (int i = 0; i < 200; ++i) {
    const uint32_t colour = next();
    const int* a = adjustments[i % 8];
    const uint32_t out = CRenderKitUI::AdjustColorHSL(colour, int16_t(a[0]), int16_t(a[1]), int16_t(a[2]));
    if (a[0] == 180 && a[1] == 100 && a[2] == 100) {
      EXPECT_EQ(out, colour);
    }
    EXPECT_EQ(out >> 24, colour >> 24);
    rows += "(" + std::to_string(colour) + "," + std::to_string(a[0]) + "," + std::to_string(a[1]) + "," +
            std::to_string(a[2]) + "," + std::to_string(out) + "),";
  }
  const std::string code =
      "import colorsys\n"
      "worst = 0\n"
      "for c, H, S, L, out in [" +
      rows +
      "]:\n"
      "    r, g, b = (c & 255) / 255, ((c >> 8) & 255) / 255, ((c >> 16) & 255) / 255\n"
      "    if (H, S, L) == (180, 100, 100):\n"
      "        want = c\n"
      "    else:\n"
      "        h, l, s = colorsys.rgb_to_hls(r, g, b)\n"
      "        h = h * 360 + H - 180\n"
      "        if h <= 0: h += 360\n"
      "        rr, gg, bb = colorsys.hls_to_rgb((h / 360) % 1.0, l * L / 100, s * S / 100)\n"
      "        ch = [int(min(max(v * 255, 0), 255)) for v in (rr, gg, bb)]\n"
      "        want = (c & 0xFF000000) | ch[2] << 16 | ch[1] << 8 | ch[0]\n"
      "    worst = max([worst] + [abs(((want >> s) & 255) - ((out >> s) & 255)) for s in (0, 8, 16, 24)])\n"
      "print('ok' if worst <= 1 else 'off by %d' % worst)\n";
  EXPECT_EQ(numpyCheck(code), "");
}
