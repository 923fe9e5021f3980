// Fonts and text of the GDI stand-in against outside references: widths
// against hb-shape's advances, metrics and ink against Pillow's rendering of
// the same face. The test program runs with FONTCONFIG_FILE naming the
// fonts-dejavu-core faces only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "support/TextConv.h"
#include "support/testing/LineForm.h"
#include "support/testing/RunProcess.h"

using namespace platform::gdi;

namespace {

constexpr char kSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kSansBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct TextDib {
  TextDib(int w, int h) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{40, w, -h, 1, 32, BI_RGB, uint32_t(4 * w * h), 0, 0, 0, 0};
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint8_t*>(p);
    std::memset(bits, 0xFF, size_t(w) * h * 4);
    old = SelectObject(dc, bitmap);
  }
  ~TextDib() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  // The box of pixels darker than white: left, top, right, bottom (exclusive).
  std::vector<int> ink() const {
    int l = width, t = height, r = -1, b = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (bits[(size_t(y) * width + x) * 4 + 1] < 255) {
          l = std::min(l, x);
          t = std::min(t, y);
          r = std::max(r, x);
          b = std::max(b, y);
        }
    return {l, t, r + 1, b + 1};
  }
  std::string bytes() const { return std::string(reinterpret_cast<char*>(bits), size_t(width) * height * 4); }

  int width, height;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  uint8_t* bits;
};

