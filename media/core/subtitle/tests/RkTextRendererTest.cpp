// The text renderer with fontconfig pinned to DejaVu: advances against
// hb-shape, line breaking, alignment, line metrics, synthetic bold,
// right-to-left lines, the layout cache, and encoded images read back by
// ImageMagick.
#include "media/core/subtitle/text_render/RkHbTextRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "media/core/subtitle/text_render/RkTextBitmap.h"
#include "media/core/subtitle/text_render/RkTextFont.h"
#include "media/core/subtitle/text_render/RkTextRendererFactory.h"
#include "media/core/testing/RkTestFonts.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using Line = RkHbTextRenderer::Line;

// Opaque white text unless the caller changes the colour; the size is in pixels, and the flags are
// the kRkTextStyle bits.
RkTextStyle makeStyle(const std::string& text, float size, int flags = 0, const std::string& family = "sans-serif") {
  RkTextStyle style;
  style.size = size;
  style.color = 0xFFFFFFFF;
  style.fontFamily = family;
  style.styleFlags = flags;
  style.text = text;
  return style;
}

// Keeps the paragraph text equal to the run texts joined in order, which the tests later compare
// with what the layout returns.
RkTextParagraph paragraphOf(std::vector<RkTextStyle> runs) {
  RkTextParagraph paragraph;
  for (const auto& run : runs) paragraph.text += run.text;
  // The runs are moved only after the loop above has read their texts.
  paragraph.runs = std::move(runs);
  return paragraph;
}

// One string per line, its segments joined in order, so that line breaks can be compared without
// regard to how a line is split into segments.
std::vector<std::string> lineTexts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const Line& line : lines) {
    std::string text;
    for (const auto& segment : line.segments) text += segment.style.text;
    out.push_back(text);
  }
  return out;
}

// Every integer that follows "key": in hb-shape's JSON output, in order.
std::vector<long> jsonIntegers(const std::string& json, const std::string& key) {
  std::vector<long> values;
  // The quotes and the colon are part of the needle, so a short key such as "w" cannot match
  // inside another key or a value.
  const std::string needle = "\"" + key + "\":";
  for (auto at = json.find(needle); at != std::string::npos; at = json.find(needle, at + needle.size()))
    values.push_back(std::strtol(json.c_str() + at + needle.size(), nullptr, 10));
  return values;
}

// Sum of the advances hb-shape gives at `size` pixels, with 1/64 pixel kept.
float hbShapeWidth(const std::string& text, float size) {
  // The font size is passed in 1/64 pixel, so the advances come back in that unit too: 33.5 pixels
  // become 2144, and the total is divided by 64 at the end.
  auto result = vantel::testing::runProcess({"hb-shape", "--font-file", rkTestSansFontFile(), "--font-size",
                                             std::to_string(std::lround(size * 64.0f)), "--output-format=json",
                                             "--no-glyph-names", "--text", text});
  // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
  // void. After a failure the total is simply that of whatever output there was.
  EXPECT_EQ(result.status, 0) << result.describe();
  long total = 0;
  for (long advance : jsonIntegers(result.out, "ax")) total += advance;
  return static_cast<float>(total) / 64.0f;
}

// Bounding box and count of the inked pixels. The start values are beyond any bitmap, so the first
// pixel found sets all four edges; they mean nothing while any() is false.
struct BitmapInk {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right, bottom inclusive
  long pixels = 0;
  bool any() const { return pixels > 0; }
};

BitmapInk bitmapInkOf(const RkTextBitmap& bitmap) {
  BitmapInk ink;
  const uint8_t* p = bitmap.getPixels();
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      // Any alpha above zero counts as ink, faint antialiased edges included. The index assumes
      // four bytes a pixel and no padding between rows.
      if (p[(static_cast<size_t>(y) * bitmap.width() + x) * 4 + 3] == 0) continue;
      ++ink.pixels;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

// Lets the encoder write to a real file, so that another program can open the result, and counts
// the bytes handed over.
class FileTarget : public IRkTextOutputTarget {
 public:
  explicit FileTarget(const std::string& path) : out_(path, std::ios::binary) {}
  bool write(const void* buffer, size_t size) override {
    out_.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(size));
    written_ += size;
    // Reports the state of the stream, so a file that could not be opened, or an earlier failed
    // write, makes this one fail as well.
    return static_cast<bool>(out_);
  }
  size_t bytesWritten() const override { return written_; }
  void flush() override { out_.flush(); }

 private:
  std::ofstream out_;
  size_t written_ = 0;
};

class RkTextRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fonts are pinned before the renderer exists, so that no font is looked up under the
    // machine's own configuration; several tests expect DejaVu by name.
    rkPinTestFonts();
    bitmap_ = std::make_shared<RkTextBitmap>(640, 360);
    // The pixels are allocated before the renderer is made on the bitmap. The fixture keeps its
    // own pointer to the bitmap and reads the drawn ink from it.
    bitmap_->allocPixels();
    renderer_ = std::make_unique<RkHbTextRenderer>(bitmap_);
  }

  // Advance width of the text in a box of a million pixels, wide enough that these short texts
  // never wrap. It is the sum of advances and not the extent of the ink.
  float widthOf(const std::string& text, float size) {
    auto lines = renderer_->layoutParagraph(paragraphOf({makeStyle(text, size)}), 1e6f);
    float width = 0.0f;
    for (const auto& line : lines)
      for (const auto& segment : line.segments) width += segment.width;
    return width;
  }

  std::shared_ptr<RkTextBitmap> bitmap_;
  std::unique_ptr<RkHbTextRenderer> renderer_;
};

// Compares the width of a laid-out segment with an independent shaping of the same font. The texts
// bring in kerning pairs, a possible ligature, accented letters and a fractional size.
TEST_F(RkTextRendererTest, SegmentAdvancesEqualHbShapeTotals) {
  const struct {
    const char* text;
    float size;
  } cases[] = {
      {"Hello world", 40.0f},
      {"cue one, with a comma", 33.5f},
      {"AVATAR offi \xC3\x9C" "n" "\xC3\xAF" "c" "\xC3\xB6" "d" "\xC3\xA9", 20.0f},
      {"72.0 px", 72.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto lines = renderer_->layoutParagraph(paragraphOf({makeStyle(c.text, c.size)}), 1e6f);
    ASSERT_EQ(lines.size(), 1u);
    // One segment is required, because its width is then the width of the whole text and can be
    // set against hb-shape's total.
    ASSERT_EQ(lines[0].segments.size(), 1u);
    EXPECT_EQ(lines[0].segments[0].style.text, c.text);
    EXPECT_FLOAT_EQ(lines[0].segments[0].width, hbShapeWidth(c.text, c.size));
  }
}

TEST_F(RkTextRendererTest, LineBreakingCases) {
  const float size = 40.0f;
  // The box widths are built from measured text and not written as pixels, so each break falls at
  // a known glyph whatever the metrics of the font. In the first case the box has room for the "g"
  // of "go" but not for the "o".
  const struct {
    const char* name;
    std::string text;
    float boxWidth;
    std::vector<std::string> firstLines;  // the leading lines expected
  } cases[] = {
      // The second word is narrower than a quarter of the box: it moves whole.
      {"short word moves whole", "Supercalifragilistic go",
       widthOf("Supercalifragilistic ", size) + widthOf("g", size), {"Supercalifragilistic ", "go"}},
      // A word wider than a quarter of the box is cut where it overflows.
      {"long second word is cut", "ab abcdefghijklmnop", widthOf("ab abcdefg", size) + 1.0f,
       {"ab abcdefg"}},
      // A single word wider than the box is cut at the glyph that overflows.
      {"single long word is cut", "abcdefghij", widthOf("abcd", size) + widthOf("e", size) * 0.5f, {"abcd"}},
      // A line feed ends the line and stays at the end of its piece.
      {"newline", "one\ntwo", 600.0f, {"one\n", "two"}},
      {"newline then long line", "x\nabcdefghij", widthOf("abcd", size) + 1.0f, {"x\n", "abcd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = renderer_->layoutParagraph(paragraphOf({makeStyle(c.text, size)}), c.boxWidth);
    auto texts = lineTexts(lines);
    // Only the leading lines are listed, so more may follow: the rest of a cut word wraps again as
    // often as the box demands.
    ASSERT_GE(texts.size(), c.firstLines.size());
    for (size_t i = 0; i < c.firstLines.size(); ++i) EXPECT_EQ(texts[i], c.firstLines[i]) << "line " << i;
    std::string joined;
    for (const auto& t : texts) joined += t;
    EXPECT_EQ(joined, c.text) << "no text is lost or repeated";
    // Every line but the last fits; a cut whose overflowing glyph ends the
    // run takes that glyph along.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      float width = 0.0f;
      for (const auto& segment : lines[i].segments) width += segment.width;
      EXPECT_LT(width, c.boxWidth) << "line " << i;
    }
  }
}

// Both a box too narrow for a glyph and an empty text give no lines at all, so callers must not
// take a first line for granted.
TEST_F(RkTextRendererTest, LinesThatCannotTakeAGlyphEndTheLayout) {
  // A box narrower than any glyph: the layout ends instead of looping.
  auto lines = renderer_->layoutParagraph(paragraphOf({makeStyle("WWW WWW", 40.0f)}), 3.0f);
  EXPECT_TRUE(lines.empty());
  auto none = renderer_->layoutParagraph(paragraphOf({makeStyle("", 40.0f)}), 300.0f);
  EXPECT_TRUE(none.empty());
}

TEST_F(RkTextRendererTest, AlignmentPlacesTheLineInTheBox) {
  // The box is given as left, top, right, bottom: it is 400 wide and its centre lies at x = 300.
  const RkTextBox box{100.0f, 50.0f, 500.0f, 200.0f};
  const std::string text = "Centre";
  const float width = widthOf(text, 40.0f);
  const struct {
    int32_t align;
    float expectedX;
  } cases[] = {
      {kRkTextAlignLeft, 0.0f},
      {kRkTextAlignCenter, (400.0f - width) * 0.5f},
      {kRkTextAlignRight, 400.0f - width},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.align);
    RkParagraphStyle style;
    style.textAlign = c.align;
    auto paragraph = paragraphOf({makeStyle(text, 40.0f)});
    auto lines = renderer_->layoutParagraph(paragraph, box.width());
    // The x that formatLines sets is relative to the box, so a left-aligned line has 0. The box's
    // left edge, 100, comes in only when drawing, as the ink checks below show.
    renderer_->formatLines(&lines, box.width(), style);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0].segments[0].x, c.expectedX);

    // The bitmap is shared by the three cases; without this the ink of the previous alignment
    // would widen the measured box.
    renderer_->clear(0);
    renderer_->drawTextParagraph(paragraph, box, style);
    const BitmapInk ink = bitmapInkOf(*bitmap_);
    ASSERT_TRUE(ink.any());
    // Ink sits inside the advance box by the side bearings (a few pixels).
    if (c.align == kRkTextAlignCenter) {
      // The right edge of the ink is inclusive, so one is added to get the outer edge before
      // taking the middle.
      EXPECT_NEAR((ink.left + ink.right + 1) / 2.0, 300.0, 3.0);
    } else if (c.align == kRkTextAlignRight) {
      EXPECT_NEAR(ink.right + 1, 500.0, 5.0);
    } else {
      EXPECT_NEAR(ink.left, 100.0, 5.0);
    }
    EXPECT_GE(ink.top, 50);
  }
}

