/*
 * Serves Pepper's 3D, instance and GLES2 interfaces to a plugin by running its calls on real EGL
 * contexts. The tables given to the test browser hold plain C functions, which reach the one live
 * EglGraphics through a process-wide pointer. Creating a context registers it as a browser
 * resource, and later calls name it by that resource number. Each GL call first looks its context
 * up and makes it current; a swap reads the pixels back and then queues the plugin's callback. The
 * map of bound graphics records which context an instance shows.
 */
#include "tools/pepper_host/testing/EglGraphics.h"

#include <GLES2/gl2.h>

#include <atomic>
#include <stdexcept>
#include <utility>

#include "platform/pepper/c/PepperGles2.h"

namespace pepper_host {

namespace {

// The C function tables carry no object pointer, so this is how the functions find their object.
// It is null while no EglGraphics exists.
std::atomic<EglGraphics*> g_graphics{nullptr};

}  // namespace

// The C entry points behind the interface tables. Being nested, they can reach the private maps
// and the browser of EglGraphics.
struct EglGraphics::Thunks {
  static EglGraphics* g() { return g_graphics.load(); }
  static bool use(PP_Resource context) { return g() && g()->use(context); }

  // 3D contexts.
  static PP_Resource create(PP_Instance, PP_Resource, const int32_t attributes[]) {
    EglGraphics* graphics = g();
    // 0 is Pepper's null resource, so the plugin sees a failed creation; the reason goes only to
    // the report function.
    if (!graphics) return 0;
    std::string error;
    const EGLDisplay display = graphics->display_.get(error);
    std::shared_ptr<EglContext> context;
    // When the display failed, its error text is still in place for the report below.
    if (display != EGL_NO_DISPLAY) context = EglContext::create(display, attributes, error);
    if (!context) {
      graphics->report_("3D context: " + error);
      return 0;
    }
    const PP_Resource resource = graphics->browser_.addResource(context);
    // The map's entry is a weak reference: it finds the context while something else owns it, but
    // does not keep it alive.
    graphics->contexts_[resource] = context;
    ++graphics->made_;
    return resource;
  }
  // A lost context still counts as a 3D resource; only the calls that use it are refused.
  static PP_Bool isGraphics3D(PP_Resource resource) { return g() && g()->context(resource) ? PP_TRUE : PP_FALSE; }
  static int32_t resizeBuffers(PP_Resource resource, int32_t width, int32_t height) {
    const auto context = g() ? g()->context(resource) : nullptr;
    if (!context) return PP_ERROR_BADRESOURCE;
    // Loss is checked before the size, so a lost context answers CONTEXT_LOST even for a negative
    // size. A size of 0 is passed on.
    if (context->lost()) return PP_ERROR_CONTEXT_LOST;
    if (width < 0 || height < 0) return PP_ERROR_BADARGUMENT;
    return context->resize(width, height) ? PP_OK : PP_ERROR_FAILED;
  }
  static int32_t swapBuffers(PP_Resource resource, PP_CompletionCallback callback) {
    const auto context = g() ? g()->context(resource) : nullptr;
    if (!context) return PP_ERROR_BADRESOURCE;
    if (context->lost()) return PP_ERROR_CONTEXT_LOST;
    // Read at once, before the callback is queued, so the picture holds what was drawn up to this
    // swap and not what the plugin draws next.
    context->readBack();
    const auto* core = static_cast<const PPB_Core_1_0*>(g()->browser_.getInterface(PPB_CORE_INTERFACE_1_0));
    // The callback is queued with no delay instead of being called here, which matches the pending
    // result: the plugin does not get it from inside its own swap call.
    core->CallOnMainThread(0, callback, PP_OK);
    return PP_OK_COMPLETIONPENDING;
  }
  static int32_t getError(PP_Resource) { return PP_OK; }

  // Instances.
  static PP_Bool bindGraphics(PP_Instance instance, PP_Resource device) {
    EglGraphics* graphics = g();
    // Device 0 is accepted and unbinds the instance; any other number has to name a living
    // context.
    if (!graphics || (device != 0 && !graphics->context(device))) return PP_FALSE;
    graphics->bound_[instance] = device;
    return PP_TRUE;
  }
  static PP_Bool isFullFrame(PP_Instance) { return PP_FALSE; }

