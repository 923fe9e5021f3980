/*
 * Plays the runtime's 3D, GL and instance interfaces for tests. Nothing is drawn: calls are
 * written down as text such as Viewport(0,0,640,360), and state such as sizes, uploads and shader
 * sources is kept for inspection. The constructor claims a process-wide pointer and offers three
 * function tables to the TestBrowser; the static functions in those tables find the object through
 * that pointer. Swap callbacks go back through the browser's core interface, either straight away
 * or once the test completes the held ones. The object must outlive every use of its tables.
 */
#include "platform/pepper/testing/RecordingGraphics.h"

#include <GLES2/gl2.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "platform/pepper/c/PepperGles2.h"

namespace platform::pepper::testing {

namespace {

// The one live recorder. The constructor sets it only when it is null, and the destructor clears
// it.
std::atomic<RecordingGraphics*> g_graphics{nullptr};

// Gives "640,360,0" for {640, 360, 0} and an empty string for no values. Each number adds at least
// one character, so a non-empty text means a comma is due.
std::string join(std::initializer_list<long long> values) {
  std::string text;
  for (long long v : values) {
    if (!text.empty()) text += ",";
    text += std::to_string(v);
  }
  return text;
}

}  // namespace

// The table entries are plain C function pointers without a user data argument, so these functions
// are static and fetch the recorder with g(), which needs a live one. Being a nested type, they
// may use its private members.
struct RecordingGraphics::Thunks {
  static RecordingGraphics& g() { return *g_graphics.load(); }
  static void call(const std::string& name, std::initializer_list<long long> args) {
    g().record(name + "(" + join(args) + ")");
  }

  // 3D contexts.
  static PP_Resource create(PP_Instance, PP_Resource share, const int32_t attribs[]) {
    RecordingGraphics& r = g();
    Context context;
    context.resource = r.browser_.addResource(std::make_shared<int>(0));
    // Reads name and value pairs up to the NONE name, which has no value after it, and at most 32
    // pairs. WIDTH, 640, HEIGHT, 360, NONE stores all five numbers and gives a 640 by 360 context.
    // A null list leaves the default size.
    for (int i = 0; attribs && i < 64; i += 2) {
      context.attributes.push_back(attribs[i]);
      if (attribs[i] == PP_GRAPHICS3DATTRIB_NONE) break;
      context.attributes.push_back(attribs[i + 1]);
      if (attribs[i] == PP_GRAPHICS3DATTRIB_WIDTH) context.width = attribs[i + 1];
      if (attribs[i] == PP_GRAPHICS3DATTRIB_HEIGHT) context.height = attribs[i + 1];
    }
    r.contexts_.push_back(context);
    call("Create", {context.width, context.height, share});
    return context.resource;
  }
  static PP_Bool isGraphics3D(PP_Resource resource) { return g().context(resource) ? PP_TRUE : PP_FALSE; }
  static int32_t resizeBuffers(PP_Resource resource, int32_t width, int32_t height) {
    // Recorded before the checks, so a refused resize shows up too; the context then keeps its old
    // size.
    call("ResizeBuffers", {resource, width, height});
    Context* context = g().context(resource);
    if (!context) return PP_ERROR_BADRESOURCE;
    if (context->lost) return PP_ERROR_CONTEXT_LOST;
    context->width = width;
    context->height = height;
    return PP_OK;
  }
  static int32_t swapBuffers(PP_Resource resource, PP_CompletionCallback callback) {
    call("SwapBuffers", {resource});
    Context* context = g().context(resource);
    if (!context) return PP_ERROR_BADRESOURCE;
    if (context->lost) return PP_ERROR_CONTEXT_LOST;
    // Counts accepted swaps only. The error returns above neither queue nor keep the callback, so
    // its user data stays with the caller.
    ++context->swaps;
    // A held callback waits for completeHeldSwaps or the destructor. Otherwise it is queued for
    // the main thread without delay; the caller sees a pending result either way.
    if (g().holdSwaps_) {
      g().heldSwaps_.push_back(callback);
    } else {
      g().core()->CallOnMainThread(0, callback, PP_OK);
    }
    return PP_OK_COMPLETIONPENDING;
  }
  static int32_t getError(PP_Resource) { return PP_OK; }

  // Instances.
  static PP_Bool bindGraphics(PP_Instance instance, PP_Resource device) {
    call("BindGraphics", {instance, device});
    // The device is stored unchecked, and 0 unbinds: boundContext then gives 0, as for an instance
    // that was never bound.
    g().bound_[instance] = device;
    return PP_TRUE;
  }
  static PP_Bool isFullFrame(PP_Instance) { return PP_FALSE; }

