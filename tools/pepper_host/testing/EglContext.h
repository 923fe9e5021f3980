// One 3D context of the test host on Mesa's EGL: a GLES2 context drawing
// into a pbuffer of the context's size, on the surfaceless platform (no X
// server, no GPU: llvmpipe renders in software). A swap reads the pixels
// back as the context's picture. Main thread only.
#pragma once

#include <EGL/egl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pepper_host {

// The process's surfaceless display, opened on first use; it stays open
// until the process ends.
class EglDisplay {
 public:
  EglDisplay() = default;
  ~EglDisplay();
  EglDisplay(const EglDisplay&) = delete;
  EglDisplay& operator=(const EglDisplay&) = delete;

  // The initialised display, or EGL_NO_DISPLAY with `error` set.
  EGLDisplay get(std::string& error);

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  bool tried_ = false;
  std::string error_;
};

class EglContext {
 public:
  // A context for a Pepper attribute list (EGL's attribute numbers, ended by
  // EGL_NONE; width and height size the pbuffer). Null with `error` set.
  static std::shared_ptr<EglContext> create(EGLDisplay display, const int32_t attributes[], std::string& error);
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  // Makes this context current on the calling thread unless it is already.
  bool makeCurrent();
  // A new pbuffer of the new size; what was drawn is gone.
  bool resize(int32_t width, int32_t height);
  // Reads the drawn pixels back (RGBA, GL's rows: bottom row first).
  bool readBack();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool lost() const { return lost_; }
  void markLost() { lost_ = true; }
  int swaps() const { return swaps_; }
  const std::vector<uint8_t>& picture() const { return picture_; }
  int32_t pictureWidth() const { return pictureWidth_; }
  int32_t pictureHeight() const { return pictureHeight_; }

 private:
  EglContext(EGLDisplay display, EGLConfig config, EGLContext context);

  EGLDisplay display_;
  EGLConfig config_;
  EGLContext context_;
  EGLSurface surface_ = EGL_NO_SURFACE;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool lost_ = false;
  int swaps_ = 0;
  std::vector<uint8_t> picture_;
  int32_t pictureWidth_ = 0;
  int32_t pictureHeight_ = 0;
};

}  // namespace pepper_host