  // GL, on the context each call names.
  static void activeTexture(PP_Resource c, unsigned texture) {
    // The pattern for all GL functions below: if the context is unknown, lost or cannot be made
    // current, the call does nothing, so it cannot land on whichever context was current before.
    if (use(c)) glActiveTexture(texture);
  }
  static void attachShader(PP_Resource c, unsigned program, unsigned shader) {
    if (use(c)) glAttachShader(program, shader);
  }
  static void bindBuffer(PP_Resource c, unsigned target, unsigned buffer) {
    if (use(c)) glBindBuffer(target, buffer);
  }
  static void bindTexture(PP_Resource c, unsigned target, unsigned texture) {
    if (use(c)) glBindTexture(target, texture);
  }
  static void bufferData(PP_Resource c, unsigned target, long size, const void* data, unsigned usage) {
    if (use(c)) glBufferData(target, size, data, usage);
  }
  static void clear(PP_Resource c, unsigned mask) {
    if (use(c)) glClear(mask);
  }
  static void clearColor(PP_Resource c, float red, float green, float blue, float alpha) {
    if (use(c)) glClearColor(red, green, blue, alpha);
  }
  static void compileShader(PP_Resource c, unsigned shader) {
    if (use(c)) glCompileShader(shader);
  }
  // 0 is the name GL itself returns when no program could be created.
  static unsigned createProgram(PP_Resource c) { return use(c) ? glCreateProgram() : 0; }
  static unsigned createShader(PP_Resource c, unsigned type) { return use(c) ? glCreateShader(type) : 0; }
  static void deleteBuffers(PP_Resource c, int n, const unsigned* buffers) {
    if (use(c)) glDeleteBuffers(n, buffers);
  }
  static void deleteProgram(PP_Resource c, unsigned program) {
    if (use(c)) glDeleteProgram(program);
  }
  static void deleteShader(PP_Resource c, unsigned shader) {
    if (use(c)) glDeleteShader(shader);
  }
  static void deleteTextures(PP_Resource c, int n, const unsigned* textures) {
    if (use(c)) glDeleteTextures(n, textures);
  }
  static void drawArrays(PP_Resource c, unsigned mode, int first, int count) {
    if (use(c)) glDrawArrays(mode, first, count);
  }
  static void enableVertexAttribArray(PP_Resource c, unsigned index) {
    if (use(c)) glEnableVertexAttribArray(index);
  }
  static void genBuffers(PP_Resource c, int n, unsigned* buffers) {
    if (use(c)) glGenBuffers(n, buffers);
  }
  static void genTextures(PP_Resource c, int n, unsigned* textures) {
    if (use(c)) glGenTextures(n, textures);
  }
  static int getAttribLocation(PP_Resource c, unsigned program, const char* name) {
    // -1 is also GL's answer for a name that is not found.
    return use(c) ? glGetAttribLocation(program, name) : -1;
  }
  // An unusable context reports no error here; its loss shows in the results of resizeBuffers and
  // swapBuffers.
  static unsigned getGlError(PP_Resource c) { return use(c) ? glGetError() : GL_NO_ERROR; }
  static void getProgramInfoLog(PP_Resource c, unsigned program, int bufsize, int* length, char* infolog) {
    if (use(c)) glGetProgramInfoLog(program, bufsize, length, infolog);
  }
  static void getProgramiv(PP_Resource c, unsigned program, unsigned pname, int* params) {
    // Without a usable context nothing is written to params, and the same holds for the other
    // queries that answer through pointers.
    if (use(c)) glGetProgramiv(program, pname, params);
  }
  static void getShaderInfoLog(PP_Resource c, unsigned shader, int bufsize, int* length, char* infolog) {
    if (use(c)) glGetShaderInfoLog(shader, bufsize, length, infolog);
  }
  static void getShaderiv(PP_Resource c, unsigned shader, unsigned pname, int* params) {
    if (use(c)) glGetShaderiv(shader, pname, params);
  }
  static int getUniformLocation(PP_Resource c, unsigned program, const char* name) {
    // GL silently ignores uniform writes to location -1, so a plugin can pass this on.
    return use(c) ? glGetUniformLocation(program, name) : -1;
  }
  static void linkProgram(PP_Resource c, unsigned program) {
    if (use(c)) glLinkProgram(program);
  }
  static void pixelStorei(PP_Resource c, unsigned pname, int param) {
    if (use(c)) glPixelStorei(pname, param);
  }
  static void shaderSource(PP_Resource c, unsigned shader, int count, const char* const* str, const int* length) {
    if (use(c)) glShaderSource(shader, count, str, length);
  }
  static void texImage2D(PP_Resource c, unsigned target, int level, int internalformat, int width, int height,
                         int border, unsigned format, unsigned type, const void* pixels) {
    if (use(c)) glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
  }
  static void texParameteri(PP_Resource c, unsigned target, unsigned pname, int param) {
    if (use(c)) glTexParameteri(target, pname, param);
  }
  static void texSubImage2D(PP_Resource c, unsigned target, int level, int xoffset, int yoffset, int width, int height,
                            unsigned format, unsigned type, const void* pixels) {
    if (use(c)) glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
  }
  static void uniform1i(PP_Resource c, int location, int x) {
    if (use(c)) glUniform1i(location, x);
  }
  static void uniformMatrix3fv(PP_Resource c, int location, int count, unsigned char transpose, const float* value) {
    if (use(c)) glUniformMatrix3fv(location, count, transpose, value);
  }
  static void useProgram(PP_Resource c, unsigned program) {
    if (use(c)) glUseProgram(program);
  }
  static void vertexAttribPointer(PP_Resource c, unsigned indx, int size, unsigned type, unsigned char normalized,
                                  int stride, const void* ptr) {
    // With a buffer bound to GL_ARRAY_BUFFER, ptr is a byte offset into that buffer and not an
    // address.
    if (use(c)) glVertexAttribPointer(indx, size, type, normalized, stride, ptr);
  }
  static void viewport(PP_Resource c, int x, int y, int width, int height) {
    if (use(c)) glViewport(x, y, width, height);
  }
};

namespace {

using T = EglGraphics::Thunks;

const PPB_Graphics3D_1_0 kGraphics3D = {&T::create, &T::isGraphics3D, &T::resizeBuffers, &T::swapBuffers, &T::getError};
const PPB_Instance_1_0 kInstance = {&T::bindGraphics, &T::isFullFrame};
// Filled by position, so the order has to follow the struct's fields. Several functions share a
// signature, such as attachShader, bindBuffer and bindTexture, and swapping those would still
// compile.
const PPB_OpenGLES2_1_0 kGles2 = {
    &T::activeTexture,      &T::attachShader,   &T::bindBuffer,          &T::bindTexture,
    &T::bufferData,         &T::clear,          &T::clearColor,          &T::compileShader,
    &T::createProgram,      &T::createShader,   &T::deleteBuffers,       &T::deleteProgram,
    &T::deleteShader,       &T::deleteTextures, &T::drawArrays,          &T::enableVertexAttribArray,
    &T::genBuffers,         &T::genTextures,    &T::getAttribLocation,   &T::getGlError,
    &T::getProgramInfoLog,  &T::getProgramiv,   &T::getShaderInfoLog,    &T::getShaderiv,
    &T::getUniformLocation, &T::linkProgram,    &T::pixelStorei,         &T::shaderSource,
    &T::texImage2D,         &T::texParameteri,  &T::texSubImage2D,       &T::uniform1i,
    &T::uniformMatrix3fv,   &T::useProgram,     &T::vertexAttribPointer, &T::viewport};

}  // namespace

EglGraphics::EglGraphics(platform::pepper::testing::TestBrowser& browser,
                         std::function<void(const std::string&)> report)
    : browser_(browser), report_(std::move(report)) {
  EglGraphics* expected = nullptr;
  // Claims the pointer only if it is null. A second object throws here, before it touches the
  // browser's interfaces, and as its destructor does not run, the first one stays in place.
  if (!g_graphics.compare_exchange_strong(expected, this)) throw std::logic_error("one EglGraphics per process");
  browser_.provide(PPB_GRAPHICS_3D_INTERFACE_1_0, &kGraphics3D);
  browser_.provide(PPB_OPENGLES2_INTERFACE_1_0, &kGles2);
  browser_.provide(PPB_INSTANCE_INTERFACE_1_0, &kInstance);
}

EglGraphics::~EglGraphics() {
  browser_.provide(PPB_GRAPHICS_3D_INTERFACE_1_0, nullptr);
  browser_.provide(PPB_OPENGLES2_INTERFACE_1_0, nullptr);
  browser_.provide(PPB_INSTANCE_INTERFACE_1_0, nullptr);
  // Cleared last, after the interfaces were withdrawn; a function called later through a kept
  // table finds null and fails or does nothing.
  g_graphics.store(nullptr);
}

std::shared_ptr<EglContext> EglGraphics::context(PP_Resource resource) const {
  auto it = contexts_.find(resource);
  // Null both for a number that was never a context and for one whose context has since been
  // destroyed.
  return it == contexts_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<EglContext> EglGraphics::boundContext(PP_Instance instance) const {
  // Null also when the instance has nothing bound or its bound context is gone, as a binding does
  // not keep a context alive.
  return context(boundResource(instance));
}

PP_Resource EglGraphics::boundResource(PP_Instance instance) const {
  auto it = bound_.find(instance);
  return it == bound_.end() ? 0 : it->second;
}

bool EglGraphics::use(PP_Resource resource) {
  const auto found = context(resource);
  // The order matters: a lost context is refused before it could be made current.
  return found && !found->lost() && found->makeCurrent();
}

}  // namespace pepper_host
