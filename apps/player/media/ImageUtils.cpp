/*
 * Stretches a GDI+ picture onto an off-screen 32-bit bitmap and copies the finished rows to the
 * caller's buffer. That buffer is written only after the drawing has succeeded, and the device
 * context and bitmap live for a single call.
 */
#include "apps/player/media/ImageUtils.h"

#include <cerrno>
#include <cstring>

namespace player_media {

namespace gdi = platform::gdi;
namespace gp = platform::gdiplus;

bool getImagePixels(const gp::Image& image, uint8_t* out, int width, int height, MediaLog& log) {
  if (out == nullptr || width < 1 || height < 1) return false;
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = gdi::BI_RGB;
  // A 32-bit row needs no padding, so 100 x 50 pixels take exactly 20000 bytes and one copy can
  // move the whole picture.
  info.bmiHeader.biSizeImage = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
  void* bits = nullptr;
  gdi::HBITMAP section = dc ? gdi::CreateDIBSection(dc, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  bool filled = false;
  // `bits` stays null whether the device context or the section failed, so this one test covers
  // both.
  if (bits == nullptr) {
    MEDIA_LOG(log, kLogError, "ImageUtils", "scanQRCode CreateDIBSection fail, last err = %d", errno);
  } else {
    gdi::HGDIOBJ previous = gdi::SelectObject(dc, section);
    gp::Graphics graphics(dc);
    graphics.SetInterpolationMode(gp::InterpolationModeHighQuality);
    const gp::Status status = graphics.DrawImage(&image, 0, 0, width, height);
    if (status != gp::Ok) {
      MEDIA_LOG(log, kLogError, "ImageUtils", "gdiplus draw image fail status = %d", static_cast<int>(status));
    } else {
      std::memcpy(out, bits, static_cast<size_t>(width) * height * 4);
      filled = true;
    }
    // The bitmap must be out of the context before DeleteObject, which cannot free a selected one.
    if (previous != nullptr) gdi::SelectObject(dc, previous);
  }
  if (dc != nullptr) gdi::DeleteDC(dc);
  if (section != nullptr) gdi::DeleteObject(section);
  return filled;
}

}  // namespace player_media
