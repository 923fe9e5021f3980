// Plain text and its measurement.
#include "ui/toolkit/render/CpuFeatures.h"
#include "ui/toolkit/render/Msimg32.h"
#include "ui/toolkit/render/RenderKitUI.h"
#include "ui/toolkit/render/TextTint.h"
#include "ui/toolkit/render/TopDownDib.h"

namespace UiLib {

namespace gdi = platform::gdi;

// Draws and measures plain text with a font from the manager. On an ordinary target, GDI draws
// straight to the DC. On a layered one, the text is rendered into a 32-bit bitmap, tinted here or
// by the SSE2 form, and blended over the target. Tinting takes the coverage from the blue byte
// before overwriting it and scales each channel by it, so no channel exceeds the alpha, as
// premultiplied pixels require: blue 255 at coverage 128 gives 127.
void TintCoverage(uint8_t* bgra, size_t pixels, uint32_t argb) {
  const uint32_t blue = argb & 0xFF, green = (argb >> 8) & 0xFF, red = (argb >> 16) & 0xFF;
  for (size_t i = 0; i < pixels; ++i, bgra += 4) {
    const uint32_t coverage = bgra[0];
    bgra[0] = static_cast<uint8_t>((blue * coverage) >> 8);
    bgra[1] = static_cast<uint8_t>((green * coverage) >> 8);
    bgra[2] = static_cast<uint8_t>((red * coverage) >> 8);
    bgra[3] = static_cast<uint8_t>(coverage);
  }
}

void CRenderKitUI::DrawPlainText(HDC dc, IRenderManagerUI* manager, RECT& rect, const char16_t* text, uint32_t argb,
                                 const ThemeFontRef& font, uint32_t format) {
  const gdi::COLORREF colour =
      gdi::RGB(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb));
  // DT_CALCRECT takes the direct path even when layered: it draws nothing, and its result must
  // reach the caller's rect, whereas the layered path works on a local copy.
  if (!manager || !manager->IsLayered() || (format & gdi::DT_CALCRECT)) {
    if (!text || !manager) return;
    gdi::SetBkMode(dc, gdi::TRANSPARENT);
    gdi::SetTextColor(dc, colour);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, manager->GetFont(font));
    // DT_NOPREFIX makes an ampersand print as itself; the length of -1 means the text must be
    // null-terminated.
    gdi::DrawTextW(dc, text, -1, &rect, format | gdi::DT_NOPREFIX);
    if (old) gdi::SelectObject(dc, old);
    return;
  }
  if (!text) return;
  // A per-pixel-alpha target: GDI's text writes no alpha, so the text is
  // drawn white on black, its coverage turned into premultiplied colour and
  // alpha, and blended.
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return;
  void* bits = nullptr;
  HDC memory = gdi::CreateCompatibleDC(dc);
  HBITMAP dib = CreateTopDownDib(dc, width, height, 32, &bits);
  if (!memory || !dib) {
    if (memory) gdi::DeleteDC(memory);
    if (dib) gdi::DeleteObject(dib);
    return;
  }
  gdi::HGDIOBJ oldBitmap = gdi::SelectObject(memory, dib);
  gdi::SetTextColor(memory, gdi::RGB(255, 255, 255));
  gdi::SetBkColor(memory, gdi::RGB(0, 0, 0));
  // The opaque black background makes each channel of the white text equal its coverage.
  gdi::SetBkMode(memory, gdi::OPAQUE);
  gdi::HGDIOBJ oldFont = gdi::SelectObject(memory, manager->GetFont(font));
  RECT local{0, 0, width, height};
  gdi::DrawTextW(memory, text, -1, &local, format | gdi::DT_NOPREFIX);
  // Widening before the multiplication keeps it out of int range limits.
  const size_t pixels = static_cast<size_t>(width) * height;
  if (CpuFeatures::GetInstance().HasSSE2())
    TintCoverageSse2(static_cast<uint8_t*>(bits), pixels, argb);
  else
    TintCoverage(static_cast<uint8_t*>(bits), pixels, argb);
  // The tint ignores the colour's own alpha, which enters here as the constant alpha: 0x80 brings
  // full coverage down to 128.
  Msimg32::AlphaBlend(dc, rect.left, rect.top, width, height, memory, 0, 0, width, height,
                      {gdi::AC_SRC_OVER, 0, static_cast<uint8_t>(argb >> 24), gdi::AC_SRC_ALPHA});
  if (oldFont) gdi::SelectObject(memory, oldFont);
  gdi::SelectObject(memory, oldBitmap);
  gdi::DeleteDC(memory);
  gdi::DeleteObject(dib);
}

// Null text or a null manager gives 0, 0. The text is measured as a single line, with line breaks
// not acted on.
CRenderKitUI::SIZE CRenderKitUI::MeasurePlainText(HDC dc, IRenderManagerUI* manager, const char16_t* text,
                                                  const ThemeFontRef& font) {
  SIZE size{0, 0};
  if (!text || !manager) return size;
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, manager->GetFont(font));
  int length = 0;
  while (text[length]) ++length;
  gdi::GetTextExtentPoint32W(dc, text, length, &size);
  if (old) gdi::SelectObject(dc, old);
  return size;
}

}  // namespace UiLib
