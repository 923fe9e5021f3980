// Draws styled paragraphs of UTF-8 text into an RkTextBitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/core/subtitle/text_render/RkTextStyle.h"

// Where encodeBitmap writes its bytes.
class IRkTextOutputTarget {
 public:
  virtual ~IRkTextOutputTarget() = default;
  virtual bool write(const void* buffer, size_t size) = 0;
  virtual size_t bytesWritten() const = 0;
  virtual void flush() = 0;
};

// encodeBitmap formats; any other value encodes PNG.
inline constexpr int kRkTextEncodeJpeg = 1;
inline constexpr int kRkTextEncodeBmp = 2;
inline constexpr int kRkTextEncodePng = 3;

class IRkTextRenderer {
 public:
  virtual ~IRkTextRenderer() = default;

  // Draws one style's text with its baseline starting at (x, y), without
  // shaping into lines or wrapping.
  virtual void drawOneText(const RkTextStyle& text, float x, float y) = 0;
  // Lays the paragraph out in the box (or takes the layout cached by the
  // measurement that returned `token`) and draws it.
  virtual void drawTextParagraph(const RkTextParagraph& paragraph, const RkTextBox& box,
                                 const RkParagraphStyle& style, int32_t token) = 0;
  virtual void drawTextParagraph(const RkTextParagraph& paragraph, const RkTextBox& box,
                                 const RkParagraphStyle& style) = 0;
  // Lays the paragraph out for the box width and caches the lines; size is
  // {box width, sum of line heights and of the line spacing between them};
  // token names the cached layout.
  virtual void measureParagraph(RkTextSize* size, const RkTextParagraph& paragraph, const RkTextBox& box,
                                const RkParagraphStyle& style, int32_t* token) = 0;
  // As measureParagraph without caching; each line also counts the
  // paragraph's line spacing.
  virtual void measureParagraphWithSpacing(RkTextSize* size, const RkTextParagraph& paragraph,
                                           const RkTextBox& box, const RkParagraphStyle& style) = 0;
  // Fills the whole bitmap with the colour (0xAARRGGBB), replacing pixels.
  virtual void clear(uint32_t color) = 0;
  // Encodes the bitmap as JPEG, BMP or PNG (any other format value).
  virtual bool encodeBitmap(const std::shared_ptr<IRkTextOutputTarget>& target, int format) = 0;
};
