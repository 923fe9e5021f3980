// Text through GDI+: fonts, string formats, brushes and DrawString.
#include <algorithm>
#include <cmath>

#include "platform/gdiplus/Gdiplus.h"

namespace platform::gdiplus {

namespace {

// The cast keeps the low 8 bits after the shift: 24 gives alpha, 16 red, 8 green and 0 blue.
uint8_t channel(ARGB argb, int shift) { return static_cast<uint8_t>(argb >> shift); }

}  // namespace

// Projects the point onto the line from point1 to point2. The result t is 0 at the first point and
// 1 at the second, and points on a line at right angles to it share one value.
ARGB LinearGradientBrush::colourAt(float x, float y) const {
  const double dx = double(point2_.X) - point1_.X, dy = double(point2_.Y) - point1_.Y;
  const double length2 = dx * dx + dy * dy;
  // Both points are the same, so there is no direction to project on and the division below would
  // be by zero.
  if (length2 == 0) return color1_.GetValue();
  double t = ((x - point1_.X) * dx + (y - point1_.Y) * dy) / length2;
  // Subtracting the floor keeps the fraction, also for negative values. With points at x = 0 and
  // 10, x = 12.5 gives 1.25 and then 0.25, while x = -2.5 gives -0.25 and then 0.75.
  t -= std::floor(t);  // tiled beyond the two points
  const ARGB a = color1_.GetValue(), b = color2_.GetValue();
  ARGB out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double value = channel(a, shift) + (double(channel(b, shift)) - channel(a, shift)) * t;
    out |= ARGB{static_cast<uint8_t>(std::lround(value))} << shift;
  }
  return out;
}

Status StringFormat::SetAlignment(StringAlignment alignment) {
  if (alignment < StringAlignmentNear || alignment > StringAlignmentFar) return InvalidParameter;
  alignment_ = alignment;
  return Ok;
}

Status StringFormat::SetLineAlignment(StringAlignment alignment) {
  if (alignment < StringAlignmentNear || alignment > StringAlignmentFar) return InvalidParameter;
  lineAlignment_ = alignment;
  return Ok;
}

// The DC plays no part here, so it may be null. A null LOGFONT leaves the font unavailable.
Font::Font(gdi::HDC, const gdi::LOGFONTW* logfont) {
  if (logfont) font_ = gdi::CreateFontIndirectW(logfont);
}

// Builds a second font from the description of the selected one. This object then owns its own
// handle, and its destructor doesn't touch the DC's font.
Font::Font(gdi::HDC dc) {
  gdi::LOGFONTW logfont{};
  gdi::HGDIOBJ current = dc ? gdi::GetCurrentObject(dc, gdi::OBJ_FONT) : nullptr;
  if (current && gdi::GetObjectW(current, sizeof logfont, &logfont) == sizeof logfont)
    font_ = gdi::CreateFontIndirectW(&logfont);
}

Font::~Font() {
  if (font_) gdi::DeleteObject(font_);
}

Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
  if (hint < TextRenderingHintSystemDefault || hint > TextRenderingHintClearTypeGridFit) return InvalidParameter;
  hint_ = hint;
  return Ok;
}

