// Skin images: loading into premultiplied DIB sections, nine-grid drawing,
// and the software blend for platforms without AlphaBlend.
#include <stb_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/ImageCodecs.h"
#include "support/MulDiv.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/SkinResource.h"
#include "ui/toolkit/render/Msimg32.h"
#include "ui/toolkit/render/RenderKitUI.h"
#include "ui/toolkit/render/TopDownDib.h"

namespace UiLib {

namespace gdi = platform::gdi;

namespace {

// Strict comparisons: rectangles that merely share an edge, or are empty, do not meet.
bool meets(const gdi::RECT& a, const gdi::RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// What a blend or copy of one piece needs.
struct PieceDrawer {
  gdi::HDC dc;
  gdi::HDC memory;
  // Held by reference, so the drawer must not outlive the caller's rectangle.
  const gdi::RECT& paint;
  bool opaque;
  uint8_t fade;

  void operator()(int x, int y, int w, int h, int sx, int sy, int sw, int sh) const {
    // Corners larger than the target leave zero or negative middle sizes; such pieces are dropped
    // here, so DrawNineGrid need not test for them.
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
    if (!meets(gdi::RECT{x, y, x + w, y + h}, paint)) return;
    if (opaque)
      gdi::StretchBlt(dc, x, y, w, h, memory, sx, sy, sw, sh, gdi::SRCCOPY);
    else
      Msimg32::AlphaBlend(dc, x, y, w, h, memory, sx, sy, sw, sh, {gdi::AC_SRC_OVER, 0, fade, gdi::AC_SRC_ALPHA});
  }
};

}  // namespace

// Answers null on any failure. The new record belongs to the caller, and its destructor deletes
// the bitmap.
TImageRecordUI* CRenderKitUI::LoadSkinImage(bool scaleToDpi, int width, const char16_t* name, int height,
                                            uint32_t mask) {
  TResourceBufferUI* buffer = LoadSkinResource(name, false);
  if (!buffer) return nullptr;
  // A small file may claim an enormous picture: refuse it from its header,
  // before anything is allocated for its pixels.
  int claimedWidth = 0, claimedHeight = 0, channels = 0;
  if (!stbi_info_from_memory(buffer->GetData(), static_cast<int>(buffer->GetSize()), &claimedWidth, &claimedHeight,
                             &channels))
    return nullptr;
  // The byte count is worked out in 64 bits, so two large sides cannot overflow it.
  if (claimedWidth < 1 || claimedHeight < 1 || claimedWidth > kMaxImageSide || claimedHeight > kMaxImageSide ||
      int64_t{claimedWidth} * claimedHeight * 4 > kMaxImageBytes)
    return nullptr;
  const float folderScale = buffer->GetScale();
  platform::imaging::RgbaImage decoded;
  std::string error;
  if (!platform::imaging::decodeImageRgba(buffer->GetData(), buffer->GetSize(), 0, decoded, error)) return nullptr;
  int w = decoded.width, h = decoded.height;
  if (scaleToDpi) {
    // An explicit size counts only when both sides are given, and is then taken as final pixels
    // without DPI scaling.
    if (width != 0 && height != 0) {
      w = width;
      h = height;
    } else {
      // The factor is the DPI the picture was made for. With a folder scale of 2.0 it is 192, so a
      // width of 64 becomes 32 at 96 DPI and 48 at 144 DPI. A factor of 0 or less keeps the
      // decoded size.
      const int factor = static_cast<int>(folderScale * 96.0f);
      const CDPI& dpi = CDPI::GetInstance();
      if (factor > 0) {
        w = support::MulDiv(decoded.width * 96 / factor, dpi.GetDpiX(), 96);
        h = support::MulDiv(decoded.height * 96 / factor, dpi.GetDpiY(), 96);
      }
    }
  }
  // Checked again because scaling can lift a side over the limits or round it down to 0.
  if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide || int64_t{w} * h * 4 > kMaxImageBytes) return nullptr;
  std::vector<uint8_t> resized;
  const uint8_t* pixels = decoded.rgba.data();
  bool premultiplied = false;
  if (w != decoded.width || h != decoded.height) {
    // Colours are multiplied by alpha before resizing; otherwise the hidden colour of transparent
    // pixels would bleed into the edges of visible ones.
    for (size_t i = 0; i < decoded.rgba.size(); i += 4) {
      const uint32_t a = decoded.rgba[i + 3];
      if (a == 255) continue;
      for (int c = 0; c < 3; ++c) decoded.rgba[i + c] = static_cast<uint8_t>(decoded.rgba[i + c] * a / 255);
    }
    resized.resize(static_cast<size_t>(w) * h * 4);
    // The zero strides tell stb that the rows are tightly packed.
    if (!stbir_resize_uint8(decoded.rgba.data(), decoded.width, decoded.height, 0, resized.data(), w, h, 0, 4))
      return nullptr;
    pixels = resized.data();
    premultiplied = true;
  }
  bool hasAlpha = false;
  // The premultiplied flag stops a second multiplication: 200 at alpha 128 is already 100 and
  // would drop to 50.
  HBITMAP bitmap = CreateBitmapFromRgba(w, h, pixels, mask, &hasAlpha, premultiplied);
  if (!bitmap) return nullptr;
  auto* record = new TImageRecordUI;
  record->bitmap = bitmap;
  record->width = w;
  record->height = h;
  record->hasAlpha = hasAlpha;
  return record;
}

// Copies RGBA into the DIB's blue, green, red, alpha order. *hasAlpha is set to true when needed
// but never cleared, so the caller must start it at false.
CRenderKitUI::HBITMAP CRenderKitUI::CreateBitmapFromRgba(int width, int height, const uint8_t* rgba, uint32_t mask,
                                                         bool* hasAlpha, bool premultiplied) {
  if (width <= 0 || height <= 0 || !rgba) return nullptr;
  void* bits = nullptr;
  HBITMAP bitmap = CreateTopDownDib(nullptr, width, height, 32, &bits);
  if (!bitmap) return nullptr;
  auto* out = static_cast<uint8_t*>(bits);
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; ++i, out += 4, rgba += 4) {
    const uint32_t a = rgba[3];
    out[3] = static_cast<uint8_t>(a);
    if (a == 255 || premultiplied) {
      out[0] = rgba[2];
      out[1] = rgba[1];
      out[2] = rgba[0];
    } else {
      // Integer division truncates: 200 at alpha 128 becomes 100.
      out[0] = static_cast<uint8_t>(rgba[2] * a / 255);
      out[1] = static_cast<uint8_t>(rgba[1] * a / 255);
      out[2] = static_cast<uint8_t>(rgba[0] * a / 255);
    }
    if (a < 255 && hasAlpha) *hasAlpha = true;
    uint32_t finished;
    std::memcpy(&finished, out, 4);
    // The mask is compared with the finished premultiplied pixel, alpha in the top byte:
    // 0xFFFF00FF matches opaque magenta. A match becomes fully transparent, and a mask of 0 turns
    // the test off.
    if (mask != 0 && finished == mask) {
      std::memset(out, 0, 4);
      if (hasAlpha) *hasAlpha = true;
    }
  }
  return bitmap;
}

