// Tagged rich text against the GDI stand-in's own text primitives: every tag
// letter drawn beside the same text drawn by hand, a link split over two
// lines, cutting and ellipsis, image frames, escapes, malformed markup, and
// the measured size checked against HarfBuzz's hb-shape and the font file's
// own metrics read by Python.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"
#include "ui/testing/TestDib.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/render/RenderKitUI.h"
#include "ui/toolkit/render/tests/RenderTestManager.h"

namespace gdi = platform::gdi;
using UiLib::CRenderKitUI;
using UiLib::CUIString;
using UiLib::testing::numpyCheck;
using UiLib::testing::RenderTestManager;
using UiLib::testing::runPython;
using UiLib::testing::TestDib;

namespace {

// "" when the surfaces are equal, else how many pixels differ and where the
// first is.
std::string pixelDiff(const std::string& actual, const std::string& expected, int width) {
  if (actual.size() != expected.size()) return "sizes differ";
  int count = 0;
  std::string first;
  for (size_t i = 0; i + 3 < actual.size(); i += 4) {
    if (actual.compare(i, 4, expected, i, 4) == 0) continue;
    // Only the first difference has its position recorded. At width 200, byte offset 808 is pixel
    // 202, reported as (2, 1).
    if (count++ == 0) {
      const size_t p = i / 4;
      first = " first at (" + std::to_string(p % static_cast<size_t>(width)) + ", " +
              std::to_string(p / static_cast<size_t>(width)) + ")";
    }
  }
  return count ? std::to_string(count) + " pixels differ," + first : "";
}

// Surfaces compared by the tests keep this size even when the text rectangle is narrower, so
// pixels drawn outside the rectangle show up as differences.
constexpr int kWidth = 200, kHeight = 60;
constexpr uint32_t kBlack = 0xFF000000;

// Compares two renderings of the same text: draw() sends markup through DrawRichText, and byHand()
// repeats the expected result with plain GDI calls. Both start from a white surface of the same
// size, so their bytes can be compared directly. They share manager_, through which font() finds
// or makes fonts; each test gets a new fixture and so a new manager.
class RichText : public ::testing::Test {
 protected:
  void SetUp() override { UiLib::testing::setTestDpi(96); }

  // The markup drawn on white into (0, 0, width, height).
  std::string draw(const char16_t* text, uint32_t format = 0, int width = kWidth, int height = kHeight) {
    TestDib dib(kWidth, kHeight, 0xFF);
    gdi::RECT rect{0, 0, width, height};
    // The link count is passed by reference, so a variable is needed even when no links are
    // wanted; zero goes with the null arrays.
    int none = 0;
    CRenderKitUI::DrawRichText(dib.dc(), &manager_, rect, text, kBlack, nullptr, nullptr, none, format);
    return dib.bytes();
  }
  // The same surface drawn by hand with the stand-in's text calls, clipped to
  // (0, 0, width, height).
  std::string byHand(const std::function<void(gdi::HDC)>& paint, int width = kWidth, int height = kHeight) {
    TestDib dib(kWidth, kHeight, 0xFF);
    gdi::HRGN clip = gdi::CreateRectRgn(0, 0, width, height);
    gdi::SelectClipRgn(dib.dc(), clip);
    // SelectClipRgn works on a copy of the region, so the handle can be deleted while the clip
    // stays in force.
    gdi::DeleteObject(clip);
    // A DC starts in OPAQUE mode, which would fill the text cells with the background colour.
    // These settings come before paint() so that a case can override them.
    gdi::SetBkMode(dib.dc(), gdi::TRANSPARENT);
    gdi::SetTextColor(dib.dc(), gdi::RGB(0, 0, 0));
    gdi::SelectObject(dib.dc(), font(false, false, false, 16));
    paint(dib.dc());
    return dib.bytes();
  }
  // Looks before adding, so asking twice for one variant does not make a second font. The manager
  // keeps the handle, so callers must not delete it. The flags come before the size here, unlike
  // in FindFont and AddFont.
  gdi::HFONT font(bool bold, bool underline, bool italic, int size, const char16_t* face = u"DejaVu Sans") {
    gdi::HFONT found = manager_.FindFont(face, size, bold, underline, italic);
    return found ? found : manager_.AddFont(face, size, bold, underline, italic);
  }
  // Measures with whatever font is selected in the DC at the time, so a run's width must be taken
  // before switching to another font.
  static int widthOf(gdi::HDC dc, const std::u16string& text) {
    gdi::SIZE size{};
    gdi::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    return size.cx;
  }
  // The step from one line's top to the next for the font selected in the DC; the tests use it as
  // the y of a second line.
  static int lineHeight(gdi::HDC dc) {
    gdi::TEXTMETRICW tm{};
    gdi::GetTextMetricsW(dc, &tm);
    return tm.tmHeight + tm.tmExternalLeading;
  }