// Works in a section the size of the layout rectangle: GDI draws the text there as coverage, the
// loop turns that coverage into brush colour in the same memory, and one alpha blend puts it on
// the page. The section's edges are what cut off text that doesn't fit.
Status Graphics::DrawString(const char16_t* text, int length, const Font* font, const RectF& layout,
                            const StringFormat* format, const Brush* brush) {
  if (!dc_ || !text || !font || !font->IsAvailable() || !brush) return InvalidParameter;
  if (length < 0) {
    length = 0;
    while (text[length]) ++length;
  }
  // Rounds outwards to whole pixels: X 10.4 with width 5.2 covers pixels 10 to 15, so left is 10
  // and width is 6.
  const int left = static_cast<int>(std::floor(layout.X)), top = static_cast<int>(std::floor(layout.Y));
  const int width = static_cast<int>(std::ceil(layout.X + layout.Width)) - left;
  const int height = static_cast<int>(std::ceil(layout.Y + layout.Height)) - top;
  if (length == 0 || width <= 0 || height <= 0) return Ok;
  // Caps the section at 67,108,864 pixels, or 256 MiB at 4 bytes each. The product is taken in 64
  // bits so that it can't overflow first.
  if (int64_t{width} * height > int64_t{1} << 26) return OutOfMemory;

  // White text on black: each byte of a pixel is the glyph coverage.
  gdi::HDC memory = gdi::CreateCompatibleDC(dc_);
  if (!memory) return OutOfMemory;
  gdi::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = gdi::BI_RGB;
  void* bits = nullptr;
  gdi::HBITMAP section = gdi::CreateDIBSection(memory, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section || !bits) {
    gdi::DeleteDC(memory);
    if (section) gdi::DeleteObject(section);
    return OutOfMemory;
  }
  gdi::HGDIOBJ oldBitmap = gdi::SelectObject(memory, section);
  gdi::HGDIOBJ oldFont = gdi::SelectObject(memory, font->handle());
  gdi::SetBkMode(memory, gdi::TRANSPARENT);
  gdi::SetTextColor(memory, gdi::RGB(255, 255, 255));
  uint32_t flags = gdi::DT_WORDBREAK | gdi::DT_NOPREFIX;
  const StringAlignment alignment = format ? format->GetAlignment() : StringAlignmentNear;
  const StringAlignment lineAlignment = format ? format->GetLineAlignment() : StringAlignmentNear;
  if (alignment == StringAlignmentCenter) flags |= gdi::DT_CENTER;
  if (alignment == StringAlignmentFar) flags |= gdi::DT_RIGHT;
  gdi::RECT measured{0, 0, width, height};
  // With DT_CALCRECT this only measures the wrapped text. Just the height is used; the drawing
  // rectangle keeps the full width, which centre and right alignment need.
  gdi::DrawTextW(memory, text, length, &measured, flags | gdi::DT_CALCRECT);
  const int textHeight = measured.bottom - measured.top;
  int y = 0;
  // A layout 30 high with text 19 high starts at row 5. Text taller than the layout gives a
  // negative start and is cut at the section's top.
  if (lineAlignment == StringAlignmentCenter) y = (height - textHeight) / 2;
  if (lineAlignment == StringAlignmentFar) y = height - textHeight;
  gdi::RECT place{0, y, width, y + textHeight};
  gdi::DrawTextW(memory, text, length, &place, flags | gdi::DT_NOCLIP);

  // Coverage to premultiplied brush colour, then blended over the page.
  const bool singleBit =
      hint_ == TextRenderingHintSingleBitPerPixelGridFit || hint_ == TextRenderingHintSingleBitPerPixel;
  auto* pixel = static_cast<uint8_t*>(bits);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column, pixel += 4) {
      unsigned coverage = pixel[1];
      if (singleBit) coverage = coverage >= 128 ? 255 : 0;
      if (coverage == 0) {
        pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
        continue;
      }
      const ARGB colour = brush->colourAt(float(left + column) + 0.5f, float(top + row) + 0.5f);
      // Brush alpha scaled by coverage: alpha 200 at coverage 128 gives 100. The colours are
      // multiplied by this result because AC_SRC_ALPHA expects premultiplied pixels.
      const unsigned alpha = (channel(colour, 24) * coverage + 127) / 255;
      pixel[0] = static_cast<uint8_t>((channel(colour, 0) * alpha + 127) / 255);
      pixel[1] = static_cast<uint8_t>((channel(colour, 8) * alpha + 127) / 255);
      pixel[2] = static_cast<uint8_t>((channel(colour, 16) * alpha + 127) / 255);
      pixel[3] = static_cast<uint8_t>(alpha);
    }
  }
  const bool blended = gdi::GdiAlphaBlend(dc_, left, top, width, height, memory, 0, 0, width, height,
                                          {gdi::AC_SRC_OVER, 0, 255, gdi::AC_SRC_ALPHA});
  // The old objects go back first, since neither the caller's font nor the section should still be
  // selected when it is deleted.
  if (oldFont) gdi::SelectObject(memory, oldFont);
  gdi::SelectObject(memory, oldBitmap);
  gdi::DeleteDC(memory);
  gdi::DeleteObject(section);
  return blended ? Ok : GenericError;
}

}  // namespace platform::gdiplus