// Draws `part` of the bitmap into `rc`, skipping pieces outside `paint`. The fields of `c` are
// border thicknesses, not coordinates. Corners keep their size, edges stretch along one axis, and
// the tiling flags affect the centre alone; `hole` leaves the centre out.
void CRenderKitUI::DrawNineGrid(HDC dc, HBITMAP bitmap, const RECT& rc, const RECT& paint, const RECT& part,
                                const RECT& c, bool alpha, uint8_t fade, bool hole, bool xtiled, bool ytiled) {
  if (!bitmap) return;
  HDC memory = gdi::CreateCompatibleDC(dc);
  if (!memory) return;
  gdi::HGDIOBJ oldBitmap = gdi::SelectObject(memory, bitmap);
  const int oldMode = gdi::SetStretchBltMode(dc, gdi::HALFTONE);
  // A plain copy is enough only when neither the pixels nor the fade let the target show through.
  const bool opaque = !alpha && fade == 255;
  const int rcWidth = rc.right - rc.left, rcHeight = rc.bottom - rc.top;
  const int partWidth = part.right - part.left, partHeight = part.bottom - part.top;
  // Same size and no borders: one unscaled copy, cut to the paint area. With rc.left 10 and
  // paint.left 25 it starts 15 pixels into the part.
  if (opaque && rcWidth == partWidth && rcHeight == partHeight && c.left == 0 && c.top == 0 && c.right == 0 &&
      c.bottom == 0) {
    const RECT meet{std::max(rc.left, paint.left), std::max(rc.top, paint.top), std::min(rc.right, paint.right),
                    std::min(rc.bottom, paint.bottom)};
    if (meet.left < meet.right && meet.top < meet.bottom)
      gdi::BitBlt(dc, meet.left, meet.top, meet.right - meet.left, meet.bottom - meet.top, memory,
                  part.left + meet.left - rc.left, part.top + meet.top - rc.top, gdi::SRCCOPY);
  } else {
    const PieceDrawer draw{dc, memory, paint, opaque, fade};
    // The centre.
    if (!hole) {
      const RECT d{rc.left + c.left, rc.top + c.top, rc.right - c.right, rc.bottom - c.bottom};
      const int sx = part.left + c.left, sy = part.top + c.top;
      const int sw = part.right - c.right - sx, sh = part.bottom - c.bottom - sy;
      const int dw = d.right - d.left, dh = d.bottom - d.top;
      if (xtiled && ytiled && sw > 0 && sh > 0) {
        // Rounded up so that a partial tile covers the rest: 100 pixels with 30-pixel tiles need 4
        // columns, the last one 10 wide.
        const int columns = (dw + sw - 1) / sw, rows = (dh + sh - 1) / sh;
        for (int j = 0; j < rows; ++j)
          for (int i = 0; i < columns; ++i) {
            const int x = d.left + i * sw, y = d.top + j * sh;
            const int w = std::min(sw, d.right - x), h = std::min(sh, d.bottom - y);
            if (opaque) {
              if (w > 0 && h > 0 && meets(RECT{x, y, x + w, y + h}, paint))
                gdi::BitBlt(dc, x, y, w, h, memory, sx, sy, gdi::SRCCOPY);
            } else {
              // The source is cut to the same size as the target, so the last tile is cropped and
              // not squeezed.
              draw(x, y, w, h, sx, sy, w, h);
            }
          }
      } else if (xtiled && sw > 0) {
        // Tiles run across while the height stretches from sh to dh; the ytiled branch below does
        // the reverse.
        for (int x = d.left; x < d.right; x += sw) {
          const int w = std::min(sw, d.right - x);
          draw(x, d.top, w, dh, sx, sy, w, sh);
        }
      } else if (ytiled && sh > 0) {
        for (int y = d.top; y < d.bottom; y += sh) {
          const int h = std::min(sh, d.bottom - y);
          draw(d.left, y, dw, h, sx, sy, sw, h);
        }
      } else {
        draw(d.left, d.top, dw, dh, sx, sy, sw, sh);
      }
    }
    const int middleWidth = partWidth - c.left - c.right, middleHeight = partHeight - c.top - c.bottom;
    if (c.left > 0 && c.top > 0) draw(rc.left, rc.top, c.left, c.top, part.left, part.top, c.left, c.top);
    if (c.top > 0)
      draw(rc.left + c.left, rc.top, rcWidth - c.left - c.right, c.top, part.left + c.left, part.top, middleWidth,
           c.top);
    if (c.right > 0 && c.top > 0)
      draw(rc.right - c.right, rc.top, c.right, c.top, part.right - c.right, part.top, c.right, c.top);
    if (c.left > 0)
      draw(rc.left, rc.top + c.top, c.left, rcHeight - c.top - c.bottom, part.left, part.top + c.top, c.left,
           middleHeight);
    if (c.right > 0)
      draw(rc.right - c.right, rc.top + c.top, c.right, rcHeight - c.top - c.bottom, part.right - c.right,
           part.top + c.top, c.right, middleHeight);
    if (c.left > 0 && c.bottom > 0)
      draw(rc.left, rc.bottom - c.bottom, c.left, c.bottom, part.left, part.bottom - c.bottom, c.left, c.bottom);
    if (c.bottom > 0)
      draw(rc.left + c.left, rc.bottom - c.bottom, rcWidth - c.left - c.right, c.bottom, part.left + c.left,
           part.bottom - c.bottom, middleWidth, c.bottom);
    if (c.right > 0 && c.bottom > 0)
      draw(rc.right - c.right, rc.bottom - c.bottom, c.right, c.bottom, part.right - c.right, part.bottom - c.bottom,
           c.right, c.bottom);
  }
  // The bitmap belongs to the caller, so it is deselected before the DC goes and can then be
  // selected elsewhere.
  gdi::SelectObject(memory, oldBitmap);
  gdi::DeleteDC(memory);
  // A mode of 0 means that setting HALFTONE failed, so there is nothing to restore.
  if (oldMode) gdi::SetStretchBltMode(dc, oldMode);
}