TEST_F(RkTextRendererTest, GlyphInkMatchesHbShapeExtents) {
  // "H" at 100 px: hb-shape gives its bearing and extents in 1/64 pixel.
  auto result = vantel::testing::runProcess({"hb-shape", "--font-file", rkTestSansFontFile(), "--font-size", "6400",
                                             "--output-format=json", "--no-glyph-names", "--show-extents", "--text",
                                             "H"});
  ASSERT_EQ(result.status, 0) << result.describe();
  const auto xbs = jsonIntegers(result.out, "xb"), ybs = jsonIntegers(result.out, "yb"),
             ws = jsonIntegers(result.out, "w"), hs = jsonIntegers(result.out, "h");
  ASSERT_TRUE(!xbs.empty() && !ybs.empty() && !ws.empty() && !hs.empty()) << result.out;
  // The values are in 1/64 pixel because the size was passed as 6400, which is 100 * 64. The
  // height is negated since hb-shape counts y upwards and gives the extent from the top down as a
  // negative number.
  const double xb = xbs[0] / 64.0, yb = ybs[0] / 64.0, w = ws[0] / 64.0, h = -hs[0] / 64.0;

  RkParagraphStyle style;
  renderer_->drawTextParagraph(paragraphOf({makeStyle("H", 100.0f)}), RkTextBox{50.0f, 20.0f, 600.0f, 300.0f}, style);
  const BitmapInk ink = bitmapInkOf(*bitmap_);
  ASSERT_TRUE(ink.any());
  // The ink starts at the box's left edge plus the glyph's bearing. The tolerance of a pixel or so
  // allows for antialiased edges, which count as ink.
  EXPECT_NEAR(ink.left, 50.0 + xb, 1.0);
  EXPECT_NEAR(ink.right + 1 - ink.left, w, 1.5);
  EXPECT_NEAR(ink.bottom + 1 - ink.top, h, 1.5);
  // Top bearing and height being equal means the glyph ends exactly on the baseline; the last
  // check relies on this when it takes the bottom of the ink for the baseline.
  EXPECT_DOUBLE_EQ(yb, h);  // H stands on the baseline
  // The baseline lies one ascent below the box top.
  auto lines = renderer_->layoutParagraph(paragraphOf({makeStyle("H", 100.0f)}), 550.0f);
  // ascent() is negative, so subtracting it goes down: with an ascent of -90 the baseline would be
  // at 20 + 90 = 110.
  const float baseline = 20.0f - lines[0].segments[0].font->ascent();
  EXPECT_NEAR(ink.bottom + 1, baseline, 1.0);
}

