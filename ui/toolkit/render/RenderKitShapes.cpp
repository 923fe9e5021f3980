// Fills, gradients, lines and frames.
#include <algorithm>

#include "ui/toolkit/render/Msimg32.h"
#include "ui/toolkit/render/OpacityDC.h"
#include "ui/toolkit/render/RenderKitUI.h"
#include "ui/toolkit/render/TopDownDib.h"

namespace UiLib {

namespace gdi = platform::gdi;

namespace {

// Draws solid fills, vertical gradients, lines and frames on a GDI DC, splitting each ARGB colour
// into an alpha and a COLORREF. Fills, lines and square frames go straight to the DC when the
// alpha is 255 and the manager is not layered, and otherwise through a blend or an OpacityDC.
// Gradients choose by alpha alone, and round frames are drawn directly. No state is kept between
// calls: pens, brushes, bitmaps and memory DCs are created, selected, restored and deleted within
// one call.
uint8_t alphaOf(uint32_t argb) { return static_cast<uint8_t>(argb >> 24); }

gdi::COLORREF colorRef(uint32_t argb) {
  return gdi::RGB(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb));
}

bool layered(IRenderManagerUI* manager) { return manager && manager->IsLayered(); }

}  // namespace

// A null manager counts as not layered. An opaque colour still takes the blend on a layered
// target, because the direct fill would leave the alpha bytes unset.
void CRenderKitUI::FillColor(HDC dc, const RECT& rect, uint32_t argb, IRenderManagerUI* manager) {
  const uint8_t alpha = alphaOf(argb);
  if (alpha == 0) return;
  if (alpha == 255 && !layered(manager)) {
    gdi::SetBkColor(dc, colorRef(argb));
    // With no string and ETO_OPAQUE, this only paints the rectangle in the background colour, so
    // no brush is needed. The DC keeps that background colour afterwards.
    gdi::ExtTextOutW(dc, 0, 0, gdi::ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    return;
  }
  // One opaque pixel of the colour, stretched over the rectangle with the
  // colour's alpha as the constant alpha: this also writes the alpha byte.
  void* bits = nullptr;
  HDC memory = gdi::CreateCompatibleDC(dc);
  HBITMAP pixel = CreateTopDownDib(dc, 1, 1, 32, &bits);
  if (!memory || !pixel) {
    if (memory) gdi::DeleteDC(memory);
    if (pixel) gdi::DeleteObject(pixel);
    return;
  }
  auto* p = static_cast<uint8_t*>(bits);
  p[0] = static_cast<uint8_t>(argb);
  p[1] = static_cast<uint8_t>(argb >> 8);
  p[2] = static_cast<uint8_t>(argb >> 16);
  // At alpha 255 the straight colour is also its premultiplied form, as AC_SRC_ALPHA requires; the
  // constant alpha then scales all four bytes. For 0x80FF0000 the pixel is 00 00 FF FF, and the
  // blend contributes red 128 with alpha 128.
  p[3] = 255;
  gdi::HGDIOBJ old = gdi::SelectObject(memory, pixel);
  Msimg32::AlphaBlend(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, memory, 0, 0, 1, 1,
                      {gdi::AC_SRC_OVER, 0, alpha, gdi::AC_SRC_ALPHA});
  gdi::SelectObject(memory, old);
  gdi::DeleteDC(memory);
  gdi::DeleteObject(pixel);
}

// The two alphas are averaged into one for the whole area. At 255 the gradient goes straight to
// the DC; below that it is built in a memory bitmap at origin 0, 0 and blended over.
void CRenderKitUI::FillGradient(HDC dc, const RECT& rect, uint32_t top, uint32_t bottom, bool, int steps) {
  // Integer division rounds down: 255 and 0 give 127, while 1 and 0 give 0 and draw nothing. Only
  // two fully opaque ends give 255.
  const int alpha = (alphaOf(top) + alphaOf(bottom)) / 2;
  if (alpha == 0) return;
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HDC target = dc;
  RECT area = rect;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  gdi::HGDIOBJ old = nullptr;
  if (alpha < 255) {
    memory = gdi::CreateCompatibleDC(dc);
    // Made from the caller's DC, since a new memory DC holds a monochrome bitmap and would yield a
    // monochrome one here.
    bitmap = gdi::CreateCompatibleBitmap(dc, width, height);
    if (!memory || !bitmap) {
      if (memory) gdi::DeleteDC(memory);
      if (bitmap) gdi::DeleteObject(bitmap);
      return;
    }
    old = gdi::SelectObject(memory, bitmap);
    target = memory;
    area = RECT{0, 0, width, height};
  }
  if (Msimg32::GradientFillFunction gradientFill = Msimg32::gradientFillEntry()) {
    // TRIVERTEX channels are 16 bits wide with the value in the high byte, so 0xFF becomes 0xFF00.
    auto channel = [](uint32_t argb, int shift) { return static_cast<uint16_t>(((argb >> shift) & 0xFF) << 8); };
    gdi::TRIVERTEX vertices[2] = {
        {area.left, area.top, channel(top, 16), channel(top, 8), channel(top, 0), channel(top, 24)},
        {area.right, area.bottom, channel(bottom, 16), channel(bottom, 8), channel(bottom, 0), channel(bottom, 24)}};
    gdi::GRADIENT_RECT mesh{0, 1};
    gradientFill(target, vertices, 2, &mesh, 1, gdi::GRADIENT_FILL_RECT_V);
  } else {
    // Bands from the bottom up, each a solid mix of the two colours.
    const int shift = steps >= 16 ? 4 : 3;
    // A power of two, so the band edges and the colour mix can both divide by shifting.
    const int n = 1 << shift;
    for (int i = 0; i < n; ++i) {
      // Each band's top edge is the next band's bottom edge by the same formula, so rounding
      // leaves no gaps and the last band ends at the area's top. With height 10 and 8 bands, band
      // 0 is 1 row high and band 3 is 2 rows. The 64-bit product cannot overflow.
      const int bandTop = area.bottom - static_cast<int>((int64_t{height} * (i + 1)) >> shift);
      const int bandBottom = area.bottom - static_cast<int>((int64_t{height} * i) >> shift);
      // A height below the band count leaves some bands empty: at height 4 with 8 bands, band 0
      // gets no row.
      if (bandBottom - bandTop <= 0) continue;
      auto mix = [&](int s) {
        // The weights add up to n. Band 0 is purely the bottom colour; the last of 8 bands is
        // seven eighths top, so a channel going from 0 to 255 ends at 223.
        return static_cast<uint8_t>((((bottom >> s) & 0xFF) * (n - i) + ((top >> s) & 0xFF) * i) >> shift);
      };
      gdi::HBRUSH brush = gdi::CreateSolidBrush(gdi::RGB(mix(16), mix(8), mix(0)));
      const RECT band{area.left, bandTop, area.right, bandBottom};
      gdi::FillRect(target, &band, brush);
      gdi::DeleteObject(brush);
    }
  }
  if (memory) {
    Msimg32::AlphaBlend(dc, rect.left, rect.top, width, height, memory, 0, 0, width, height,
                        {gdi::AC_SRC_OVER, 0, static_cast<uint8_t>(alpha), gdi::AC_SRC_ALPHA});
    gdi::SelectObject(memory, old);
    gdi::DeleteDC(memory);
    gdi::DeleteObject(bitmap);
  }
}

void CRenderKitUI::DrawLine(HDC dc, const RECT& rect, int width, uint32_t argb, IRenderManagerUI* manager,
                            int penStyle) {
  // GDI reads the pen width from the point's x and ignores y.
  const gdi::LOGPEN logpen{static_cast<uint32_t>(penStyle), gdi::POINT{width, 0}, colorRef(argb)};
  gdi::HPEN pen = gdi::CreatePenIndirect(&logpen);
  if (!pen) return;
  const uint8_t alpha = alphaOf(argb);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, pen);
  if (alpha == 255 && !layered(manager)) {
    gdi::MoveToEx(dc, rect.left, rect.top, nullptr);
    gdi::LineTo(dc, rect.right, rect.bottom);
  } else {
    // A horizontal or vertical line has an empty rectangle: the opacity DC
    // gets the pen's width. The line keeps its own ends, so it stays
    // horizontal (or vertical).
    RECT area = rect;
    // With width 2, a line from (10, 20) to (110, 20) gets the area 10, 20, 110, 22.
    if (area.right == area.left) area.right = area.left + width;
    if (area.bottom == area.top) area.bottom = area.top + width;
    OpacityDC opacity(dc, area, alpha, true);
    gdi::MoveToEx(opacity, rect.left, rect.top, nullptr);
    gdi::LineTo(opacity, rect.right, rect.bottom);
  }
  // A pen still selected into a DC must not be deleted, so the old one goes back first. The
  // OpacityDC has already been destroyed at the end of its block.
  gdi::SelectObject(dc, old);
  gdi::DeleteObject(pen);
}