  // GL.
  static void activeTexture(PP_Resource, unsigned texture) {
    // Kept as a plain unit number, so GL_TEXTURE1 becomes 1. bindTexture files its texture under
    // this unit, and upload looks it up there.
    g().activeUnit_ = texture - GL_TEXTURE0;
    call("ActiveTexture", {texture - GL_TEXTURE0});
  }
  static void attachShader(PP_Resource, unsigned program, unsigned shader) { call("AttachShader", {program, shader}); }
  static void bindBuffer(PP_Resource, unsigned target, unsigned buffer) { call("BindBuffer", {target, buffer}); }
  static void bindTexture(PP_Resource, unsigned target, unsigned texture) {
    g().boundTexture_[g().activeUnit_] = texture;
    call("BindTexture", {target, texture});
  }
  static void bufferData(PP_Resource, unsigned target, long size, const void* data, unsigned usage) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Keeps a copy of the last upload only. Null data leaves the copy empty, though the requested
    // size is still recorded.
    g().bufferData_.assign(bytes, bytes + (data ? size : 0));
    call("BufferData", {target, size, usage});
  }
  static void clear(PP_Resource, unsigned mask) { call("Clear", {mask}); }
  static void clearColor(PP_Resource, float red, float green, float blue, float alpha) {
    // join takes whole numbers, so the floats are formatted here, 0.5 as 0.500000.
    g().record("ClearColor(" + std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue) + "," +
               std::to_string(alpha) + ")");
  }
  static void compileShader(PP_Resource, unsigned shader) { call("CompileShader", {shader}); }
  static unsigned createProgram(PP_Resource) {
    // Programs, shaders, buffers and textures draw on one counter and deletion gives nothing back,
    // so a name in the record stands for a single object.
    const unsigned name = g().nextName_++;
    call("CreateProgram", {name});
    return name;
  }
  static unsigned createShader(PP_Resource, unsigned type) {
    const unsigned name = g().nextName_++;
    g().shaders_[name].type = type;
    call("CreateShader", {type, name});
    return name;
  }
  static void deleteBuffers(PP_Resource, int n, const unsigned*) { call("DeleteBuffers", {n}); }
  static void deleteProgram(PP_Resource, unsigned program) { call("DeleteProgram", {program}); }
  static void deleteShader(PP_Resource, unsigned shader) { call("DeleteShader", {shader}); }
  static void deleteTextures(PP_Resource, int n, const unsigned* textures) {
    // Lists the names themselves, as in DeleteTextures(4,5), where deleteBuffers records only how
    // many.
    std::string text = "DeleteTextures(";
    for (int i = 0; i < n; ++i) text += (i ? "," : "") + std::to_string(textures[i]);
    g().record(text + ")");
  }
  static void drawArrays(PP_Resource, unsigned mode, int first, int count) { call("DrawArrays", {mode, first, count}); }
  static void enableVertexAttribArray(PP_Resource, unsigned index) {
    // Attribute indices sit one below the name table's numbers, so index 0 is looked up as 1. The
    // record then shows the shader's name for it, which does not depend on the order of lookups.
    g().record("EnableVertexAttribArray(" + g().locationName(static_cast<int>(index) + 1) + ")");
  }
  static void genBuffers(PP_Resource, int n, unsigned* buffers) {
    for (int i = 0; i < n; ++i) buffers[i] = g().nextName_++;
    call("GenBuffers", {n});
  }
  static void genTextures(PP_Resource, int n, unsigned* textures) {
    for (int i = 0; i < n; ++i) textures[i] = g().nextName_++;
    call("GenTextures", {n});
  }
  // Attributes and uniforms share this table. A new name is appended and numbered from 1, a known
  // one keeps its number, so no lookup fails. If the first name asked for is an attribute it gets
  // location 0; a uniform asked for next gets 2.
  static int location(const char* name) {
    auto& names = g().locations_;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return static_cast<int>(i) + 1;
    }
    names.emplace_back(name);
    return static_cast<int>(names.size());
  }
  // Attribute locations count from 0 in GL; they are kept one below the
  // shared name table's numbers.
  static int getAttribLocation(PP_Resource, unsigned, const char* name) { return location(name) - 1; }
  static unsigned getGlError(PP_Resource) { return GL_NO_ERROR; }
  static void infoLog(int bufsize, int* length, char* infolog) {
    const std::string text = "recorded failure";
    // Leaves room for the NUL: a buffer of 17 takes all 16 characters, a buffer of 5 takes "reco".
    // With no room at all nothing is written and the length is 0.
    const int n = bufsize > 0 ? std::min<int>(bufsize - 1, static_cast<int>(text.size())) : 0;
    if (infolog && bufsize > 0) {
      std::memcpy(infolog, text.data(), static_cast<size_t>(n));
      infolog[n] = '\0';
    }
    if (length) *length = n;
  }
  static void getProgramInfoLog(PP_Resource, unsigned, int bufsize, int* length, char* infolog) {
    infoLog(bufsize, length, infolog);
  }
  static void getProgramiv(PP_Resource, unsigned, unsigned pname, int* params) {
    // failLink_ makes linking appear to fail. Other names than these two leave `params` as the
    // caller set it.
    if (pname == GL_LINK_STATUS) *params = g().failLink_ ? GL_FALSE : GL_TRUE;
    // The 16 characters of infoLog's text plus the NUL; change both together.
    if (pname == GL_INFO_LOG_LENGTH) *params = 17;
  }
  static void getShaderInfoLog(PP_Resource, unsigned, int bufsize, int* length, char* infolog) {
    infoLog(bufsize, length, infolog);
  }
  static void getShaderiv(PP_Resource, unsigned, unsigned pname, int* params) {
    if (pname == GL_COMPILE_STATUS) *params = g().failCompile_ ? GL_FALSE : GL_TRUE;
    if (pname == GL_INFO_LOG_LENGTH) *params = 17;
  }
  static int getUniformLocation(PP_Resource, unsigned, const char* name) { return location(name); }
  static void linkProgram(PP_Resource, unsigned program) { call("LinkProgram", {program}); }
  static void pixelStorei(PP_Resource, unsigned pname, int param) { call("PixelStorei", {pname, param}); }
  static void shaderSource(PP_Resource, unsigned shader, int count, const char* const* str, const int* length) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      // A null length array or a negative entry means that the string ends in a NUL, as in GL.
      text += length && length[i] >= 0 ? std::string(str[i], static_cast<size_t>(length[i])) : std::string(str[i]);
    }
    g().shaders_[shader].source = text;
    call("ShaderSource", {shader});
  }
  // Shared by both texture calls; `sub` tells a partial update from a full definition. The texture
  // is the one last bound on the active unit, so the caller's ActiveTexture and BindTexture must
  // come first.
  static void upload(bool sub, int width, int height, unsigned format, const void* pixels) {
    RecordingGraphics& r = g();
    r.uploads_.push_back(Upload{sub, r.activeUnit_, r.boundTexture_[r.activeUnit_], width, height, format, pixels});
  }
  static void texImage2D(PP_Resource, unsigned target, int level, int internalformat, int width, int height, int border,
                         unsigned format, unsigned type, const void* pixels) {
    upload(false, width, height, format, pixels);
    // The last value is 1 when pixels were passed and 0 when storage was only reserved; the
    // address itself would differ from run to run.
    call("TexImage2D", {target, level, internalformat, width, height, border, format, type, pixels != nullptr});
  }
  static void texParameteri(PP_Resource, unsigned target, unsigned pname, int param) {
    call("TexParameteri", {target, pname, param});
  }
  static void texSubImage2D(PP_Resource, unsigned target, int level, int xoffset, int yoffset, int width, int height,
                            unsigned format, unsigned type, const void* pixels) {
    upload(true, width, height, format, pixels);
    call("TexSubImage2D", {target, level, xoffset, yoffset, width, height, format, type});
  }
  static void uniform1i(PP_Resource, int location, int x) {
    g().record("Uniform1i(" + g().locationName(location) + "," + std::to_string(x) + ")");
  }
  static void uniformMatrix3fv(PP_Resource, int location, int count, unsigned char transpose, const float* value) {
    // Nine floats per matrix; the next call overwrites them.
    g().matrix_.assign(value, value + 9 * count);
    g().record("UniformMatrix3fv(" + g().locationName(location) + "," + std::to_string(count) + "," +
               std::to_string(transpose) + ")");
  }
  static void useProgram(PP_Resource, unsigned program) { call("UseProgram", {program}); }
  static void vertexAttribPointer(PP_Resource, unsigned indx, int size, unsigned type, unsigned char normalized,
                                  int stride, const void* ptr) {
    // The pointer is recorded as a number, which for a bound buffer is the byte offset.
    g().record("VertexAttribPointer(" + g().locationName(static_cast<int>(indx) + 1) + "," +
               join({size, type, normalized, stride, static_cast<long long>(reinterpret_cast<uintptr_t>(ptr))}) + ")");
  }
  static void viewport(PP_Resource, int x, int y, int width, int height) { call("Viewport", {x, y, width, height}); }
};

