/*
 * Builds a bitmap that can be written as plain memory and drawn with GDI calls. The constructor
 * stops at the first failure and leaves the later handles null, which valid() reports and the
 * destructor copes with.
 */
#include "media/core/renderer/video/gdi/RkTextureGDI.h"

#include <memory>
#include <new>

#include "media/core/utils/IRkVideoDevice.h"

using namespace platform::gdi;

RkTextureGDI::RkTextureGDI(IRkVideoDevice* videoDevice, int width, int height) : width_(width), height_(height) {
  if (width <= 0 || height <= 0) return;
  const uint32_t window = videoDevice ? videoDevice->GetWindow() : 0;
  // The window's DC serves only as the model for the memory DC and is given back at once.
  HDC windowDc = GetDC(window);
  dc_ = CreateCompatibleDC(windowDc);
  // The stretch mode counts on the destination DC, so it applies when a layer is stretched into
  // this texture.
  if (dc_) SetStretchBltMode(dc_, COLORONCOLOR);
  if (windowDc) ReleaseDC(window, windowDc);
  if (!dc_) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height puts the top row first in memory.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<uint32_t>(4u * uint32_t(width) * uint32_t(height));
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap_ || !bits) return;
  bits_ = static_cast<uint8_t*>(bits);
  previous_ = SelectObject(dc_, bitmap_);
}

RkTextureGDI::~RkTextureGDI() {
  // A bitmap still selected into a DC cannot be deleted: put back what the
  // DC held before (when it held something) or delete the DC first.
  if (dc_ && bitmap_ && previous_) SelectObject(dc_, previous_);
  if (dc_) DeleteDC(dc_);
  if (bitmap_) DeleteObject(bitmap_);
}

RkTextureGDI* rkCreateTextureGDI(IRkVideoDevice* videoDevice, int width, int height) {
  std::unique_ptr<RkTextureGDI> texture(new (std::nothrow) RkTextureGDI(videoDevice, width, height));
  if (!texture || !texture->valid()) return nullptr;
  return texture.release();
}