TEST_F(RkTextRendererTest, MixedSizesShareOneBaselineAndTheLargerHeight) {
  auto lines = renderer_->layoutParagraph(paragraphOf({makeStyle("small ", 20.0f), makeStyle("BIG", 40.0f)}), 600.0f);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].segments.size(), 2u);
  auto big = renderer_->layoutParagraph(paragraphOf({makeStyle("BIG", 40.0f)}), 600.0f);
  // The line is as high as its largest run would be alone; the smaller run adds nothing.
  EXPECT_FLOAT_EQ(lines[0].height, big[0].height);
  auto small = renderer_->layoutParagraph(paragraphOf({makeStyle("small", 20.0f)}), 600.0f);
  EXPECT_GT(lines[0].height, small[0].height);

  RkParagraphStyle style;
  renderer_->formatLines(&lines, 600.0f, style);
  const auto& a = lines[0].segments[0];
  const auto& b = lines[0].segments[1];
  // y is the top of a segment, and taking away the negative ascent gives its baseline. The two
  // must agree although the tops differ.
  EXPECT_FLOAT_EQ(a.y - a.font->ascent(), b.y - b.font->ascent());
  EXPECT_GT(a.y, b.y);  // the small text's top lies lower
}

// Covers both sides of the decision: a family with a real bold face is drawn as it is, one that
// has only a regular face gets a stroke to look bold.
TEST_F(RkTextRendererTest, SyntheticBoldOnlyForTypefacesBelowWeight600) {
  const std::string text = "Bold text";
  const struct {
    const char* family;
    int weight;
    bool synthetic;
  } cases[] = {
      {"DejaVu Sans", 700, false},          // has a real bold face
      {"DejaVu Math TeX Gyre", 400, true},  // regular only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    const RkTextStyle bold = makeStyle(text, 40.0f, kRkTextStyleBold, c.family);
    // This is the weight of the face that was found and not the one asked for: the bold request on
    // the regular-only family gives 400.
    EXPECT_EQ(renderer_->typefaceWeight(bold), c.weight);

    // The same text drawn without any stroke, at the same baseline.
    auto lines = renderer_->layoutParagraph(paragraphOf({bold}), 600.0f);
    ASSERT_EQ(lines.size(), 1u);
    // The baseline drawTextParagraph uses for a box whose top is 10. Both drawings must land on
    // the same pixels, or the byte comparison below would fail for a mere shift.
    const float baseline = 10.0f - lines[0].segments[0].font->ascent();
    renderer_->clear(0);
    renderer_->drawOneText(bold, 10.0f, baseline);
    const BitmapInk plain = bitmapInkOf(*bitmap_);
    // Copied now, because the next clear and draw overwrite the same bitmap.
    std::vector<uint8_t> plainPixels(bitmap_->getPixels(), bitmap_->getPixels() + bitmap_->getByteSize());

    renderer_->clear(0);
    renderer_->drawTextParagraph(paragraphOf({bold}), RkTextBox{10.0f, 10.0f, 610.0f, 300.0f}, RkParagraphStyle{});
    const BitmapInk drawn = bitmapInkOf(*bitmap_);
    ASSERT_TRUE(plain.any());
    if (c.synthetic) {
      // The stroke has to add more than a twentieth: 2000 plain pixels call for more than 2100.
      EXPECT_GT(drawn.pixels, plain.pixels + plain.pixels / 20) << "the stroke thickens the glyphs";
    } else {
      EXPECT_TRUE(std::equal(plainPixels.begin(), plainPixels.end(), bitmap_->getPixels()))
          << "no stroke on a real bold face";
    }
  }
}