namespace {

using T = RecordingGraphics::Thunks;

const PPB_Graphics3D_1_0 kGraphics3D = {&T::create, &T::isGraphics3D, &T::resizeBuffers, &T::swapBuffers, &T::getError};
const PPB_Instance_1_0 kInstance = {&T::bindGraphics, &T::isFullFrame};
// Filled by position, so the order must follow PPB_OpenGLES2_1_0 exactly. Swapping
// getAttribLocation and getUniformLocation, for one, would compile and shift the locations by one.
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

RecordingGraphics::RecordingGraphics(TestBrowser& browser) : browser_(browser) {
  RecordingGraphics* expected = nullptr;
  // Claims the slot before offering any table, so a second recorder throws without disturbing the
  // tables of the first.
  if (!g_graphics.compare_exchange_strong(expected, this)) {
    throw std::logic_error("one RecordingGraphics per process at a time");
  }
  browser_.provide(PPB_GRAPHICS_3D_INTERFACE_1_0, &kGraphics3D);
  browser_.provide(PPB_OPENGLES2_INTERFACE_1_0, &kGles2);
  browser_.provide(PPB_INSTANCE_INTERFACE_1_0, &kInstance);
}

RecordingGraphics::~RecordingGraphics() {
  // Swaps never completed still own their callbacks' data.
  for (const PP_CompletionCallback& callback : heldSwaps_) core()->CallOnMainThread(0, callback, PP_ERROR_ABORTED);
  // The tables are withdrawn before the pointer is cleared, as their functions go through it.
  browser_.provide(PPB_GRAPHICS_3D_INTERFACE_1_0, nullptr);
  browser_.provide(PPB_OPENGLES2_INTERFACE_1_0, nullptr);
  browser_.provide(PPB_INSTANCE_INTERFACE_1_0, nullptr);
  g_graphics.store(nullptr);
}

// Swaps and the destructor's aborts depend on this table, so the TestBrowser must offer the core
// interface for as long as the recorder lives.
const PPB_Core_1_0* RecordingGraphics::core() const {
  return static_cast<const PPB_Core_1_0*>(browser_.getInterface(PPB_CORE_INTERFACE_1_0));
}

size_t RecordingGraphics::completeHeldSwaps() {
  std::vector<PP_CompletionCallback> held;
  // Emptying the member first means that a swap requested by one of these callbacks waits for the
  // next call and is not counted in this one.
  held.swap(heldSwaps_);
  for (const PP_CompletionCallback& callback : held) core()->CallOnMainThread(0, callback, PP_OK);
  return held.size();
}

int RecordingGraphics::count(const std::string& prefix) const {
  int n = 0;
  // Matches the start of the text, so "Clear" also counts ClearColor while "Clear(" does not. An
  // empty prefix counts every entry.
  for (const std::string& call : calls_) n += call.compare(0, prefix.size(), prefix) == 0;
  return n;
}

PP_Resource RecordingGraphics::boundContext(PP_Instance instance) const {
  auto it = bound_.find(instance);
  return it == bound_.end() ? 0 : it->second;
}

// From here on resizes and swaps of the instance's bound context return PP_ERROR_CONTEXT_LOST,
// while GL calls are still recorded. False when nothing is bound. The mark stays on that context,
// so recovery means creating and binding a new one.
bool RecordingGraphics::loseContext(PP_Instance instance) {
  Context* lost = context(boundContext(instance));
  if (!lost) return false;
  lost->lost = true;
  return true;
}

RecordingGraphics::Context* RecordingGraphics::context(PP_Resource resource) {
  for (Context& c : contexts_) {
    // 0 stands for no context, so it never matches. The pointer leads into contexts_; use it
    // before another Create adds to that container.
    if (c.resource == resource && resource != 0) return &c;
  }
  return nullptr;
}

std::string RecordingGraphics::locationName(int location) const {
  // Numbers outside the table, such as 0 or -1, are shown as digits, so a uniform set without a
  // valid location stands out in the record.
  if (location >= 1 && static_cast<size_t>(location) <= locations_.size()) return locations_[location - 1];
  return std::to_string(location);
}

}  // namespace platform::pepper::testing