  RenderTestManager manager_;
};

TEST_F(RichText, TextWithoutTagsIsDrawnAsDrawTextDrawsIt) {
  struct Case {
    const char16_t* text;
    uint32_t format;
  };
  const Case cases[] = {
      {u"Plain words & more", 0},
      {u"two\nlines", 0},
      {u"at the right", gdi::DT_RIGHT | gdi::DT_SINGLELINE},
      {u"low", gdi::DT_BOTTOM | gdi::DT_SINGLELINE},
  };
  for (const Case& c : cases) {
    // The text lengths are 18, 9, 12 and 3, all different, so the length is enough to tell which
    // case failed.
    SCOPED_TRACE(CUIString(c.text).GetLength());
    const std::string expected = byHand([&](gdi::HDC dc) {
      gdi::RECT rect{0, 0, kWidth, kHeight};
      // Without DT_NOPREFIX, DrawText would take the ampersand in the first case as a prefix mark
      // and not draw it as text.
      gdi::DrawTextW(dc, c.text, -1, &rect, c.format | gdi::DT_NOPREFIX);
    });
    EXPECT_EQ(pixelDiff(draw(c.text, c.format), expected, kWidth), "");
  }
}

TEST_F(RichText, EachTagLetterAgainstTheSameTextDrawnByHand) {
  manager_.GetDefaultFontRecord();
  // The font-by-index case relies on this being index 0, so keep it ahead of anything that calls
  // font(), which may add fonts of its own.
  manager_.AddFont(u"DejaVu Serif", 20, false, false, false);  // font index 0
  struct Case {
    const char* name;
    const char16_t* markup;
    std::function<void(gdi::HDC)> paint;
  };
  // The paint functions capture the fixture and use its font(), so the variants they need go into
  // the same manager that DrawRichText searches.
  const Case cases[] = {
      {"bold", u"a<b>bold</b>z",
       [&](gdi::HDC dc) {
         const int a = widthOf(dc, u"a");
         gdi::TextOutW(dc, 0, 0, u"a", 1);
         gdi::SelectObject(dc, font(true, false, false, 16));
         gdi::TextOutW(dc, a, 0, u"bold", 4);
         // Measured while the bold font is still selected, since the regular font can give the
         // word another width. The last letter then starts at the sum of both widths.
         const int b = widthOf(dc, u"bold");
         gdi::SelectObject(dc, font(false, false, false, 16));
         gdi::TextOutW(dc, a + b, 0, u"z", 1);
       }},
      {"colour", u"<c #FF00A000>green</c>",
       [&](gdi::HDC dc) {
         gdi::SetTextColor(dc, gdi::RGB(0, 0xA0, 0));
         gdi::TextOutW(dc, 0, 0, u"green", 5);
       }},
      {"font by index", u"<f 0>serif</f>",
       [&](gdi::HDC dc) {
         // Face, size and flags repeat those of the AddFont call above, so font() finds that font
         // and does not add another.
         gdi::SelectObject(dc, font(false, false, false, 20, u"DejaVu Serif"));
         gdi::TextOutW(dc, 0, 0, u"serif", 5);
       }},
      {"font by face, size and words", u"<f DejaVu Serif 13 BOLD>serif</f>",
       [&](gdi::HDC dc) {
         // A smaller font sits at the bottom of the default font's line.
         const int line = lineHeight(dc);
         gdi::SelectObject(dc, font(true, false, false, 13, u"DejaVu Serif"));
         // The variable line holds the default font's height, while lineHeight() now measures the
         // 13-pixel font. If they were 19 and 15, the text would start at y 4.
         gdi::TextOutW(dc, 0, line - lineHeight(dc), u"serif", 5);
       }},

      {"background", u"<g #FFFF0000>on red</g>",
       [&](gdi::HDC dc) {
         gdi::SetBkMode(dc, gdi::OPAQUE);
         gdi::SetBkColor(dc, gdi::RGB(0xFF, 0, 0));
         gdi::TextOutW(dc, 0, 0, u"on red", 6);
       }},
      {"selection", u"<s>picked</s>",
       [&](gdi::HDC dc) {
         gdi::SetBkMode(dc, gdi::OPAQUE);
         // This has to agree with the selection colour the test manager hands out, as the tag
         // itself names no colour.
         gdi::SetBkColor(dc, gdi::RGB(0xBA, 0xE4, 0xFF));
         gdi::TextOutW(dc, 0, 0, u"picked", 6);
       }},
      {"line end", u"up<n>down",
       [&](gdi::HDC dc) {
         gdi::TextOutW(dc, 0, 0, u"up", 2);
         gdi::TextOutW(dc, 0, lineHeight(dc), u"down", 4);
       }},
      {"paragraph spacing", u"up<p 6>down</p>",
       [&](gdi::HDC dc) {
         // The spacing raises the line it opens on and the next; text sits
         // at the bottom of its line.
         gdi::TextOutW(dc, 0, 6, u"up", 2);
         // The first line is 6 pixels taller, so the second starts at its height plus 6. The
         // second line's own 6 pixels push its text down again, which makes 12.
         gdi::TextOutW(dc, 0, lineHeight(dc) + 12, u"down", 4);
       }},
      {"raw text", u"<r><b>x</r>", [&](gdi::HDC dc) { gdi::TextOutW(dc, 0, 0, u"<b>x", 4); }},
      {"horizontal move", u"<x 17>moved", [&](gdi::HDC dc) { gdi::TextOutW(dc, 17, 0, u"moved", 5); }},
      {"vertical offset", u"<Y 5>low</Y>", [&](gdi::HDC dc) { gdi::TextOutW(dc, 0, 5, u"low", 3); }},
      {"link colour", u"<a http://x>go</a>",
       [&](gdi::HDC dc) {
         // The tag carries only a target, so this blue has to match the manager's default link
         // colour.
         gdi::SetTextColor(dc, gdi::RGB(0, 0, 0xFF));
         gdi::TextOutW(dc, 0, 0, u"go", 2);
       }},
      {"unknown letter", u"<q what ever>text", [&](gdi::HDC dc) { gdi::TextOutW(dc, 0, 0, u"text", 4); }},
      {"rounded background", u"<g #FF00FF00><R 6,6>pill</R></g>",
       [&](gdi::HDC dc) {
         const int w = widthOf(dc, u"pill");
         gdi::SetBkColor(dc, gdi::RGB(0, 0xFF, 0));
         // Saving the DC lets RestoreDC undo the rounded clip and the background mode together.
         const int saved = gdi::SaveDC(dc);
         gdi::HRGN round = gdi::CreateRoundRectRgn(0, 0, w, lineHeight(dc) + 2, 6, 6);
         // RGN_AND narrows the clip set by byHand() instead of replacing it. Without the rounded
         // clip, the opaque text drawn below would paint over the corners that should stay white.
         gdi::ExtSelectClipRgn(dc, round, gdi::RGN_AND);
         gdi::HBRUSH brush = gdi::CreateSolidBrush(gdi::RGB(0, 0xFF, 0));
         gdi::FillRgn(dc, round, brush);
         gdi::DeleteObject(brush);
         gdi::SetBkMode(dc, gdi::OPAQUE);
         gdi::TextOutW(dc, 0, 0, u"pill", 4);
         gdi::RestoreDC(dc, saved);
         gdi::DeleteObject(round);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drawn before the markup, so the fonts a case asks for are already in the manager when
    // DrawRichText runs.
    const std::string expected = byHand(c.paint);
    EXPECT_EQ(pixelDiff(draw(c.markup), expected, kWidth), "");
  }
  // Centred on one line, the rectangle is narrowed around the measured
  // text; without DT_SINGLELINE each run is centred on its own.
  const std::string narrowed =
      byHand([&](gdi::HDC dc) { gdi::TextOutW(dc, kWidth / 2 - widthOf(dc, u"centred") / 2, 0, u"centred", 7); });
  EXPECT_EQ(pixelDiff(draw(u"centred", gdi::DT_CENTER | gdi::DT_SINGLELINE), narrowed, kWidth), "");
  const std::string perRun = byHand([&](gdi::HDC dc) {
    // The two centring forms round differently: for text 53 pixels wide, this one gives (200 - 53)
    // / 2 = 73, while the single-line form above gives 100 - 26 = 74.
    gdi::TextOutW(dc, (kWidth - widthOf(dc, u"one")) / 2, 0, u"one", 3);
    gdi::TextOutW(dc, (kWidth - widthOf(dc, u"three")) / 2, lineHeight(dc), u"three", 5);
  });
  EXPECT_EQ(pixelDiff(draw(u"one\nthree", gdi::DT_CENTER), perRun, kWidth), "");

  // Italic and underline choose those variants of the current font (the
  // stand-in's test faces draw them as the plain face).
  draw(u"<i>slanted</i> <u>lined</u> <f DejaVu Sans 11 bold italic underline>all</f>");
  // FindFont takes its flags in the order bold, underline, italic, so this asks for the italic
  // variant and the next line for the underlined one.
  EXPECT_NE(manager_.FindFont(u"DejaVu Sans", 16, false, false, true), nullptr);
  EXPECT_NE(manager_.FindFont(u"DejaVu Sans", 16, false, true, false), nullptr);
  EXPECT_NE(manager_.FindFont(u"DejaVu Sans", 11, true, true, true), nullptr);
  // Fonts are found before they are made again.
  const int added = manager_.added;
  // Both variants exist by now, bold from the first case and italic from the markup drawn above,
  // so the count of added fonts must not move.
  draw(u"<b>bold</b><i>slanted</i>");
  EXPECT_EQ(manager_.added, added);
}

TEST_F(RichText, ALinkBrokenOverTwoLinesGivesTwoRectanglesWithOneTarget) {
  TestDib dib(kWidth, kHeight, 0xFF);
  gdi::SelectObject(dib.dc(), font(false, false, false, 16));
  const int lead = widthOf(dib.dc(), u"see ");
  const int height = lineHeight(dib.dc());
  // Leaves room for the first two words and 2 pixels more, too little for the word after them, so
  // the break falls inside the link.
  const int width = lead + widthOf(dib.dc(), u"the") + 2;
  gdi::RECT links[4]{};
  CUIString targets[4];
  int count = 4;
  gdi::RECT rect{0, 0, width, kHeight};
  CRenderKitUI::DrawRichText(dib.dc(), &manager_, rect, u"see <a https://t.example/>the link</a> ok", kBlack, links,
                             targets, count, gdi::DT_WORDBREAK);
  // The count goes in as the room in the arrays, 4, and comes back as the number of rectangles
  // filled. The test stops here if it is wrong, because the checks below read both entries.
  ASSERT_EQ(count, 2);
  EXPECT_EQ(targets[0], u"https://t.example/");
  EXPECT_EQ(targets[1], u"https://t.example/");
  // The first part begins where the plain text before it ends; its right edge is only checked to
  // lie within the line.
  EXPECT_EQ(links[0].left, lead);
  EXPECT_EQ(links[0].top, 0);
  EXPECT_LE(links[0].right, width);
  EXPECT_GT(links[0].right, lead);
  EXPECT_EQ(links[0].bottom, height);
  // The second part starts at the left edge of the next line, one line height down.
  EXPECT_EQ(links[1].left, 0);
  EXPECT_EQ(links[1].top, height);
  EXPECT_GT(links[1].right, 0);
  EXPECT_EQ(links[1].bottom, 2 * height);

  // The mouse over the link's second part: the link is drawn with an
  // underlined variant of its font, found by its target.
  EXPECT_EQ(manager_.FindFont(u"DejaVu Sans", 16, false, true, false), nullptr);
  // One pixel inside the second rectangle, whose left is 0 and whose top is the line height.
  manager_.mouse = {1, height + 1};
  int again = 2;
  // Passes the arrays filled by the first call again, with the count set to the two entries they
  // hold.
  CRenderKitUI::DrawRichText(dib.dc(), &manager_, rect, u"see <a https://t.example/>the link</a> ok", kBlack, links,
                             targets, again, gdi::DT_WORDBREAK);
  EXPECT_EQ(again, 2);
  EXPECT_NE(manager_.FindFont(u"DejaVu Sans", 16, false, true, false), nullptr);

  // Targets beyond the arrays' room are not recorded.
  int one = 1;
  CUIString single[1];
  gdi::RECT singleRect[1]{};
  CRenderKitUI::DrawRichText(dib.dc(), &manager_, rect, u"<a a>x</a> <a b>y</a>", kBlack, singleRect, single, one, 0);
  // Two links meet room for one: the count stays 1 and the entry kept is the first link's.
  EXPECT_EQ(one, 1);
  EXPECT_EQ(single[0], u"a");
}

TEST_F(RichText, CuttingEllipsisAndAWordWiderThanTheLine) {
  // A line too narrow for one "W" still takes one: three lines for three.
  TestDib dib(kWidth, kHeight, 0xFF);
  gdi::SelectObject(dib.dc(), font(false, false, false, 16));
  const int height = lineHeight(dib.dc());
  // Only 4 pixels wide, less than one letter. DT_CALCRECT writes the measured size back into this
  // rectangle.
  gdi::RECT narrow{0, 0, 4, 1000};
  int none = 0;
  CRenderKitUI::DrawRichText(dib.dc(), &manager_, narrow, u"WWW", kBlack, nullptr, nullptr, none,
                             gdi::DT_CALCRECT | gdi::DT_WORDBREAK);
  // Every line must take at least one character even when it does not fit; otherwise the text
  // would never advance.
  EXPECT_EQ(narrow.bottom, 3 * height);

  // The ellipsis: as many characters as fit, less two, then "...".
  const std::u16string text = u"abcdefghijklmnopqrstuvwxyz";
  const int width = 90;
  size_t fit = 0;
  while (fit < text.size() && widthOf(dib.dc(), text.substr(0, fit + 1)) <= width) ++fit;
  // With at least 4 characters fitting, taking two away leaves at least 2 before the dots, and the
  // unsigned subtraction below cannot wrap.
  ASSERT_GT(fit, 3u);
  const std::u16string kept = text.substr(0, fit - 2);
  // Clipped to the same 90 pixels as the markup, so any part of the dots beyond the edge is lost
  // on both surfaces. If 12 characters fit, 10 are kept.
  const std::string expected = byHand(
      [&](gdi::HDC dc) {
        gdi::TextOutW(dc, 0, 0, kept.data(), static_cast<int>(kept.size()));
        gdi::TextOutW(dc, widthOf(dc, kept), 0, u"...", 3);
      },
      width);
  EXPECT_EQ(pixelDiff(draw(text.c_str(), gdi::DT_END_ELLIPSIS | gdi::DT_SINGLELINE, width), expected, kWidth), "");

  // Word breaking cuts after the last blank or mark that fits.
  const std::string wrapped = byHand(
      [&](gdi::HDC dc) {
        // The line has room for three more letters after the hyphen, but the cut goes back to the
        // hyphen because the word continues past the edge.
        gdi::TextOutW(dc, 0, 0, u"one-", 4);
        gdi::TextOutW(dc, 0, lineHeight(dc), u"twothree", 8);
      },
      widthOf(dib.dc(), u"one-two") + 1);
  EXPECT_EQ(pixelDiff(draw(u"one-twothree", gdi::DT_WORDBREAK, widthOf(dib.dc(), u"one-two") + 1), wrapped, kWidth),
            "");
}

TEST_F(RichText, EscapedBracesAndMalformedMarkup) {
  const std::string expected = byHand([&](gdi::HDC dc) {
    const int a = widthOf(dc, u"a");
    gdi::TextOutW(dc, 0, 0, u"a", 1);
    gdi::TextOutW(dc, a, 0, u"{", 1);
    const int brace = widthOf(dc, u"{");
    // Drawn as a run of its own after the brace, at the sum of the widths before it.
    gdi::TextOutW(dc, a + brace, 0, u"b>c", 3);
  });
  // "<{>" draws the brace; the "b>" after it opens no tag.
  EXPECT_EQ(pixelDiff(draw(u"a<{>b>c"), expected, kWidth), "");
  // No bold font may exist yet, which shows that no bold tag was opened. This check must stay
  // ahead of the malformed markup below, which does open such tags.
  EXPECT_EQ(manager_.FindFont(u"DejaVu Sans", 16, true, false, false), nullptr);
  const std::string angle = byHand([&](gdi::HDC dc) {
    gdi::TextOutW(dc, 0, 0, u"<", 1);
    gdi::TextOutW(dc, widthOf(dc, u"<"), 0, u"x", 1);
  });
  // The mirrored escape: braces around an angle bracket draw the bracket itself.
  EXPECT_EQ(pixelDiff(draw(u"{<}x"), angle, kWidth), "");

  // Malformed markup draws what it can and never fails.
  const std::u16string longArgument = u"<f " + std::u16string(100000, u'9') + u">x";
  // 20000 opening brackets in a row before a single letter, to try nesting without limit.
  const std::u16string deep = std::u16string(20000, u'<') + u"b" + std::u16string(20000, u'>');
  std::u16string manyFonts;
  // Opens 6000 font tags and closes none, so whatever the renderer keeps for open tags grows with
  // the text.
  for (int i = 0; i < 2000; ++i) manyFonts += u"<b><i><u>";
  // Covers tags cut off by the end of the text, closing tags that nothing opened, empty or invalid
  // arguments, numbers far out of range and a missing image.
  const std::u16string hostile[] = {u"<",
                                    u"{",
                                    u"<a",
                                    u"</",
                                    u"</a></b></i></f></c></g></p>",
                                    u"<i >",
                                    u"<f>",
                                    u"<R>x",
                                    u"<c #>x",
                                    u"<c #GGGGGGGG>x",
                                    u"<x -99999>x",
                                    u"<Y 99999>x",
                                    u"<p 99999>x",
                                    u"<r>never ends",
                                    u"<i missing.png 0 -4>",
                                    longArgument,
                                    deep,
                                    manyFonts,
                                    u"\n\n\n<n><n>"};
  // Nothing is compared here: a text passes when all three calls return. They cover plain drawing,
  // wrapping with ellipsis and centring, and measuring alone.
  for (const std::u16string& text : hostile) {
    draw(text.c_str(), 0);
    draw(text.c_str(), gdi::DT_WORDBREAK | gdi::DT_END_ELLIPSIS | gdi::DT_CENTER | gdi::DT_VCENTER);
    // Made anew for each text, because DT_CALCRECT overwrites it with the measured size.
    gdi::RECT rect{0, 0, 50, 10};
    TestDib dib(4, 4);
    int none = 0;
    CRenderKitUI::DrawRichText(dib.dc(), &manager_, rect, text.c_str(), kBlack, nullptr, nullptr, none,
                               gdi::DT_CALCRECT);
  }
}

// The measured size against HarfBuzz's own shaper run on the font file and
// the file's "hhea" metrics, at the stand-in's 16 pixels.
TEST_F(RichText, MeasuredSizeEqualsHbShapeAdvancesAndTheFontsLineHeight) {
  // Works out the expected size without the renderer. Ascent and descent are each rounded up, so
  // 14.85 and 3.77 pixels give 15 + 4 = 19. Advances come in 64ths of a pixel and each run is
  // rounded to the nearest pixel: 1000 becomes (1000 + 32) >> 6 = 16. The widest line and the line
  // height times the number of lines are printed.
  const char* kReference = R"(
import json, math, struct, subprocess
path, size = sys.argv[1], int(sys.argv[2])
lines = sys.argv[3:]
data = open(path, 'rb').read()
count = struct.unpack('>H', data[4:6])[0]
tables = {}
for i in range(count):
    tag, _, offset, length = struct.unpack('>4sIII', data[12 + 16 * i: 28 + 16 * i])
    tables[tag] = offset
upem = struct.unpack('>H', data[tables[b'head'] + 18: tables[b'head'] + 20])[0]
ascender, descender, gap = struct.unpack('>hhh', data[tables[b'hhea'] + 4: tables[b'hhea'] + 10])
height = -(-ascender * size // upem) + -(descender * size // upem) + max(gap, 0) * size // upem
widths = []
for runs in lines:
    width = 0
    for run in runs.split('|'):
        out = subprocess.run(['hb-shape', '--font-size=%d' % (size * 64), '--output-format=json',
                              '--no-glyph-names', path, run], capture_output=True, text=True, check=True).stdout
        width += (sum(g['ax'] for g in json.loads(out)) + 32) >> 6
    widths.append(width)
print(max(widths), height * len(lines))
)";
  struct Case {
    const char16_t* markup;
    std::vector<std::string> runs;  // per line, its runs split by "|"
  };
  const Case cases[] = {
      {u"Hello rich<n>world of text", {"Hello rich", "world of text"}},
      {u"Waffles, AVA<n> lead|{ }", {"Waffles, AVA", " |lead|{ }"}},
      {u"one\ntwo\nthree words", {"one", "two", "three words"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runs[0]);
    // The script reads the font path, the pixel size and then one argument per line of text; path
    // and size must describe the manager's default font.
    std::vector<std::string> args{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "16"};
    args.insert(args.end(), c.runs.begin(), c.runs.end());
    // The script uses sys.argv but does not import sys itself, so the import is put in front.
    const UiLib::testing::PythonResult reference = runPython(std::string("import sys\n") + kReference, args);
    ASSERT_TRUE(reference.ok) << reference.error;
    TestDib dib(4, 4);
    // Wide enough that the text is not cut; the height given here is replaced by the measured one.
    gdi::RECT rect{0, 0, 9999, 100};
    int none = 0;
    CRenderKitUI::DrawRichText(dib.dc(), &manager_, rect, c.markup, kBlack, nullptr, nullptr, none, gdi::DT_CALCRECT);
    // Compared as text, with the newline that Python's print adds.
    EXPECT_EQ(std::to_string(rect.right) + " " + std::to_string(rect.bottom) + "\n", reference.out);
  }
}

// Image frames: a strip of three frames of distinct colours; a frame index
// past the count shows frame 0.
TEST_F(RichText, ImageFramesFromTheSkin) {
  UiLib::testing::TestSkin skin;
  // Frame 0 is red at x 0 to 9, frame 1 green at 10 to 19 and frame 2 blue at 20 to 29, so a
  // single pixel tells which frame was drawn.
  ASSERT_EQ(numpyCheck(R"(
from PIL import Image
im = Image.new('RGB', (30, 10))
for i, c in enumerate([(200, 0, 0), (0, 200, 0), (0, 0, 200)]):
    im.paste(c, (i * 10, 0, i * 10 + 10, 10))
im.save(sys.argv[1] + '/strip.png')
print('ok')
)",
                       {skin.root()}),
            "");
  ASSERT_EQ(skin.install(), "");
  TestDib probe(4, 4);
  gdi::SelectObject(probe.dc(), font(false, false, false, 16));
  // The image follows these two letters, so their width gives its left edge; it must be measured
  // in the default font.
  const int ab = widthOf(probe.dc(), u"ab");
  auto frameColour = [&](const char16_t* markup, int offset = 4) {
    TestDib dib(kWidth, kHeight, 0xFF);
    gdi::RECT rect{0, 0, kWidth, kHeight};
    int none = 0;
    CRenderKitUI::DrawRichText(dib.dc(), &manager_, rect, markup, kBlack, nullptr, nullptr, none, 0);
    // The mask drops the alpha byte and leaves red, green and blue.
    return dib.at(ab + offset, 10) & 0xFFFFFF;  // by default inside the 10 x 10 frame after "ab"
  };

  // Component value 200 is 0xC8, so index 1 must show green and index 2 blue; index 5 is past the
  // three frames and falls back to red.
  EXPECT_EQ(frameColour(u"ab<i Plenko\\strip.png 3 1>"), 0x00C800u);
  EXPECT_EQ(frameColour(u"ab<i Plenko\\strip.png 3 2>"), 0x0000C8u);
  EXPECT_EQ(frameColour(u"ab<i Plenko\\strip.png 3 5>"), 0xC80000u);
  // A count below 1 is one frame: the whole strip.
  EXPECT_EQ(frameColour(u"ab<i Plenko\\strip.png 0 0>", 25), 0x0000C8u);
  // Measuring counts the frame's width and the image's height.
  TestDib dib(4, 4);
  gdi::RECT rect{0, 0, 9999, 100};
  int none = 0;
  CRenderKitUI::DrawRichText(dib.dc(), &manager_, rect, u"<i Plenko\\strip.png 3 0><i file='Plenko\\strip.png'>",
                             kBlack, nullptr, nullptr, none, gdi::DT_CALCRECT);
  // The first image counts one frame, 30 / 3 = 10 pixels, and the second, given without a frame
  // count, its full 30.
  EXPECT_EQ(rect.right, 40);
}

}  // namespace
