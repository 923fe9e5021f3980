// The render engine: the toolkit's stateless drawing functions on a GDI DC.
// Colours are ARGB (0xAARRGGBB); an alpha of 0 draws nothing. A manager
// argument may be null where noted; a layered manager means the target is
// a per-pixel-alpha surface, where GDI's own fills and text (which write no
// alpha) go through a blend instead.
//
// Shapes: RenderKitShapes.cpp; text: RenderKitText.cpp (the tint's SSE2
// form in TextTintSse2.cpp); tagged rich text: RenderKitRichText.cpp; colour
// adjustment: RenderKitColor.cpp; images and nine-grids: RenderKitImage.cpp;
// image strings: RenderKitImageString.cpp.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "ui/toolkit/render/ImageRecordUI.h"
#include "ui/toolkit/render/RenderManagerUI.h"
#include "ui/toolkit/theme/ThemeFontRef.h"
#include "ui/toolkit/theme/ThemeImageRef.h"

namespace UiLib {

class CRenderKitUI {
 public:
  using HDC = platform::gdi::HDC;
  using HBITMAP = platform::gdi::HBITMAP;
  using RECT = platform::gdi::RECT;
  using SIZE = platform::gdi::SIZE;

  // Skin images larger than this on a side, or holding more pixels than
  // this, are refused before anything is allocated for them.
  static constexpr int kMaxImageSide = 16384;
  static constexpr int64_t kMaxImageBytes = int64_t{64} << 20;

  static void FillColor(HDC dc, const RECT& rect, uint32_t argb, IRenderManagerUI* manager);
  // Always vertical (the direction flag is kept for callers); `steps` of 16
  // or more draw 16 bands when GradientFill is missing, fewer draw 8.
  static void FillGradient(HDC dc, const RECT& rect, uint32_t top, uint32_t bottom, bool horizontal, int steps);
  // From (left, top) to (right, bottom).
  static void DrawLine(HDC dc, const RECT& rect, int width, uint32_t argb, IRenderManagerUI* manager,
                       int penStyle = platform::gdi::PS_SOLID);
  static void DrawFrame(HDC dc, const RECT& rect, int width, uint32_t argb, IRenderManagerUI* manager);
  static void DrawRoundFrame(HDC dc, const RECT& rect, int width, int ellipseWidth, int ellipseHeight, uint32_t argb);

  static void DrawPlainText(HDC dc, IRenderManagerUI* manager, RECT& rect, const char16_t* text, uint32_t argb,
                            const ThemeFontRef& font, uint32_t format);
  static SIZE MeasurePlainText(HDC dc, IRenderManagerUI* manager, const char16_t* text, const ThemeFontRef& font);
  // Text with one-letter tags in "<x ...>" or "{x ...}" form (links, fonts,
  // colours, images, paragraphs, raw text, selection, offsets); measures
  // with DT_CALCRECT (the used size comes back in `rect`), wraps, cuts with
  // an ellipsis and aligns. `links` and `targets` hold `linkCount` slots;
  // the rectangles of the links drawn and their targets fill them, and the
  // count filled comes back. Both may be null when the count is 0.
  static void DrawRichText(HDC dc, IRenderManagerUI* manager, RECT& rect, const char16_t* text, uint32_t argb,
                           RECT* links, CUIString* targets, int& linkCount, uint32_t format);

  // Hue, saturation and lightness; (180, 100, 100) keeps the colour.
  static uint32_t AdjustColorHSL(uint32_t color, int16_t hue, int16_t saturation, int16_t lightness);
  // Colours here are COLORREF-ordered (red in the low byte).
  static void RgbToHsl(uint32_t color, float* hue, float* saturation, float* lightness);
  static uint32_t HslToRgb(float hue, float saturation, float lightness, uint32_t previous = 0);

  // Images.
  static TImageRecordUI* LoadSkinImage(bool scaleToDpi, int width, const char16_t* name, int height, uint32_t mask);
  static HBITMAP CreateBitmapFromRgba(int width, int height, const uint8_t* rgba, uint32_t mask, bool* hasAlpha,
                                      bool premultiplied);
  static void DrawNineGrid(HDC dc, HBITMAP bitmap, const RECT& dest, const RECT& paint, const RECT& part,
                           const RECT& corners, bool alpha, uint8_t fade, bool hole, bool xtiled, bool ytiled);
  static bool AlphaBlendFallback(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw,
                                 int sh, platform::gdi::BLENDFUNCTION blend);

  // Image description strings. True unless the DC or manager is missing;
  // `missing`, when given, tells whether an image it names could not be had.
  static bool DrawImageString(HDC dc, IRenderManagerUI* manager, const RECT& item, const RECT& paint,
                              const ThemeImageRef& image, const char16_t* modify = nullptr, bool* missing = nullptr);
  static bool DrawImageByName(HDC dc, IRenderManagerUI* manager, const RECT& item, const RECT& paint,
                              const char16_t* name, const char16_t* type, RECT dest, RECT source, const RECT& corners,
                              uint32_t mask, uint8_t fade, bool hole, bool xtiled, bool ytiled, bool scale,
                              int scaleWidth, int scaleHeight);
};

}  // namespace UiLib