// The style flags survive the fallback: an unknown family asked for in bold gives the bold face of
// the default font, weight 700, and not its regular one.
TEST_F(RkTextRendererTest, MissingFamilyFallsBackToTheDefaultSansInTheSameWeight) {
  auto lines = renderer_->layoutParagraph(
      paragraphOf({makeStyle("fallback", 30.0f, kRkTextStyleBold, "No Such Family Anywhere")}), 600.0f);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].segments[0].font->typeface()->family(), "DejaVu Sans");
  EXPECT_EQ(lines[0].segments[0].font->typeface()->weight(), 700);
}

// A line with right-to-left text is merged into a single segment. Its style is that of the
// paragraph's first run, so in the mixed case the Hebrew run of size 40 is laid out at the Latin
// run's size 30.
TEST_F(RkTextRendererTest, RightToLeftParagraphsDrawOneSegmentPerLine) {
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";  // two words
  const std::string arabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85";
  const struct {
    const char* name;
    std::vector<RkTextStyle> runs;
    float boxWidth;
    size_t lines;
  } cases[] = {
      {"hebrew", {makeStyle(hebrew, 40.0f)}, 600.0f, 1},
      {"arabic", {makeStyle(arabic, 40.0f)}, 600.0f, 1},
      {"hebrew on two lines", {makeStyle(hebrew + " " + hebrew, 40.0f)}, 250.0f, 2},
      {"latin then hebrew in two styles", {makeStyle("abc ", 30.0f), makeStyle(hebrew, 40.0f)}, 600.0f, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RkTextParagraph paragraph = paragraphOf(c.runs);
    auto lines = renderer_->layoutParagraph(paragraph, c.boxWidth);
    // The count is a lower bound, as the exact number of lines depends on the widths in the font.
    ASSERT_GE(lines.size(), c.lines);
    std::string joined;
    for (const auto& line : lines) {
      ASSERT_EQ(line.segments.size(), 1u);
      EXPECT_EQ(line.segments[0].style.size, c.runs[0].size) << "drawn in the first segment's style";
      joined += line.segments[0].style.text;
    }
    // Compares the number of bytes and not their order: it shows that merging the segments neither
    // drops nor doubles text.
    EXPECT_EQ(joined.size(), paragraph.text.size());
    renderer_->clear(0);
    renderer_->drawTextParagraph(paragraph, RkTextBox{0.0f, 0.0f, c.boxWidth, 360.0f}, RkParagraphStyle{});
    EXPECT_TRUE(bitmapInkOf(*bitmap_).any());
  }
}

// A measurement leaves its layout behind under a token, and the draw that brings this token uses
// it up. The layout counter shows which draws had to lay out again.
TEST_F(RkTextRendererTest, MeasuredLayoutIsTakenOnceByItsDraw) {
  const auto paragraph = paragraphOf({makeStyle("one\ntwo", 30.0f)});
  const RkTextBox box{0.0f, 0.0f, 400.0f, 360.0f};
  RkParagraphStyle style;
  style.lineSpacing = 10.0f;

  RkTextSize size;
  int32_t token = 0;
  renderer_->measureParagraph(&size, paragraph, box, style, &token);
  EXPECT_NE(token, 0);
  auto lines = renderer_->layoutParagraph(paragraph, box.width());
  ASSERT_EQ(lines.size(), 2u);
  // The measured width is the width of the box and not of the text, which is much narrower here.
  EXPECT_FLOAT_EQ(size.width, 400.0f);
  // The spacing between the two lines counts: it is drawn.
  EXPECT_FLOAT_EQ(size.height, lines[0].height + lines[1].height + 10.0f);
  RkTextSize spaced;
  renderer_->measureParagraphWithSpacing(&spaced, paragraph, box, style);
  // This variant counts the spacing once per line and not only between lines: two lines at 10 add
  // 20, where the plain measurement adds 10.
  EXPECT_FLOAT_EQ(spaced.height, lines[0].height + lines[1].height + 20.0f);

  int32_t second = 0;
  renderer_->measureParagraph(&size, paragraph, box, style, &second);
  // Measuring the same paragraph again gives a new token, and from then on the first no longer
  // matches the cached layout.
  EXPECT_NE(second, token);
  // Taken after the measurements and the direct layout, so the differences below come from the
  // three draws alone. The first adds one, the second none, which also shows that the draw with
  // the old token left the cached layout in place, and the third adds one more.
  const int before = renderer_->layoutCount();
  renderer_->drawTextParagraph(paragraph, box, style, token);  // an older token: lays out anew
  EXPECT_EQ(renderer_->layoutCount(), before + 1);
  renderer_->drawTextParagraph(paragraph, box, style, second);  // the cached layout
  EXPECT_EQ(renderer_->layoutCount(), before + 1);
  renderer_->drawTextParagraph(paragraph, box, style, second);  // consumed: lays out again
  EXPECT_EQ(renderer_->layoutCount(), before + 2);
}

TEST_F(RkTextRendererTest, OutlineIsDrawnUnderTheFill) {
  RkTextStyle style = makeStyle("O", 80.0f);
  style.color = 0xFFFFFFFF;
  style.outlineEnabled = true;
  style.outlineWidth = 8.0f;
  // Colours are written as alpha, red, green, blue, while the pixels are stored as R, G, B, A:
  // this one appears in memory as 0, 0, 255, 255.
  style.outlineColor = 0xFF0000FF;  // opaque blue
  renderer_->drawTextParagraph(paragraphOf({style}), RkTextBox{20.0f, 20.0f, 620.0f, 340.0f}, RkParagraphStyle{});
  long white = 0, blue = 0;
  const uint8_t* p = bitmap_->getPixels();
  for (size_t i = 0; i < bitmap_->getByteSize(); i += 4) {
    // Only exact colours are counted, so the blended pixels at the edges fall into neither group.
    if (p[i] == 255 && p[i + 1] == 255 && p[i + 2] == 255 && p[i + 3] == 255) ++white;
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 255 && p[i + 3] == 255) ++blue;
  }
  EXPECT_GT(white, 100) << "the fill stays on top";
  EXPECT_GT(blue, 100) << "the outline shows around it";
}

