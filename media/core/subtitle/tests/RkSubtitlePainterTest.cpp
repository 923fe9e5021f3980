// The subtitle painter on hand-made cues with fontconfig pinned to DejaVu:
// parameter limits, failures that leave the frame alone, box placement and
// stacking, size and colour resolution, and what reaches the frame.
#include "media/core/subtitle/RkSubtitlePainter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <limits>

#include "media/core/subtitle/RkSubtitleDecoder.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkTestFonts.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {

// A cue as the decoder makes it for SRT and ASS text, with one node per text.
RkSubtitleCueRecord makeCue(const std::vector<std::string>& texts) {
  // With an empty `texts` the loop never runs and the cue keeps no first node, which is how a cue
  // without text is made further down.
  RkSubtitleCueRecord cue;
  cue.cueFlags = kRkSubtitleCueSnapToLines;
  // Points at the tail of the chain without owning it: the cue owns the first node and each node
  // owns the next.
  RkSubtitleTextNode* last = nullptr;
  for (const auto& text : texts) {
    auto node = std::make_unique<RkSubtitleTextNode>();
    node->text = text;
    // Taken before the move, because `node` is null once the chain has it.
    RkSubtitleTextNode* raw = node.get();
    if (last)
      last->next = std::move(node);
    else
      cue.firstNode = std::move(node);
    last = raw;
  }
  return cue;
}

// Wraps cues the way decoded ASS text arrives: rect i and extras entry i describe the same cue, so
// both lists must have the same length and order.
std::unique_ptr<RkSubtitle> makeSubtitle(std::vector<RkSubtitleCueRecord> cues) {
  auto subtitle = std::make_unique<RkSubtitle>();
  AVSubtitle* av = subtitle->av();
  av->num_rects = static_cast<unsigned>(cues.size());
  // FFmpeg's avsubtitle_free hands the array and its rects to av_free, so they have to come from
  // the av_malloc family. The zeroing leaves the pointers inside each rect null.
  av->rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*) * cues.size()));
  subtitle->extras().resize(cues.size());
  for (size_t i = 0; i < cues.size(); ++i) {
    av->rects[i] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    av->rects[i]->type = SUBTITLE_ASS;
    subtitle->extras()[i].hasCue = true;
    subtitle->extras()[i].cue = std::move(cues[i]);
  }
  return subtitle;
}

std::unique_ptr<RkSubtitle> oneCue(RkSubtitleCueRecord cue) {
  std::vector<RkSubtitleCueRecord> cues;
  // Pushed rather than given in a braced list: initializer list elements are const and would be
  // copied, while the cue owns its node chain and has to be moved.
  cues.push_back(std::move(cue));
  return makeSubtitle(std::move(cues));
}

// `rkFrameFree` wants the address of a pointer. It gets the address of this parameter, a local
// copy, so the `unique_ptr` itself is not touched.
struct FrameDeleter {
  void operator()(RkFrame* frame) const { rkFrameFree(&frame); }
};
using FramePtr = std::unique_ptr<RkFrame, FrameDeleter>;

// Fills whole lines, padding included, so that tests can compare every byte of `linesize *
// height`. Returns null when the allocation fails.
FramePtr makeFrame(int width, int height, int format = RK_PIX_FMT_RGBA, uint8_t fill = 0) {
  FramePtr frame(rkFrameAllocVideo(format, width, height));
  if (frame) memset(frame->data[0], fill, static_cast<size_t>(frame->linesize[0]) * height);
  return frame;
}

// Bounding box of the drawn pixels. Without ink, left and top stay huge and right and bottom stay
// -1, so call `any()` before trusting the edges.
struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right, bottom inclusive
  std::vector<bool> rows;
  bool any() const { return right >= 0; }
  // Runs of consecutive rows with ink.
  int bands() const {
    // A band is counted at its first row: ink in rows 1, 2 and 4 gives 2, because row 2 follows an
    // inked row and row 4 does not.
    int count = 0;
    for (size_t y = 0; y < rows.size(); ++y)
      if (rows[y] && (y == 0 || !rows[y - 1])) ++count;
    return count;
  }
};