void CRenderKitUI::DrawFrame(HDC dc, const RECT& rect, int width, uint32_t argb, IRenderManagerUI* manager) {
  // PS_INSIDEFRAME keeps a thick outline within the rectangle instead of centring it on the edge.
  gdi::HPEN pen = gdi::CreatePen(gdi::PS_INSIDEFRAME, width, colorRef(argb));
  if (!pen) return;
  gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, pen);
  // The null brush leaves the interior untouched, so only the outline is drawn.
  gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_BRUSH));
  const uint8_t alpha = alphaOf(argb);
  if (alpha < 255 || layered(manager)) {
    OpacityDC opacity(dc, rect, alpha, false);
    gdi::Rectangle(opacity, rect.left, rect.top, rect.right, rect.bottom);
  } else {
    gdi::Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
  }
  gdi::SelectObject(dc, oldBrush);
  gdi::SelectObject(dc, oldPen);
  gdi::DeleteObject(pen);
}

// Apart from the zero test, the alpha has no effect: 0x80FF0000 draws the same solid red outline
// as 0xFFFF0000.
void CRenderKitUI::DrawRoundFrame(HDC dc, const RECT& rect, int width, int ellipseWidth, int ellipseHeight,
                                  uint32_t argb) {
  // "No colour" draws nothing here as everywhere else (not a black outline).
  if (alphaOf(argb) == 0) return;
  gdi::HPEN pen = gdi::CreatePen(gdi::PS_INSIDEFRAME, width, colorRef(argb));
  if (!pen) return;
  gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, pen);
  gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_BRUSH));
  gdi::RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, ellipseWidth, ellipseHeight);
  gdi::SelectObject(dc, oldBrush);
  gdi::SelectObject(dc, oldPen);
  gdi::DeleteObject(pen);
}

}  // namespace UiLib