TEST_F(RkTextRendererTest, EncodedImagesOpenAtTheCanvasSize) {
  vantel::testing::TempDir dir;
  // An opaque background of 0x33, 0x66, 0x99, which is the 51,102,153 expected from the files
  // below.
  renderer_->clear(0xFF336699);
  renderer_->drawTextParagraph(paragraphOf({makeStyle("encoded", 40.0f)}), RkTextBox{10.0f, 10.0f, 630.0f, 350.0f},
                               RkParagraphStyle{});
  const struct {
    int format;
    const char* file;
    const char* magick;
    bool exactPixel;
  } cases[] = {
      {kRkTextEncodePng, "a.png", "PNG", true},
      {kRkTextEncodeJpeg, "a.jpg", "JPEG", false},
      {kRkTextEncodeBmp, "a.bmp", "BMP3", true},  // a version 3 (40-byte) header
      {99, "other.png", "PNG", true},  // any other value: PNG
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto target = std::make_shared<FileTarget>(dir.file(c.file));
    // The target is still open while the other programs read the file, so everything must have
    // reached the disk by the time the encoder returns.
    ASSERT_TRUE(renderer_->encodeBitmap(target, c.format));
    EXPECT_GT(target->bytesWritten(), 0u);
    auto id = vantel::testing::runProcess({"identify", "-format", "%m %w %h", dir.file(c.file)});
    ASSERT_EQ(id.status, 0) << id.describe();
    EXPECT_EQ(id.out, std::string(c.magick) + " 640 360");
    // The pixel at 630,350 is at the far corner from the text, which starts at the top left, so it
    // shows the plain background. Adding 0.5 before int() rounds to the nearest value.
    auto px = vantel::testing::runProcess(
        {"convert", dir.file(c.file), "-format", "%[fx:int(255*p{630,350}.r+0.5)],%[fx:int(255*p{630,350}.g+0.5)],"
                                                 "%[fx:int(255*p{630,350}.b+0.5)]",
         "info:"});
    ASSERT_EQ(px.status, 0) << px.describe();
    // JPEG is lossy and may shift the colour slightly, so for it only the format and the size are
    // checked.
    if (c.exactPixel) {
      EXPECT_EQ(px.out, "51,102,153");
    }
  }
}