// Scans only the given width and height, which must fit inside the frame. They may be smaller than
// it, to look at the canvas alone.
Ink inkOf(const RkFrame* frame, int width, int height) {
  Ink ink;
  ink.rows.assign(height, false);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = frame->data[0] + static_cast<size_t>(y) * frame->linesize[0];
    for (int x = 0; x < width; ++x) {
      // Byte 3 of an RGBA pixel is its alpha. Any coverage counts, so faint antialiased edges
      // widen the box; a non-zero background would count as ink too.
      if (row[x * 4 + 3] == 0) continue;
      ink.rows[y] = true;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

RkSubtitleRenderParams canvas(int width, int height) {
  RkSubtitleRenderParams params;
  params.canvasWidth = width;
  params.canvasHeight = height;
  params.paramFlags = kRkSubtitleParamCanvasWidth | kRkSubtitleParamCanvasHeight;
  return params;
}

class RkSubtitlePainterTest : public ::testing::Test {
 protected:
  void SetUp() override { rkPinTestFonts(); }

  // Paints `subtitles` on a 640 x 360 canvas and returns the ink.
  Ink paint(const std::vector<const RkSubtitle*>& subtitles, RkSubtitleRenderParams params = canvas(640, 360)) {
    // A new painter for each call, so no parameters or picture carry over from one paint to the
    // next. The checks here are EXPECT because gtest's ASSERT macros need a function that returns
    // void.
    RkSubtitlePainter painter;
    EXPECT_EQ(painter.setRenderParams(params), 0);
    auto frame = makeFrame(params.canvasWidth, params.canvasHeight);
    EXPECT_EQ(painter.paintSubtitle(subtitles, frame.get()), 0);
    return inkOf(frame.get(), params.canvasWidth, params.canvasHeight);
  }
};

TEST_F(RkSubtitlePainterTest, CanvasSizesOutsideOneTo15360AreRefusedAndTheOldOnesKept) {
  // Each refused size has one bad dimension and a harmless 100 for the other, so the refusal can
  // only come from the bad one. 15360 and 1 are the limits themselves.
  const struct {
    int width, height;
    bool accepted;
  } cases[] = {{15360, 100, true}, {15361, 100, false}, {100, 15361, false}, {0, 100, false},
               {100, -1, false},   {1, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    RkSubtitlePainter painter;
    // A valid size first, so that a refusal has something to fall back on.
    ASSERT_EQ(painter.setRenderParams(canvas(320, 180)), 0);
    EXPECT_EQ(painter.setRenderParams(canvas(c.width, c.height)), c.accepted ? 0 : RK_ERROR_GENERAL_INVALID_ARG);
    // An accepted size has replaced 320 x 180, so the check of the old size below applies to
    // refusals only.
    if (c.accepted) continue;
    // The painter still draws at the old size.
    auto frame = makeFrame(320, 180);
    auto subtitle = oneCue(makeCue({"kept"}));
    EXPECT_EQ(painter.paintSubtitle({subtitle.get()}, frame.get()), 0);
    EXPECT_TRUE(inkOf(frame.get(), 320, 180).any());
  }
}

TEST_F(RkSubtitlePainterTest, FailuresLeaveTheFrameUntouched) {
  auto subtitle = oneCue(makeCue({"never drawn"}));
  {
    RkSubtitlePainter painter;  // no canvas size: no renderer
    auto frame = makeFrame(64, 64, RK_PIX_FMT_RGBA, 0x5A);
    EXPECT_EQ(painter.paintSubtitle({subtitle.get()}, frame.get()), RK_ERROR_GENERAL_NOT_INITIALIZED);
  }
  // Each case departs from a valid 640 x 360 RGBA frame in a single way. BGRA also has four bytes
  // per pixel, so only the format can be the reason there.
  const struct {
    const char* name;
    int width, height, format;
  } cases[] = {
      {"narrower", 639, 360, RK_PIX_FMT_RGBA},
      {"lower", 640, 359, RK_PIX_FMT_RGBA},
      {"not RGBA", 640, 360, RK_PIX_FMT_BGRA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RkSubtitlePainter painter;
    ASSERT_EQ(painter.setRenderParams(canvas(640, 360)), 0);
    auto frame = makeFrame(c.width, c.height, c.format, 0x5A);
    ASSERT_TRUE(frame);
    EXPECT_EQ(painter.paintSubtitle({subtitle.get()}, frame.get()), RK_ERROR_GENERAL_INVALID_ARG);
    // Covers the line padding too: a failed paint may not clear or write any of it.
    const size_t bytes = static_cast<size_t>(frame->linesize[0]) * c.height;
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(frame->data[0][i], 0x5A) << "byte " << i;
  }
  RkSubtitlePainter painter;
  ASSERT_EQ(painter.setRenderParams(canvas(640, 360)), 0);
  EXPECT_EQ(painter.paintSubtitle({subtitle.get()}, nullptr), RK_ERROR_GENERAL_INVALID_ARG);
}

TEST_F(RkSubtitlePainterTest, AFrameLargerThanTheCanvasGetsTheCanvasInItsTopLeftCorner) {
  RkSubtitlePainter painter;
  ASSERT_EQ(painter.setRenderParams(canvas(320, 180)), 0);
  auto frame = makeFrame(400, 200, RK_PIX_FMT_RGBA, 0x5A);
  auto subtitle = oneCue(makeCue({"corner"}));
  ASSERT_EQ(painter.paintSubtitle({subtitle.get()}, frame.get()), 0);
  for (int y = 0; y < 200; ++y) {
    const uint8_t* row = frame->data[0] + static_cast<size_t>(y) * frame->linesize[0];
    // Beside the canvas the check starts at byte 320 * 4 = 1280 of the row; from row 180 down the
    // whole row lies outside and is checked from byte 0.
    const int from = y < 180 ? 320 * 4 : 0;
    for (int x = from; x < 400 * 4; ++x) ASSERT_EQ(row[x], 0x5A) << "outside the canvas at row " << y;
  }
  // Limited to the canvas on purpose: the 0x5A fill around it has non-zero alpha and would be
  // taken for ink.
  const Ink ink = inkOf(frame.get(), 320, 180);
  ASSERT_TRUE(ink.any());
  EXPECT_GT(ink.top, 180 / 2) << "the cue sits at the canvas bottom, upright";
}

TEST_F(RkSubtitlePainterTest, CuesWithoutALineSitAtTheBottomAndStackUpwards) {
  auto one = oneCue(makeCue({"cue one, with a comma"}));
  const Ink single = paint({one.get()});
  ASSERT_TRUE(single.any());
  EXPECT_GE(single.top, 360 * 3 / 4) << "only the bottom quarter";
  EXPECT_GE(single.bottom, 360 - 20) << "its box bottom is the canvas bottom";
  EXPECT_EQ(single.bands(), 1);

  auto two = oneCue(makeCue({"first line\nsecond line"}));
  const Ink lines = paint({two.get()});
  EXPECT_EQ(lines.bands(), 2) << "two separate bands of text rows";

  // The last line of a cue at the bottom is whole: both lines of the same
  // text have the same ink height.
  auto same = oneCue(makeCue({"Hg\nHg"}));
  const Ink twice = paint({same.get()});
  ASSERT_EQ(twice.bands(), 2);
  std::vector<int> heights;
  // Runs one step past the last row: at y = 360 `on` is false without reading `rows`, which closes
  // a band that touches row 359. `start` is -1 between bands.
  for (int y = 0, start = -1; y <= 360; ++y) {
    const bool on = y < 360 && twice.rows[y];
    if (on && start < 0) start = y;
    if (!on && start >= 0) {
      heights.push_back(y - start);
      start = -1;
    }
  }
  ASSERT_EQ(heights.size(), 2u);
  EXPECT_EQ(heights[0], heights[1]);

  auto other = oneCue(makeCue({"drawn second"}));
  // The order in the vector decides who keeps the bottom, so swapping the two would change the
  // expected rows.
  const Ink stacked = paint({one.get(), other.get()});
  EXPECT_EQ(stacked.bands(), 2);
  EXPECT_EQ(stacked.bottom, single.bottom) << "the first cue keeps the bottom";
  EXPECT_LT(stacked.top, single.top - 20) << "the second is pushed above it";
}

TEST_F(RkSubtitlePainterTest, LinePlacementTable) {
  // Without snapping, the line is a fraction of the height: 0.5 is row 180, with the box centred
  // on it for alignment 1 and ending there for 2. 0.95 is row 342, too low for the text, so the
  // box moves up. Snapped lines count from the top, or from the bottom when negative. The ranges
  // are loose because the ink is smaller than its box.
  const struct {
    const char* name;
    int flags;
    float line;
    int lineAlign;
    int minTop, maxTop, minBottom, maxBottom;
  } cases[] = {
      {"snap line -1: bottom", kRkSubtitleCueSnapToLines | kRkSubtitleCueLineSet, -1.0f, 2, 270, 359, 340, 359},
      {"snap line 0: top", kRkSubtitleCueSnapToLines | kRkSubtitleCueLineSet, 0.0f, 2, 0, 30, 0, 90},
      {"line 0.95 top-aligned is moved up", kRkSubtitleCueLineSet, 0.95f, 0, 270, 359, 340, 359},
      {"line 0.5 centred", kRkSubtitleCueLineSet, 0.5f, 1, 140, 180, 180, 220},
      {"line 0.5 bottom on it", kRkSubtitleCueLineSet, 0.5f, 2, 100, 160, 150, 180},
      {"no line of its own: bottom", kRkSubtitleCueSnapToLines, 0.0f, 2, 270, 359, 340, 359},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RkSubtitleCueRecord cue = makeCue({"Placed"});
    // Replaces the flags from `makeCue`, so the cases without the snap flag really are fractions.
    cue.cueFlags = c.flags;
    cue.line = c.line;
    cue.lineAlign = c.lineAlign;
    auto subtitle = oneCue(std::move(cue));
    const Ink ink = paint({subtitle.get()});
    ASSERT_TRUE(ink.any());
    EXPECT_GE(ink.top, c.minTop);
    EXPECT_LE(ink.top, c.maxTop);
    EXPECT_GE(ink.bottom, c.minBottom);
    EXPECT_LE(ink.bottom, c.maxBottom);
  }
}

TEST_F(RkSubtitlePainterTest, HorizontalBoxFromCueOrMargins) {
  // Expected left edges on 640 columns: 0.5 gives 320 and the margin 0.1 gives 64, each with 10
  // pixels to spare for the glyph's own offset. With size 0 the position 0.3, column 192, has no
  // effect.
  const struct {
    const char* name;
    bool startMargin;
    float position, size;
    int minLeft, maxLeft;
  } cases[] = {
      {"cue position 0.5", false, 0.5f, 0.4f, 320, 330},
      {"start margin 0.1 wins over the cue", true, 0.5f, 0.4f, 64, 74},
      {"box width 0: the whole canvas", false, 0.3f, 0.0f, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RkSubtitleCueRecord cue = makeCue({"Left"});
    // Left-aligned text starts at the box's left edge, so the ink's left side shows where the box
    // is.
    cue.textAlign = 0;  // left
    cue.position = c.position;
    cue.size = c.size;
    auto subtitle = oneCue(std::move(cue));
    RkSubtitleRenderParams params = canvas(640, 360);
    if (c.startMargin) {
      params.paramFlags |= kRkSubtitleParamStartMargin;
      params.startMargin = 0.1f;
    }
    const Ink ink = paint({subtitle.get()}, params);
    ASSERT_TRUE(ink.any());
    EXPECT_GE(ink.left, c.minLeft);
    EXPECT_LE(ink.left, c.maxLeft);
  }
}

TEST_F(RkSubtitlePainterTest, TextSizeResolution) {
  // The order the cases pin down: a size given and forced, then the css size, then a size merely
  // given, then the default. The scale multiplies the css size; 156.41 is not exactly twice 78.20
  // because both are rounded to two decimals.
  const struct {
    const char* name;
    float css;
    uint64_t flags, priority;
    float fontSize, fontScale;
    const char* expected;
  } cases[] = {
      {"css 20 on 1920x1080", 20.0f, 0, 0, 0.0f, 1.0f, "text size 78.20"},
      {"no size information", 0.0f, 0, 0, 0.0f, 1.0f, "text size 71.96"},
      {"css scaled by a given scale", 20.0f, kRkSubtitleParamFontScale, 0, 0.0f, 2.0f, "text size 156.41"},
      {"a given size loses to css", 20.0f, kRkSubtitleParamFontSize, 0, 30.0f, 1.0f, "text size 78.20"},
      {"a forced size wins", 20.0f, kRkSubtitleParamFontSize, kRkSubtitleParamFontSize, 30.0f, 1.0f,
       "text size 30.00"},
      {"a given size without css", 0.0f, kRkSubtitleParamFontSize, 0, 30.0f, 1.0f, "text size 30.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RkSubtitleCueRecord cue = makeCue({"sized"});
    // With css 0 the node gets no style at all, rather than a style with size 0.
    if (c.css > 0.0f) {
      cue.firstNode->style = std::make_unique<RkSubtitleNodeStyle>();
      cue.firstNode->style->cssTextSize = c.css;
    }
    auto subtitle = oneCue(std::move(cue));
    RkSubtitleRenderParams params = canvas(1920, 1080);
    params.paramFlags |= c.flags;
    params.paramPriorityFlags = c.priority;
    params.fontSize = c.fontSize;
    params.fontScale = c.fontScale;
    // Has to exist before the paint, since the resolved size is read from the log and not measured
    // from the ink.
    RkCoreLogCapture log;
    paint({subtitle.get()}, params);
    EXPECT_TRUE(log.contains(c.expected));
  }
}

TEST_F(RkSubtitlePainterTest, ColourResolution) {
  const struct {
    const char* name;
    bool nodeColour;
    uint64_t flags, priority;
    uint32_t expected;
  } cases[] = {
      {"node colour without alpha is opaque", true, 0, 0, 0xFFFF0000},
      {"a given colour loses to the node's", true, kRkSubtitleParamFontColor, 0, 0xFFFF0000},
      {"a forced colour wins", true, kRkSubtitleParamFontColor, kRkSubtitleParamFontColor, 0xFF00FF00},
      {"a given colour without node colour", false, kRkSubtitleParamFontColor, 0, 0xFF00FF00},
      {"default white", false, 0, 0, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RkSubtitleCueRecord cue = makeCue({"HHH"});
    if (c.nodeColour) {
      cue.firstNode->style = std::make_unique<RkSubtitleNodeStyle>();
      // The top byte of `colorRgb` is 0 and only the colour is marked as given, so an opaque
      // result shows that the missing alpha is not read as transparent.
      cue.firstNode->style->presenceFlags = kRkNodeStyleColorGiven;
      cue.firstNode->style->colorRgb = 0xFF0000;
    }
    auto subtitle = oneCue(std::move(cue));
    RkSubtitleRenderParams params = canvas(640, 360);
    // The outline width is both given and forced, so that the 0 below holds whatever the cue says.
    params.paramFlags |= c.flags | kRkSubtitleParamOutlineWidth;
    params.paramPriorityFlags = c.priority | kRkSubtitleParamOutlineWidth;
    params.outlineWidth = 0.0f;  // no outline: the stems show the text colour
    // Set in every case, even where white or the node's red is expected: without its flag the
    // value must be ignored.
    params.fontColor = 0xFF00FF00;
    RkSubtitlePainter painter;
    ASSERT_EQ(painter.setRenderParams(params), 0);
    auto frame = makeFrame(640, 360);
    ASSERT_EQ(painter.paintSubtitle({subtitle.get()}, frame.get()), 0);
    // `expected` is 0xAARRGGBB while the frame holds R, G, B, A: 0xFFFF0000 becomes the bytes FF
    // 00 00 FF.
    const uint8_t want[4] = {static_cast<uint8_t>(c.expected >> 16), static_cast<uint8_t>(c.expected >> 8),
                             static_cast<uint8_t>(c.expected), static_cast<uint8_t>(c.expected >> 24)};
    long matching = 0, other = 0;
    for (size_t i = 0; i < static_cast<size_t>(frame->linesize[0]) * 360; i += 4) {
      const uint8_t* p = frame->data[0] + i;
      // Antialiased edge pixels are partly transparent and are skipped; the straight stems of
      // "HHH" supply the fully covered ones.
      if (p[3] != 255) continue;
      if (memcmp(p, want, 4) == 0)
        ++matching;
      else
        ++other;
    }
    // Without a minimum, a paint that drew nothing would pass the check below.
    EXPECT_GT(matching, 50);
    EXPECT_EQ(other, 0) << "every opaque pixel has the text colour";
  }
}

TEST_F(RkSubtitlePainterTest, NothingIsDrawnForCuesWithoutTextOrWithAnotherWritingDirection) {
  RkSubtitleCueRecord empty = makeCue({});
  RkSubtitleCueRecord vertical = makeCue({"vertical"});
  // The text is there, so only the direction can keep this cue off the frame.
  vertical.writingDirection = 1;
  std::vector<RkSubtitleCueRecord> cues;
  cues.push_back(std::move(empty));
  cues.push_back(std::move(vertical));
  auto subtitle = makeSubtitle(std::move(cues));

  RkSubtitlePainter painter;
  ASSERT_EQ(painter.setRenderParams(canvas(320, 180)), 0);
  // The fill makes clearing visible: a successful paint with nothing to draw still wipes the
  // canvas, unlike the failures above, which keep the 0x5A bytes.
  auto frame = makeFrame(320, 180, RK_PIX_FMT_RGBA, 0x5A);
  ASSERT_EQ(painter.paintSubtitle({subtitle.get()}, frame.get()), 0);
  for (size_t i = 0; i < static_cast<size_t>(frame->linesize[0]) * 180; ++i)
    ASSERT_EQ(frame->data[0][i], 0) << "the canvas is cleared and nothing drawn";
}

TEST_F(RkSubtitlePainterTest, OutlandishCueAndSizeValuesAreSurvived) {
  // Far beyond the range of int. Converting such a float, or a NaN, to int is undefined in C++, so
  // these values must be bounded before they become pixel positions or sizes.
  const float huge = 1.0e30f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    float position, size, line;
    int flags, positionScale, lineScale;
    float fontSize;
  } cases[] = {
      {"far right", huge, 0.5f, 0.0f, kRkSubtitleCueLineSet, 1, 1, 0.0f},
      {"no number", nan, nan, nan, kRkSubtitleCueLineSet, 1, 1, 0.0f},
      {"huge snapped line", 0.0f, 1.0f, huge, kRkSubtitleCueSnapToLines | kRkSubtitleCueLineSet, 1, 1, 0.0f},
      {"zero scales", 0.5f, 1.0f, 0.5f, kRkSubtitleCueLineSet, 0, 0, 0.0f},
      {"huge font", 0.0f, 1.0f, 0.0f, 0, 1, 1, huge},
      {"negative font", 0.0f, 1.0f, 0.0f, 0, 1, 1, -20.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RkSubtitleCueRecord cue = makeCue({"odd values"});
    cue.position = c.position;
    cue.size = c.size;
    cue.line = c.line;
    cue.cueFlags = c.flags;
    cue.positionScale = c.positionScale;
    cue.lineScale = c.lineScale;
    auto subtitle = oneCue(std::move(cue));
    RkSubtitleRenderParams params = canvas(320, 180);
    // 0 stands for a case that gives no font size; the negative size is not 0 and does reach the
    // painter.
    if (c.fontSize != 0.0f) {
      params.paramFlags |= kRkSubtitleParamFontSize;
      params.fontSize = c.fontSize;
    }
    RkSubtitlePainter painter;
    ASSERT_EQ(painter.setRenderParams(params), 0);
    auto frame = makeFrame(320, 180);
    // Only success is required. Where such a cue lands, or whether any ink shows, is left open.
    EXPECT_EQ(painter.paintSubtitle({subtitle.get()}, frame.get()), 0);
  }
}

TEST_F(RkSubtitlePainterTest, RepaintingReplacesThePreviousPicture) {
  RkSubtitlePainter painter;
  ASSERT_EQ(painter.setRenderParams(canvas(640, 360)), 0);
  auto frame = makeFrame(640, 360);
  auto top = [] {
    RkSubtitleCueRecord cue = makeCue({"top"});
    cue.cueFlags |= kRkSubtitleCueLineSet;
    cue.line = 0.0f;
    return cue;
  }();
  auto first = oneCue(std::move(top));
  ASSERT_EQ(painter.paintSubtitle({first.get()}, frame.get()), 0);
  EXPECT_LT(inkOf(frame.get(), 640, 360).top, 60);
  auto second = oneCue(makeCue({"bottom"}));
  // Same painter and same frame without clearing in between. Ink left from the first cue would
  // keep the top edge above row 60 and fail the check below.
  ASSERT_EQ(painter.paintSubtitle({second.get()}, frame.get()), 0);
  EXPECT_GT(inkOf(frame.get(), 640, 360).top, 260) << "nothing of the first cue remains";
  // A new canvas size takes effect on the next paint.
  ASSERT_EQ(painter.setRenderParams(canvas(320, 180)), 0);
  // This frame also proves the switch: against the old 640 x 360 canvas it would be too small and
  // the paint would be refused.
  auto small = makeFrame(320, 180);
  ASSERT_EQ(painter.paintSubtitle({second.get()}, small.get()), 0);
  EXPECT_GT(inkOf(small.get(), 320, 180).top, 120);
}

}  // namespace
