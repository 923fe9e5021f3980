/*
 * Loads picture files into opaque pixels and stretches them into a device context. Loading does
 * the decoding, the channel swap and the blend over black once, so drawing only copies the
 * finished pixels into a temporary DIB section and lets GDI scale them. A picture that failed to
 * load holds no pixels, which drawing refuses. The start-up count and the switch that makes
 * drawing fail are shared by the whole process.
 */
#include "platform/gdiplus/Gdiplus.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/imaging/ImageCodecs.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageType.h"

namespace platform::gdiplus {

struct ImagePixels {
  int width = 0;
  int height = 0;
  // Top-down B, G, R, A per pixel, colour already composed over black.
  std::vector<uint8_t> bgra;
};

namespace {

std::atomic<int> g_startups{0};
std::atomic<bool> g_failDrawing{false};

}  // namespace

// The token is the new count of successful starts, so the first one is 1; a refused call leaves
// both token and count alone.
Status GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, void* /*output*/) {
  if (token == nullptr || input == nullptr || input->GdiplusVersion != 1) return InvalidParameter;
  *token = static_cast<uintptr_t>(++g_startups);
  return Ok;
}

int startupCount() { return g_startups; }

void failDrawing(bool fail) { g_failDrawing = fail; }

Image::Image(const std::string& path) {
  std::vector<unsigned char> bytes;
  switch (imaging::readImageFile(path, bytes)) {
    case imaging::ImageFileError::kNone: break;
    case imaging::ImageFileError::kCannotOpen: status_ = FileNotFound; return;
    case imaging::ImageFileError::kNotARegularFile:
    case imaging::ImageFileError::kTooLarge: status_ = UnknownImageFormat; return;
    case imaging::ImageFileError::kReadFailed: status_ = GenericError; return;
  }
  imaging::RgbaImage decoded;
  std::string error;
  if (!imaging::decodeImageRgba(bytes.data(), bytes.size(), imaging::kTypeUnknown, decoded, error)) {
    status_ = UnknownImageFormat;
    return;
  }
  auto pixels = std::make_unique<ImagePixels>();
  pixels->width = decoded.width;
  pixels->height = decoded.height;
  pixels->bgra.resize(decoded.rgba.size());
  for (size_t i = 0; i < decoded.rgba.size(); i += 4) {
    const unsigned alpha = decoded.rgba[i + 3];
    for (int c = 0; c < 3; ++c) {
      // Red, green and blue go to offsets 2, 1 and 0. Adding 127 rounds the division to nearest:
      // 200 at alpha 128 gives (25600 + 127) / 255 = 100.
      pixels->bgra[i + 2 - c] = static_cast<uint8_t>((decoded.rgba[i + c] * alpha + 127) / 255);
    }
    pixels->bgra[i + 3] = 255;
  }
  // Set last, so every early return above leaves the pointer null and the size 0 x 0.
  pixels_ = std::move(pixels);
}

Image::~Image() = default;

uint32_t Image::GetWidth() const { return pixels_ ? static_cast<uint32_t>(pixels_->width) : 0; }
uint32_t Image::GetHeight() const { return pixels_ ? static_cast<uint32_t>(pixels_->height) : 0; }

Status Graphics::SetInterpolationMode(InterpolationMode mode) {
  if (mode < InterpolationModeDefault || mode > InterpolationModeHighQuality) return InvalidParameter;
  mode_ = mode;
  return Ok;
}

Status Graphics::DrawImage(const Image* image, int x, int y, int width, int height) {
  if (g_failDrawing) return GenericError;
  if (image == nullptr || image->pixels() == nullptr || dc_ == nullptr || width < 1 || height < 1) {
    return InvalidParameter;
  }
  const ImagePixels& pixels = *image->pixels();
  // The picture goes into a DIB section of its own and is stretched from there.
  gdi::HDC source = gdi::CreateCompatibleDC(nullptr);
  if (source == nullptr) return OutOfMemory;
  gdi::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = pixels.width;
  // A negative height makes the section top-down, matching the row order of the loaded pixels.
  info.bmiHeader.biHeight = -pixels.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = gdi::BI_RGB;
  void* bits = nullptr;
  gdi::HBITMAP section = gdi::CreateDIBSection(source, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  // Stays in force when the section can't be made; the cleanup below runs either way.
  Status status = OutOfMemory;
  if (section != nullptr && bits != nullptr) {
    // One block copy is enough because rows of 32-bit pixels have no padding.
    std::memcpy(bits, pixels.bgra.data(), pixels.bgra.size());
    gdi::HGDIOBJ previous = gdi::SelectObject(source, section);
    // Reduction averages in every mode but the lowest; 1:1 copies exactly.
    const int stretchMode = mode_ == InterpolationModeLowQuality ? gdi::COLORONCOLOR : gdi::HALFTONE;
    const int oldMode = gdi::SetStretchBltMode(dc_, stretchMode);
    const bool drawn =
        gdi::StretchBlt(dc_, x, y, width, height, source, 0, 0, pixels.width, pixels.height, gdi::SRCCOPY);
    // The mode belongs to the caller's DC, so it is put back after the stretch.
    if (oldMode != 0) gdi::SetStretchBltMode(dc_, oldMode);
    if (previous != nullptr) gdi::SelectObject(source, previous);
    status = drawn ? Ok : GenericError;
  }
  // Deleting the DC first releases the section from it.
  gdi::DeleteDC(source);
  if (section != nullptr) gdi::DeleteObject(section);
  return status;
}

}  // namespace platform::gdiplus