TEST_F(RkTextRendererTest, PngKeepsTranslucencyUnpremultiplied) {
  vantel::testing::TempDir dir;
  renderer_->clear(0x80FF0000);  // half-transparent red
  auto target = std::make_shared<FileTarget>(dir.file("t.png"));
  ASSERT_TRUE(renderer_->encodeBitmap(target, kRkTextEncodePng));
  auto px = vantel::testing::runProcess(
      {"convert", dir.file("t.png"), "-format",
       "%[fx:int(255*p{5,5}.r+0.5)],%[fx:int(255*p{5,5}.g+0.5)],%[fx:int(255*p{5,5}.a+0.5)]", "info:"});
  ASSERT_EQ(px.status, 0) << px.describe();
  // The values are red, green and alpha. Alpha 0x80 is 128, and red is back at 255; had the
  // premultiplied value been written, it would read about 128.
  EXPECT_EQ(px.out, "255,0,128");
}

// An RGB565 bitmap has pixels but gives the renderer nothing to draw on. Clearing and drawing must
// then leave the memory alone, while layout, which needs only the fonts, still works.
TEST_F(RkTextRendererTest, WithoutCanvasDrawingDoesNothingAndMeasuringWorks) {
  auto bitmap = std::make_shared<RkTextBitmap>(64, 32);
  bitmap->setColorType(kRkTextColorTypeRgb565);
  bitmap->allocPixels();
  // A known pattern in every byte, so that a single write by clear or draw shows up in the loop
  // below.
  memset(bitmap->getPixels(), 0xAB, bitmap->getByteSize());
  auto renderer = RkTextRendererFactory::createTextBitmapRenderer(bitmap);
  renderer->clear(0xFFFFFFFF);
  renderer->drawTextParagraph(paragraphOf({makeStyle("x", 20.0f)}), RkTextBox{0, 0, 64, 32}, RkParagraphStyle{});
  for (size_t i = 0; i < bitmap->getByteSize(); ++i) ASSERT_EQ(bitmap->getPixels()[i], 0xAB);
  RkTextSize size;
  int32_t token = 0;
  renderer->measureParagraph(&size, paragraphOf({makeStyle("x", 20.0f)}), RkTextBox{0, 0, 64, 32}, RkParagraphStyle{},
                             &token);
  EXPECT_GT(size.height, 0.0f);
}

// The bitmap has 10 * 3 = 30 pixels without row padding, so RGB565 takes 60 bytes and the 32-bit
// types 120. An unknown type such as 7 counts as zero bytes a pixel, like the type None.
TEST(RkTextBitmapTest, SizesFollowTheColourType) {
  const struct {
    int32_t type;
    int32_t bytes;
  } cases[] = {{kRkTextColorTypeNone, 0}, {kRkTextColorTypeRgba8888, 4}, {kRkTextColorTypeBgra8888, 4},
               {kRkTextColorTypeRgb565, 2}, {7, 0}};
  for (const auto& c : cases) {
    RkTextBitmap bitmap(10, 3);
    bitmap.setColorType(c.type);
    EXPECT_EQ(bitmap.getBytesPerPixel(), c.bytes);
    EXPECT_EQ(bitmap.getByteSize(), static_cast<size_t>(30 * c.bytes));
    bitmap.allocPixels();
    // When the size comes to zero bytes, nothing is allocated and the pixel pointer stays null.
    EXPECT_EQ(bitmap.getPixels() != nullptr, c.bytes != 0);
  }
  // A zero dimension has the same effect even though the type is left at its default.
  RkTextBitmap empty(0, 5);
  empty.allocPixels();
  EXPECT_EQ(empty.getPixels(), nullptr);
}

}  // namespace
