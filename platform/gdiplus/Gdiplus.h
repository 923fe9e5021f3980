// The GDI+ stand-in: start-up, pictures loaded from files and drawn into a
// GDI device context (the DIB section selected into a memory DC). Drawing
// keeps the size exactly at 1:1, averages when reducing, composes alpha over
// black and applies no EXIF turn.
//
// Text: DrawString paints the glyph coverage the GDI stand-in's text gives
// (its fonts, anti-aliased) with the brush's colour at each pixel's centre,
// blended source-over. Solid and two-point linear gradient brushes; a
// gradient repeats beyond its two points, as GDI+'s default tiling does.
// Lines break at blanks within the layout rectangle; the string format
// places them near, centred or far, both ways. The single-bit rendering
// hints turn coverage into all or nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/Gdi.h"

namespace platform::gdiplus {

enum Status : int {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  FileNotFound = 10,
  UnknownImageFormat = 13,
  GdiplusNotInitialized = 18,
};

enum InterpolationMode : int {
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
};

struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  bool SuppressBackgroundThread = false;
  bool SuppressExternalCodecs = false;
};

// Gives a token; only version 1 is known. Callers start it once per process.
Status GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, void* output);
// How often GdiplusStartup succeeded in this process.
int startupCount();

struct ImagePixels;

// A picture read from a UTF-8 path. One that cannot be read has size 0 x 0
// and a status other than Ok.
class Image {
 public:
  explicit Image(const std::string& path);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  uint32_t GetWidth() const;
  uint32_t GetHeight() const;
  Status GetLastStatus() const { return status_; }
  const ImagePixels* pixels() const { return pixels_.get(); }

 private:
  std::unique_ptr<ImagePixels> pixels_;
  Status status_ = Ok;
};

using ARGB = uint32_t;

enum TextRenderingHint : int {
  TextRenderingHintSystemDefault = 0,
  TextRenderingHintSingleBitPerPixelGridFit = 1,
  TextRenderingHintSingleBitPerPixel = 2,
  TextRenderingHintAntiAliasGridFit = 3,
  TextRenderingHintAntiAlias = 4,
  TextRenderingHintClearTypeGridFit = 5,
};

enum StringAlignment : int {
  StringAlignmentNear = 0,
  StringAlignmentCenter = 1,
  StringAlignmentFar = 2,
};

struct PointF {
  float X = 0;
  float Y = 0;
};

struct RectF {
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;
};

class Color {
 public:
  Color() = default;
  explicit Color(ARGB argb) : argb_(argb) {}
  Color(uint8_t a, uint8_t r, uint8_t g, uint8_t b) : argb_(MakeARGB(a, r, g, b)) {}
  static ARGB MakeARGB(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return (ARGB{a} << 24) | (ARGB{r} << 16) | (ARGB{g} << 8) | ARGB{b};
  }
  ARGB GetValue() const { return argb_; }

 private:
  ARGB argb_ = 0xFF000000;
};

class Brush {
 public:
  virtual ~Brush() = default;
  // The colour the brush gives the point (x, y) of the page.
  virtual ARGB colourAt(float x, float y) const = 0;
  Status GetLastStatus() const { return Ok; }
};

class SolidBrush : public Brush {
 public:
  explicit SolidBrush(const Color& color) : color_(color) {}
  ARGB colourAt(float, float) const override { return color_.GetValue(); }

 private:
  Color color_;
};

// From `color1` at `point1` to `color2` at `point2`, constant across the
// line between them; components interpolate straight (not premultiplied).
class LinearGradientBrush : public Brush {
 public:
  LinearGradientBrush(const PointF& point1, const PointF& point2, const Color& color1, const Color& color2)
      : point1_(point1), point2_(point2), color1_(color1), color2_(color2) {}
  ARGB colourAt(float x, float y) const override;

 private:
  PointF point1_, point2_;
  Color color1_, color2_;
};

class StringFormat {
 public:
  Status SetAlignment(StringAlignment alignment);
  Status SetLineAlignment(StringAlignment alignment);
  StringAlignment GetAlignment() const { return alignment_; }
  StringAlignment GetLineAlignment() const { return lineAlignment_; }

 private:
  StringAlignment alignment_ = StringAlignmentNear;
  StringAlignment lineAlignment_ = StringAlignmentNear;
};

// A font from a LOGFONT, or the one selected into a DC.
class Font {
 public:
  Font(gdi::HDC dc, const gdi::LOGFONTW* logfont);
  explicit Font(gdi::HDC dc);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  bool IsAvailable() const { return font_ != nullptr; }
  Status GetLastStatus() const { return font_ ? Ok : InvalidParameter; }
  gdi::HFONT handle() const { return font_; }

 private:
  gdi::HFONT font_ = nullptr;
};

class Graphics {
 public:
  explicit Graphics(gdi::HDC dc) : dc_(dc) {}
  Status SetInterpolationMode(InterpolationMode mode);
  // The whole picture into the rectangle (x, y, width, height) of the DC's bitmap.
  Status DrawImage(const Image* image, int x, int y, int width, int height);
  Status SetTextRenderingHint(TextRenderingHint hint);
  TextRenderingHint GetTextRenderingHint() const { return hint_; }
  // `length` -1: up to the terminating zero. Nothing outside the layout
  // rectangle is painted.
  Status DrawString(const char16_t* text, int length, const Font* font, const RectF& layout, const StringFormat* format,
                    const Brush* brush);

 private:
  gdi::HDC dc_;
  InterpolationMode mode_ = InterpolationModeDefault;
  TextRenderingHint hint_ = TextRenderingHintSystemDefault;
};

// Test hook: every later DrawImage fails with GenericError (false restores it).
void failDrawing(bool fail);

}  // namespace platform::gdiplus