// Works on two DIBs of the target's size: one takes the source, already stretched, the other the
// present target pixels. The mix is built in the second and copied back in one step, so a failure
// before that leaves the target as it was.
bool CRenderKitUI::AlphaBlendFallback(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw,
                                      int sh, gdi::BLENDFUNCTION blend) {
  if (width <= 0 || height <= 0) return false;
  HDC memory = gdi::CreateCompatibleDC(source);
  if (!memory) return false;
  gdi::BITMAPINFO info{};
  // The positive height makes both DIBs bottom-up. Their layouts match, so the loop can walk them
  // by one index without regard to row order.
  info.bmiHeader = gdi::BITMAPINFOHEADER{40, width, height, 1, 32, gdi::BI_RGB, 0, 0, 0, 0, 0};
  void* sourceBits = nullptr;
  void* destBits = nullptr;
  HBITMAP sourceDib = gdi::CreateDIBSection(source, &info, gdi::DIB_RGB_COLORS, &sourceBits, nullptr, 0);
  HBITMAP destDib = gdi::CreateDIBSection(dest, &info, gdi::DIB_RGB_COLORS, &destBits, nullptr, 0);
  bool ok = sourceDib && destDib;
  if (ok) {
    gdi::HGDIOBJ old = gdi::SelectObject(memory, sourceDib);
    ok = gdi::StretchBlt(memory, 0, 0, width, height, source, sx, sy, sw, sh, gdi::SRCCOPY);
    gdi::SelectObject(memory, destDib);
    ok = ok && gdi::BitBlt(memory, 0, 0, width, height, dest, x, y, gdi::SRCCOPY);
    if (ok) {
      // The source is premultiplied: its channels are scaled by the constant
      // alpha alone, and the destination keeps what the pixel's alpha leaves;
      // the sum is rounded to the nearest, as AlphaBlend rounds.
      const auto* s = static_cast<const uint8_t*>(sourceBits);
      auto* d = static_cast<uint8_t*>(destBits);
      const double constant = blend.SourceConstantAlpha / 255.0;
      const bool perPixel = blend.AlphaFormat & gdi::AC_SRC_ALPHA;
      for (size_t i = 0; i < static_cast<size_t>(width) * height * 4; i += 4) {
        // At constant alpha 128, an opaque source value of 200 over 100 gives 100.4 + 49.8, stored
        // as 150.
        const double a = std::max(0.0, (perPixel ? s[i + 3] / 255.0 : 1.0) * constant);
        for (int c = 0; c < 3; ++c)
          d[i + c] = static_cast<uint8_t>(std::min(255.0, s[i + c] * constant + d[i + c] * (1.0 - a) + 0.5));
        // Zero is what GDI drawing leaves in this byte, and OpacityDC counts such pixels as drawn.
        d[i + 3] = 0;
      }
      ok = gdi::BitBlt(dest, x, y, width, height, memory, 0, 0, gdi::SRCCOPY);
    }
    // Both DIBs must be out of the DC before they can be deleted.
    gdi::SelectObject(memory, old);
  }
  gdi::DeleteDC(memory);
  if (sourceDib) gdi::DeleteObject(sourceDib);
  if (destDib) gdi::DeleteObject(destDib);
  return ok;
}

}  // namespace UiLib
