// The text renderer: HarfBuzz shapes each style run at unlimited width (ICU
// gives the bidi runs, fontconfig the typefaces and fallbacks), the renderer
// breaks lines, aligns them and draws the glyphs through FreeType into the
// text bitmap's own pixels. The layout made by a measurement is cached and
// taken by the draw that names its token.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "media/core/subtitle/text_render/IRkTextRenderer.h"
#include "media/core/subtitle/text_render/RkTextBitmap.h"

class RkTextFontProvider;
class RkTextFont;
class RkTypeface;

class RkHbTextRenderer : public IRkTextRenderer {
 public:
  explicit RkHbTextRenderer(std::shared_ptr<RkTextBitmap> bitmap);
  ~RkHbTextRenderer() override;
  RkHbTextRenderer(const RkHbTextRenderer&) = delete;
  RkHbTextRenderer& operator=(const RkHbTextRenderer&) = delete;

  void drawOneText(const RkTextStyle& text, float x, float y) override;
  void drawTextParagraph(const RkTextParagraph& paragraph, const RkTextBox& box, const RkParagraphStyle& style,
                         int32_t token) override;
  void drawTextParagraph(const RkTextParagraph& paragraph, const RkTextBox& box,
                         const RkParagraphStyle& style) override;
  void measureParagraph(RkTextSize* size, const RkTextParagraph& paragraph, const RkTextBox& box,
                        const RkParagraphStyle& style, int32_t* token) override;
  void measureParagraphWithSpacing(RkTextSize* size, const RkTextParagraph& paragraph, const RkTextBox& box,
                                   const RkParagraphStyle& style) override;
  void clear(uint32_t color) override;
  bool encodeBitmap(const std::shared_ptr<IRkTextOutputTarget>& target, int format) override;

  // A placed piece of one style run on one line.
  struct Segment {
    RkTextStyle style;  // text: the piece
    std::shared_ptr<RkTextFont> font;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    int order = 0;
  };
  struct Line {
    float height = 0.0f;
    std::vector<float> baselineOffsets;
    std::vector<Segment> segments;
  };

  // What a measurement lays out, for tests that look at the line breaks.
  std::vector<Line> layoutParagraph(const RkTextParagraph& paragraph, float boxWidth);
  // Sets x and y of every segment for the box width and paragraph style.
  void formatLines(std::vector<Line>* lines, float boxWidth, const RkParagraphStyle& style) const;
  // The typeface weight (100-900) a style is drawn with.
  int typefaceWeight(const RkTextStyle& style);
  // How many times a paragraph was laid out (measurements and draws).
  int layoutCount() const { return layoutCount_; }

 private:
  struct Canvas;
  std::shared_ptr<RkTextFont> fontFor(const RkTextStyle& style);
  void drawTextLine(const Line& line, float originX, float originY);
  void shapeText(const std::string& text, float x, float y, const std::shared_ptr<RkTextFont>& font,
                 uint32_t color, float strokeWidth, bool fill, bool antiAlias);

  std::shared_ptr<RkTextBitmap> bitmap_;
  std::unique_ptr<Canvas> canvas_;
  std::unique_ptr<RkTextFontProvider> fonts_;
  int32_t layoutToken_ = 0;
  int32_t tokenCounter_ = 0;
  std::vector<Line> cachedLines_;
  bool hasCachedStyle_ = false;
  RkTextStyle cachedStyle_;
  std::shared_ptr<RkTextFont> cachedFont_;
  std::map<std::pair<const RkTypeface*, float>, std::shared_ptr<RkTextFont>> sizedFonts_;
  int layoutCount_ = 0;
};