HFONT font(const char16_t* face, int pixels, int weight = FW_NORMAL) {
  LOGFONTW lf{};
  lf.lfHeight = -pixels;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::u16string name(face);
  std::copy(name.begin(), name.end(), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

// The sum of the advances hb-shape gives at the size (in 1/64 pixel).
long hbAdvance(const std::string& file, int pixels, const std::string& text) {
  const auto run =
      vantel::testing::runProcess({"hb-shape", "--font-funcs=ot", "--font-size=" + std::to_string(pixels * 64),
                                   "--no-glyph-names", "--no-clusters", file, text});
  EXPECT_EQ(run.status, 0) << run.describe();
  long sum = 0;
  // Every "+N" of the output; N may carry a minus.
  for (const auto& advance : vantel::testing::findEveryForm(run.out, "+%i")) sum += std::stol(advance.fields[0]);
  return sum;
}

std::string python(const std::string& code, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", code};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = vantel::testing::runProcess(argv);
  EXPECT_EQ(run.status, 0) << run.describe();
  std::string out = run.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

// Widths are the sums of HarfBuzz's advances rounded to whole pixels; the
// height is the font's ascent plus descent as Pillow reads them.
TEST(GdiText, ExtentsAreHbShapeAdvancesAndMetricsArePillows) {
  TextDib d(8, 8);
  struct Case {
    const char16_t* face;
    int weight;
    const char* file;
  };
  const Case faces[] = {
      {u"DejaVu Sans", FW_NORMAL, kSans}, {u"DejaVu Sans", FW_BOLD, kSansBold}, {u"No Such Face", FW_NORMAL, kSans}};
  const char* texts[] = {"Hello, World", "iiii", "WAVE To", "x", "Ärger über Öl", "The quick brown fox jumps"};
  for (const Case& f : faces) {
    for (int pixels : {12, 17}) {
      HFONT h = font(f.face, pixels, f.weight);
      HGDIOBJ old = SelectObject(d.dc, h);
      TEXTMETRICW tm{};
      ASSERT_TRUE(GetTextMetricsW(d.dc, &tm));
      const std::string pillow = python("from PIL import ImageFont\nf = ImageFont.truetype('" + std::string(f.file) +
                                        "', " + std::to_string(pixels) + ")\na, d = f.getmetrics()\nprint(a, d)");
      EXPECT_EQ(pillow, std::to_string(tm.tmAscent) + " " + std::to_string(tm.tmDescent)) << f.file << " " << pixels;
      EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
      EXPECT_EQ(tm.tmWeight, f.weight);
      for (const char* text : texts) {
        const std::u16string wide = support::utf8ToUtf16(text);
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32W(d.dc, wide.c_str(), int(wide.size()), &size));
        EXPECT_EQ(size.cx, (hbAdvance(f.file, pixels, text) + 32) >> 6) << text << " " << pixels;
        EXPECT_EQ(size.cy, tm.tmHeight);
      }
      // A, B and C widths add up to the advance of the character alone.
      ABC abc[3]{};
      ASSERT_TRUE(GetCharABCWidthsW(d.dc, 'W', 'Y', abc));
      for (int i = 0; i < 3; ++i) {
        const std::string one(1, char('W' + i));
        EXPECT_EQ(abc[i].abcA + int(abc[i].abcB) + abc[i].abcC, (hbAdvance(f.file, pixels, one) + 32) >> 6) << one;
        EXPECT_GT(abc[i].abcB, 0u);
      }
      SelectObject(d.dc, old);
      DeleteObject(h);
    }
  }
}

// Centred single-line text lands where Pillow draws the same string with the
// same face at the same place (ink boxes within 2 pixels).
TEST(GdiText, CentredTextInkMatchesPillow) {
  struct Case {
    const char* text;
    int pixels;
    int w, h;
  };
  const Case cases[] = {{"Hello, World", 12, 200, 40}, {"Vantel gyp", 17, 150, 31}, {"OK", 12, 61, 25}};
  for (const Case& c : cases) {
    TextDib d(c.w, c.h);
    HFONT h = font(u"DejaVu Sans", c.pixels);
    HGDIOBJ old = SelectObject(d.dc, h);
    SetBkMode(d.dc, TRANSPARENT);
    SetTextColor(d.dc, RGB(0, 0, 0));
    const std::u16string wide = support::utf8ToUtf16(c.text);
    RECT r{0, 0, c.w, c.h};
    EXPECT_GT(DrawTextW(d.dc, wide.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX), 0);
    const std::vector<int> got = d.ink();
    const std::string code =
        "from PIL import Image, ImageDraw, ImageFont\n"
        "f = ImageFont.truetype('" +
        std::string(kSans) + "', " + std::to_string(c.pixels) +
        ")\n"
        "w, h, text = " +
        std::to_string(c.w) + ", " + std::to_string(c.h) + ", '" + c.text +
        "'\n"
        "a, d = f.getmetrics()\n"
        "x = (w - round(f.getlength(text))) // 2\n"
        "y = (h - (a + d)) // 2\n"
        "im = Image.new('L', (w, h), 255)\n"
        "ImageDraw.Draw(im).text((x, y), text, font=f, fill=0, anchor='la')\n"
        "l, t, r, b = Image.eval(im, lambda v: 255 - v).getbbox()\n"
        "got = [int(v) for v in '" +
        std::to_string(got[0]) + " " + std::to_string(got[1]) + " " + std::to_string(got[2]) + " " +
        std::to_string(got[3]) +
        "'.split()]\n"
        "off = max(abs(p - q) for p, q in zip([l, t, r, b], got))\n"
        "print('ok' if off <= 2 else 'pillow %s, ours %s' % ([l, t, r, b], got))\n";
    EXPECT_EQ(python(code), "ok") << c.text;
    SelectObject(d.dc, old);
    DeleteObject(h);
  }
}

// Line breaking, ellipses, prefixes and the measuring rectangle.
TEST(GdiText, LineCountsEllipsesAndPrefixes) {
  TextDib d(300, 120);
  HFONT h = font(u"DejaVu Sans", 12);
  HGDIOBJ old = SelectObject(d.dc, h);
  TEXTMETRICW tm{};
  GetTextMetricsW(d.dc, &tm);
  auto width = [&](const char16_t* text) {
    SIZE s{};
    GetTextExtentPoint32W(d.dc, text, int(std::u16string(text).size()), &s);
    return int(s.cx);
  };
  const int two = width(u"alpha beta");
  struct Case {
    const char16_t* text;
    int rectWidth;
    uint32_t format;
    int lines;
  };
  const Case cases[] = {
      {u"alpha beta gamma", 1000, DT_WORDBREAK, 1},
      {u"alpha beta gamma", two, DT_WORDBREAK, 2},
      {u"alpha beta gamma", two - 1, DT_WORDBREAK, 3},
      {u"alpha beta gamma", 1, DT_WORDBREAK, 3},  // words are never split
      {u"alpha beta gamma", 1, 0, 1},
      {u"one\ntwo\r\nthree", 1000, 0, 3},
      {u"one\ntwo\r\nthree", 1000, DT_SINGLELINE, 1},
      {u"one two\nalpha beta gamma", two, DT_WORDBREAK, 3},
      {u"", 100, 0, 1},
  };
  for (const Case& c : cases) {
    RECT r{10, 5, 10 + c.rectWidth, 6};
    const int height = DrawTextW(d.dc, c.text, -1, &r, c.format | DT_CALCRECT);
    EXPECT_EQ(height, c.lines * tm.tmHeight) << support::utf16ToUtf8(c.text) << " in " << c.rectWidth;
    EXPECT_EQ(r.bottom - r.top, height);
  }
  // A measured line is as wide as its extent.
  RECT r{0, 0, 0, 0};
  DrawTextW(d.dc, u"alpha beta", -1, &r, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(r.right, two);

  // An ellipsis ends a line that does not fit: the same pixels as drawing
  // the longest start that fits with "..." after it.
  SetBkMode(d.dc, TRANSPARENT);
  const std::u16string text = u"Hello, World and more";
  for (int rectWidth : {40, 60, 90, 500}) {
    std::u16string expected = text;
    if (width(text.c_str()) > rectWidth) {
      while (!expected.empty() && width((expected + u"...").c_str()) > rectWidth) expected.pop_back();
      expected += u"...";
    }
    TextDib a(300, 20), b(300, 20);
    for (TextDib* t : {&a, &b}) {
      SelectObject(t->dc, h);
      SetBkMode(t->dc, TRANSPARENT);
    }
    RECT ra{0, 0, rectWidth, 20}, rb{0, 0, rectWidth, 20};
    DrawTextW(a.dc, text.c_str(), -1, &ra, DT_SINGLELINE | DT_END_ELLIPSIS);
    DrawTextW(b.dc, expected.c_str(), -1, &rb, DT_SINGLELINE);
    EXPECT_EQ(a.bytes(), b.bytes()) << rectWidth;
    EXPECT_LE(a.ink()[2], rectWidth);
    SelectObject(a.dc, GetStockObject(DEFAULT_GUI_FONT));
    SelectObject(b.dc, GetStockObject(DEFAULT_GUI_FONT));
  }
  // "&&" shows one "&"; "&x" shows "x"; DT_NOPREFIX shows them as written.
  RECT p{0, 0, 0, 0}, q{0, 0, 0, 0}, n{0, 0, 0, 0};
  DrawTextW(d.dc, u"Save && E&xit", -1, &p, DT_CALCRECT | DT_SINGLELINE);
  DrawTextW(d.dc, u"Save & Exit", -1, &q, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  DrawTextW(d.dc, u"Save && E&xit", -1, &n, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(p.right, q.right);
  EXPECT_GT(n.right, q.right);
  SelectObject(d.dc, old);
  DeleteObject(h);
}

// A line far wider than its box is cut as a short one is: the pixels match
// drawing the start the one-character-at-a-time rule keeps, and the shaping
// done stays near what the box shows, whatever the line's length.
TEST(GdiText, EllipsisOfAVeryLongLineMeasuresABoundedAmount) {
  HFONT h = font(u"DejaVu Sans", 12);
  TextDib probe(10, 10);
  HGDIOBJ old = SelectObject(probe.dc, h);
  auto width = [&](const std::u16string& text) {
    SIZE s{};
    GetTextExtentPoint32W(probe.dc, text.c_str(), int(text.size()), &s);
    return int(s.cx);
  };
  const std::u16string phrase = u"Hello, World and more ";
  std::u16string longLine;
  for (int i = 0; i < 50000; ++i) longLine += phrase;  // 1.1 million units
  struct Case {
    std::u16string text;
    int rectWidth;
  };
  const Case cases[] = {{phrase + phrase, 40},   {phrase + phrase, 90}, {phrase + phrase, 1},
                        {phrase + phrase, 1000}, {longLine, 90},        {longLine, 290}};
  for (const Case& c : cases) {
    // The rule as it was: drop the last unit until the rest fits with "...".
    // (Both long lines are far wider than their boxes within 120 units.)
    std::u16string expected = c.text.substr(0, 120);
    if (width(expected) > c.rectWidth) {
      while (!expected.empty() && width(expected + u"...") > c.rectWidth) expected.pop_back();
      expected += u"...";
    }
    TextDib a(300, 20), b(300, 20);
    for (TextDib* t : {&a, &b}) {
      SelectObject(t->dc, h);
      SetBkMode(t->dc, TRANSPARENT);
    }
    RECT ra{0, 0, c.rectWidth, 20}, rb{0, 0, c.rectWidth, 20};
    const uint64_t before = shapedTextUnitsForTesting();
    DrawTextW(a.dc, c.text.c_str(), int(c.text.size()), &ra, DT_SINGLELINE | DT_END_ELLIPSIS);
    const uint64_t shaped = shapedTextUnitsForTesting() - before;
    DrawTextW(b.dc, expected.c_str(), -1, &rb, DT_SINGLELINE);
    EXPECT_EQ(a.bytes(), b.bytes()) << c.text.size() << " units in " << c.rectWidth;
    // A cut line: its start is measured a few times, never the whole line.
    if (c.text.size() > 1000) {
      EXPECT_LT(shaped, 20u * 1024) << c.rectWidth;
    }
    SelectObject(a.dc, GetStockObject(DEFAULT_GUI_FONT));
    SelectObject(b.dc, GetStockObject(DEFAULT_GUI_FONT));
  }
  SelectObject(probe.dc, old);
  DeleteObject(h);
}

// Text blends by coverage, leaves the fourth byte 0 where it draws, and an
// opaque background fills the line's cell.
TEST(GdiText, TextPixelsBlendByCoverageAndWriteNoAlpha) {
  TextDib d(80, 20);
  SetTextColor(d.dc, RGB(255, 255, 255));
  SetBkColor(d.dc, RGB(0, 0, 0));
  SetBkMode(d.dc, OPAQUE);
  ASSERT_TRUE(TextOutW(d.dc, 2, 1, u"Wg", 2));
  TEXTMETRICW tm{};
  GetTextMetricsW(d.dc, &tm);
  SIZE size{};
  GetTextExtentPoint32W(d.dc, u"Wg", 2, &size);
  int grey = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 80; ++x) {
      const uint8_t* p = d.bits + (size_t(y) * 80 + x) * 4;
      const bool inCell = x >= 2 && x < 2 + size.cx && y >= 1 && y < 1 + tm.tmHeight;
      if (!inCell) continue;
      EXPECT_EQ(p[3], 0) << x << "," << y;
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
      grey += p[0] > 0 && p[0] < 255;
    }
  EXPECT_GT(grey, 5);  // anti-aliased edges
  EXPECT_EQ(d.bits[(size_t(0) * 80 + 0) * 4 + 3], 0xFF);
}
