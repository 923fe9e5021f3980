// The GDI+ stand-in: start-up, pictures loaded from files and drawn into a
// GDI device context (the DIB section selected into a memory DC). Drawing
// keeps the size exactly at 1:1, averages when reducing, composes alpha over
// black and applies no EXIF turn.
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

class Graphics {
 public:
  explicit Graphics(gdi::HDC dc) : dc_(dc) {}
  Status SetInterpolationMode(InterpolationMode mode);
  // The whole picture into the rectangle (x, y, width, height) of the DC's bitmap.
  Status DrawImage(const Image* image, int x, int y, int width, int height);

 private:
  gdi::HDC dc_;
  InterpolationMode mode_ = InterpolationModeDefault;
};

// Test hook: every later DrawImage fails with GenericError (false restores it).
void failDrawing(bool fail);

}  // namespace platform::gdiplus
