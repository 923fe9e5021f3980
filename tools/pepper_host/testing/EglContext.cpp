/*
 * Opens a surfaceless EGL display once and builds GLES2 contexts on it, each drawing into its own
 * pbuffer. The display handle from EglDisplay::get goes into EglContext::create, which picks a
 * configuration, makes the context and lets resize create the first surface. Later resizes replace
 * that surface, and readBack copies its pixels into memory. EGL's current context is state of the
 * thread shared by all contexts, so drawing and reading have to be preceded by makeCurrent.
 */
#include "tools/pepper_host/testing/EglContext.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstdio>

namespace pepper_host {

namespace {

std::string eglErrorText(const char* what) {
  char code[16];
  // eglGetError reports on the thread's latest EGL call and resets it, so this has to run before
  // any other EGL call.
  std::snprintf(code, sizeof(code), "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " failed (EGL error " + code + ")";
}

// The Pepper attributes that choose a configuration; their numbers are EGL's.
bool isConfigAttribute(int32_t name) {
  switch (name) {
    case EGL_ALPHA_SIZE:
    case EGL_BLUE_SIZE:
    case EGL_GREEN_SIZE:
    case EGL_RED_SIZE:
    case EGL_DEPTH_SIZE:
    case EGL_STENCIL_SIZE:
    case EGL_SAMPLES:
    case EGL_SAMPLE_BUFFERS: return true;
    default: return false;
  }
}

// Pepper attribute lists are short; a longer one is taken as unterminated.
constexpr int kMaxAttributes = 64;

}  // namespace

EglDisplay::~EglDisplay() {
  if (display_ == EGL_NO_DISPLAY) return;
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  // The display stays initialised until the process ends: terminating it
  // unloads Mesa's driver, and what the driver's shader compiler keeps for
  // the process then shows as leaks of an unknown module.
  eglReleaseThread();
}

EGLDisplay EglDisplay::get(std::string& error) {
  if (!tried_) {
    // Set before the attempt, so a failure is final too: later calls return the same error text
    // without trying again.
    tried_ = true;
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = getPlatformDisplay
                             ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                             : EGL_NO_DISPLAY;
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY) {
      error_ = "no surfaceless EGL display (Mesa's EGL is needed)";
    } else if (!eglInitialize(display, &major, &minor)) {
      error_ = eglErrorText("eglInitialize");
    } else if (!eglBindAPI(EGL_OPENGL_ES_API)) {
      // The text is taken before eglTerminate, which would replace the error code.
      error_ = eglErrorText("eglBindAPI");
      eglTerminate(display);
    } else {
      display_ = display;
    }
  }
  error = error_;
  return display_;
}

EglContext::EglContext(EGLDisplay display, EGLConfig config, EGLContext context)
    : display_(display), config_(config), context_(context) {}

std::shared_ptr<EglContext> EglContext::create(EGLDisplay display, const int32_t attributes[], std::string& error) {
  // These four entries are fixed demands; the caller's sizes and sample counts are added behind
  // them, and width and height are kept apart for the pbuffer.
  std::vector<EGLint> configAttributes = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT};
  int32_t width = 0;
  int32_t height = 0;
  // The list holds name and value pairs, hence the step of 2. A null list gives a pbuffer of 0 by
  // 0, and names that are not recognised are skipped.
  for (int i = 0; attributes && i < kMaxAttributes && attributes[i] != EGL_NONE; i += 2) {
    const int32_t name = attributes[i];
    const int32_t value = attributes[i + 1];
    if (name == EGL_WIDTH) {
      width = value;
    } else if (name == EGL_HEIGHT) {
      height = value;
    } else if (isConfigAttribute(name)) {
      configAttributes.push_back(name);
      configAttributes.push_back(value);
    }
  }
  configAttributes.push_back(EGL_NONE);
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttributes.data(), &config, 1, &count) || count < 1) {
    error = "no EGL configuration for the attributes";
    return nullptr;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    error = eglErrorText("eglCreateContext");
    return nullptr;
  }
  // Owned from here on, so that a failing resize below lets the destructor destroy the context.
  std::shared_ptr<EglContext> made(new EglContext(display, config, context));
  if (!made->resize(width, height)) {
    error = eglErrorText("eglCreatePbufferSurface");
    return nullptr;
  }
  return made;
}

EglContext::~EglContext() {
  // EGL puts off destroying a context or surface that is current, so it is released first.
  if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  eglDestroyContext(display_, context_);
}

bool EglContext::makeCurrent() {
  // The surface is compared too, since resize gives the same context a new one.
  if (eglGetCurrentContext() == context_ && eglGetCurrentSurface(EGL_DRAW) == surface_) return true;
  return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
}

bool EglContext::resize(int32_t width, int32_t height) {
  const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display_, config_, size);
  // On failure the old surface and size stay in use.
  if (surface == EGL_NO_SURFACE) return false;
  EGLSurface old = surface_;
  surface_ = surface;
  width_ = width;
  height_ = height;
  // The new surface is made current before the old one is destroyed, and the context stays current
  // after the call.
  const bool current = eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
  if (old != EGL_NO_SURFACE) eglDestroySurface(display_, old);
  return current;
}

bool EglContext::readBack() {
  if (!makeCurrent()) return false;
  picture_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
  // The guest may have changed this setting through its own GL calls. At an alignment of 8, a row
  // 3 pixels wide would take 16 bytes instead of 12 and overrun the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, picture_.data());
  // Kept apart from the context's size: after a resize the picture still has its old dimensions
  // until the next read.
  pictureWidth_ = width_;
  pictureHeight_ = height_;
  ++swaps_;
  return true;
}

}  // namespace pepper_host
