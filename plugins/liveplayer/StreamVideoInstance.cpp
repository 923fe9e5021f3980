/*
 * Draws pictures handed over from other threads. pushFrame copies a picture into a pool buffer and
 * queues drawFrame on the main thread, which uploads it to textures and then renders, or only
 * marks a redraw while a swap is running. render draws from the textures and starts a swap;
 * onSwapDone counts it and renders again if a redraw is marked. The shader programs and the vertex
 * buffer are made with each context, while the textures wait for a picture whose size differs from
 * the last. GL calls go to the current context, so it must be set before them.
 */
#include "plugins/liveplayer/StreamVideoInstance.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/pepper/Gles2Binding.h"
#include "platform/pepper/Module.h"
#include "plugins/liveplayer/DebugLog.h"
#include "plugins/liveplayer/StreamVideoShaders.h"
#include "plugins/liveplayer/TickCount.h"

namespace liveplayer {

namespace {

constexpr uint32_t kFpsPeriodMs = 1000;
constexpr int kInfoLogSize = 1024;

PPB_GetInterface browserGetter() {
  pp::Module* module = pp::Module::Get();
  return module ? module->get_browser_interface() : nullptr;
}

}  // namespace

StreamVideoInstance::StreamVideoInstance(PP_Instance instance)
    : pp::Instance(instance), pp::Graphics3DClient(this), factory_(this) {
  if (pp::gles2::Initialize(browserGetter())) {
    // The table stays null if this fails. The entry points test it before they use GL; the helpers
    // beneath them rely on that test.
    gles2_ = pp::gles2::Table();
  } else {
    LogToConsole(PP_LOGLEVEL_ERROR, pp::Var("Unable to initialize GL PPAPI!"));
  }
}

StreamVideoInstance::~StreamVideoInstance() {
  context_.reset();
  // Calls still queued for this instance do nothing from here on; the pool
  // frees every picture, those they carry included.
  factory_.CancelAll();
}

// The context is looked up for each GL call instead of being stored, so calls follow the latest
// SetCurrentContext.
PP_Resource StreamVideoInstance::gl() const { return pp::gles2::CurrentContext(); }

void StreamVideoInstance::consoleError(const char* format, ...) {
  // Leaves 128 bytes beyond a full info log for the words around it; vsnprintf cuts what is
  // longer.
  char text[kInfoLogSize + 128] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  debugLog("%s", text);
  LogToConsole(PP_LOGLEVEL_ERROR, pp::Var(text));
}

bool StreamVideoInstance::pushFrame(int32_t width, int32_t height, const uint8_t* data, int32_t length) {
  // Checked before a buffer is taken, so a refusal has nothing to give back. A 640 x 480 picture
  // must have 460,800 bytes.
  if (width == 0 || height == 0 || !data || length == 0 || i420Length(width, height) != length) return false;
  VideoFrameBuffer* frame = pool_.acquire();
  if (!frame) return false;
  // From here on the buffer must go back to the pool on each failure; once the call is queued,
  // drawFrame releases it.
  if (!frame->newFrame(width, height, data, length)) {
    pool_.release(frame);
    return false;
  }
  pp::Module* module = pp::Module::Get();
  if (!module || !module->core()) {
    pool_.release(frame);
    return false;
  }
  module->core()->CallOnMainThread(0, factory_.NewCallback(&StreamVideoInstance::drawFrame, frame), PP_OK);
  return true;
}

void StreamVideoInstance::drawFrame(int32_t result, VideoFrameBuffer* frame) {
  // The buffer is returned even when nothing can be drawn; otherwise pictures that come before a
  // context exists would use up the pool.
  if (result != PP_OK || !context_ || !gles2_) {
    pool_.release(frame);
    return;
  }
  // Set before createTextures, which chooses the textures by it, and kept for render, which may
  // run after this buffer is released.
  frameFormat_ = frame->format();
  pp::gles2::SetCurrentContext(context_->pp_resource());
  const int32_t width = frame->width();
  const int32_t height = frame->height();
  if (width != textureWidth_ || height != textureHeight_) {
    createTextures(width, height);
    // A GL clear ignores the viewport, so it also blackens the bars beside a picture of another
    // shape.
    gles2_->ClearColor(gl(), 0.0f, 0.0f, 0.0f, 1.0f);
    gles2_->Clear(gl(), GL_COLOR_BUFFER_BIT);
  }
  if (const auto viewport = fitter_.fit(width, height)) {
    gles2_->Viewport(gl(), viewport->x, viewport->y, viewport->width, viewport->height);
  }
  // The rows are tightly packed. With GL's default alignment of 4, a row 638 bytes wide would be
  // read as 640 and the picture would slant.
  gles2_->PixelStorei(gl(), GL_UNPACK_ALIGNMENT, 1);
  const uint8_t* bytes = frame->data();
  if (frameFormat_ == kFrameFormatI420) {
    const int32_t halfWidth = width / 2;
    const int32_t halfHeight = height / 2;
    // For 640 x 480, U starts at byte 307,200 and V at 384,000. For 5 x 3, the chroma planes are 2
    // x 1 and start at bytes 15 and 17.
    const size_t ySize = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t chromaSize = static_cast<size_t>(halfWidth) * static_cast<size_t>(halfHeight);
    const struct {
      unsigned unit;
      unsigned texture;
      int32_t width;
      int32_t height;
      const uint8_t* pixels;
    } planes[] = {{0, yTexture_, width, height, bytes},
                  {1, uTexture_, halfWidth, halfHeight, bytes + ySize},
                  {2, vTexture_, halfWidth, halfHeight, bytes + ySize + chromaSize}};
    for (const auto& plane : planes) {
      gles2_->ActiveTexture(gl(), GL_TEXTURE0 + plane.unit);
      gles2_->BindTexture(gl(), GL_TEXTURE_2D, plane.texture);
      gles2_->TexSubImage2D(gl(), GL_TEXTURE_2D, 0, 0, 0, plane.width, plane.height, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                            plane.pixels);
    }
  } else if (frameFormat_ == kFrameFormatBgra) {
    gles2_->ActiveTexture(gl(), GL_TEXTURE3);
    gles2_->BindTexture(gl(), GL_TEXTURE_2D, rgbTexture_);
    gles2_->TexSubImage2D(gl(), GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bytes);
  }
  // The upload is already done, so three pictures that arrive during one swap are uploaded three
  // times but drawn once, with the last one's contents.
  if (swapInFlight_) {
    redrawPending_ = true;
  } else {
    render();
  }
  // GL has taken its copy of the pixels when TexSubImage2D returns, so the buffer can be reused
  // before the redraw.
  pool_.release(frame);
}

void StreamVideoInstance::render() {
  if (!context_ || !gles2_) return;
  swapInFlight_ = true;
  // This drawing uses the textures as they are now, which covers the pictures uploaded so far.
  redrawPending_ = false;
  pp::gles2::SetCurrentContext(context_->pp_resource());
  if (frameFormat_ == kFrameFormatBgra) {
    drawRGB();
  } else if (frameFormat_ == kFrameFormatI420) {
    drawYUV();
  } else {
    gles2_->Clear(gl(), GL_COLOR_BUFFER_BIT);
  }
  // The swap is started even if the program was unusable and drew nothing, so the pacing is the
  // same either way.
  context_->SwapBuffers(factory_.NewCallback(&StreamVideoInstance::onSwapDone));
}

void StreamVideoInstance::onSwapDone(int32_t /*result*/) {
  // Every completed swap counts as a frame, whatever its result: the rate
  // measures the drawing pace the page sees through "getFps", and a swap that
  // failed on a lost context still ended one turn of that pace.
  ++frames_;
  const uint32_t now = tickCount();
  // Unsigned subtraction stays right when the 32-bit tick count wraps: from 4,294,967,196 to 900
  // is 1,000.
  if (now - lastTick_ >= kFpsPeriodMs) {
    fps_ = frames_;
    frames_ = 0;
    lastTick_ = now;
    debugLog("player fps  this=0x%" PRIxPTR " , fps=%d", reinterpret_cast<uintptr_t>(this), fps_);
  }
  // Cleared before render, which sets it again for the swap it starts.
  swapInFlight_ = false;
  if (redrawPending_) render();
}

void StreamVideoInstance::DidChangeView(const pp::View& view) {
  const pp::Rect rect = view.GetRect();
  const int32_t width = std::max(rect.width, 0);
  const int32_t height = std::max(rect.height, 0);
  // An empty view keeps the last size and the context, so an element that is shown again at that
  // size needs no new setup.
  if (width == 0 || height == 0) return;
  if (width == viewWidth_ && height == viewHeight_) return;
  viewWidth_ = width;
  viewHeight_ = height;
  if (fitter_.viewWidth() != width || fitter_.viewHeight() != height) fitter_.setViewSize(width, height);
  if (!gles2_) return;
  if (context_) {
    context_->ResizeBuffers(width, height);
  } else {
    createContext();
    // Returns at once if no context could be made; otherwise its swap gives the element its first
    // contents.
    render();
  }
}

void StreamVideoInstance::Graphics3DContextLost() {
  if (!gles2_) return;
  createContext();
  if (!context_) return;
  // This also zeroes the stored texture size, so the next picture, even one of the same size, gets
  // textures in the new context.
  deleteTextures();
  gles2_->Clear(gl(), GL_COLOR_BUFFER_BIT);
}

void StreamVideoInstance::createContext() {
  // A swap begun on the old context must not hold up the new one: with the flag left set,
  // drawFrame would only mark redraws.
  swapInFlight_ = false;
  // The old context goes before the new one is requested. If that request fails, context_ stays
  // null and the drawing paths return early.
  context_.reset();
  const auto attributes = contextAttributes(viewWidth_, viewHeight_);
  auto context = std::make_unique<pp::Graphics3D>(*this, attributes.data());
  if (context->is_null()) {
    debugLog("create 3D context fail.");
    return;
  }
  context_ = std::move(context);
  pp::gles2::SetCurrentContext(context_->pp_resource());
  gles2_->ClearColor(gl(), 0.0f, 0.0f, 0.0f, 1.0f);
  gles2_->Clear(gl(), GL_COLOR_BUFFER_BIT);
  gles2_->Viewport(gl(), 0, 0, viewWidth_, viewHeight_);
  BindGraphics(*context_);
  initShaders();
}

bool StreamVideoInstance::compileAndAttach(unsigned program, unsigned type, const std::string& source) {
  const unsigned shader = gles2_->CreateShader(gl(), type);
  const char* text = source.c_str();
  const int length = static_cast<int>(source.size());
  gles2_->ShaderSource(gl(), shader, 1, &text, &length);
  gles2_->CompileShader(gl(), shader);
  int compiled = GL_FALSE;
  gles2_->GetShaderiv(gl(), shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    char log[kInfoLogSize] = {};
    gles2_->GetShaderInfoLog(gl(), shader, sizeof(log), nullptr, log);
    consoleError("%s shader compile failed: %s", type == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
  }
  // A shader that failed is attached all the same; the returned value is what keeps the program
  // from being used.
  gles2_->AttachShader(gl(), program, shader);
  // GL only marks an attached shader for deletion and keeps it as long as the program needs it.
  gles2_->DeleteShader(gl(), shader);
  return compiled == GL_TRUE;
}

StreamVideoInstance::Program StreamVideoInstance::buildProgram(const char* what, const std::string& fragmentSource) {
  Program program;
  program.name = gles2_->CreateProgram(gl());
  // Both shaders are compiled before either result is judged, so one run reports the errors of
  // both.
  const bool vertexOk = compileAndAttach(program.name, GL_VERTEX_SHADER, vertexShaderSource());
  const bool fragmentOk = compileAndAttach(program.name, GL_FRAGMENT_SHADER, fragmentSource);
  gles2_->LinkProgram(gl(), program.name);
  int linked = GL_FALSE;
  gles2_->GetProgramiv(gl(), program.name, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    char log[kInfoLogSize] = {};
    gles2_->GetProgramInfoLog(gl(), program.name, sizeof(log), nullptr, log);
    consoleError("%s program link failed: %s", what, log);
  }
  program.usable = vertexOk && fragmentOk && linked == GL_TRUE;
  return program;
}

// Runs once for each new context and overwrites the former names, which mean nothing there. Both
// programs are built because the picture format is known only when a picture is drawn.
void StreamVideoInstance::initShaders() {
  yuvProgram_ = buildProgram("YUV", yuvFragmentShaderSource());
  rgbProgram_ = buildProgram("RGB", rgbFragmentShaderSource());
  gles2_->GenBuffers(gl(), 1, &vertexBuffer_);
  gles2_->BindBuffer(gl(), GL_ARRAY_BUFFER, vertexBuffer_);
  gles2_->BufferData(gl(), GL_ARRAY_BUFFER, sizeof(kVertexData), kVertexData.data(), GL_STATIC_DRAW);
}

void StreamVideoInstance::deleteTextures() {
  for (unsigned* texture : {&yTexture_, &uTexture_, &vTexture_, &rgbTexture_}) {
    if (*texture) gles2_->DeleteTextures(gl(), 1, texture);
    *texture = 0;
  }
  textureWidth_ = 0;
  textureHeight_ = 0;
}

void StreamVideoInstance::createTextures(int32_t width, int32_t height) {
  if (width == 0 || height == 0) return;
  deleteTextures();
  if (frameFormat_ == kFrameFormatI420) {
    yTexture_ = createTexture(0, width, height, GL_LUMINANCE);
    // These halves must match the ones drawFrame uploads; a larger upload would be rejected by GL.
    uTexture_ = createTexture(1, width / 2, height / 2, GL_LUMINANCE);
    vTexture_ = createTexture(2, width / 2, height / 2, GL_LUMINANCE);
  } else if (frameFormat_ == kFrameFormatBgra) {
    rgbTexture_ = createTexture(3, width, height, GL_BGRA_EXT);
  }
  textureWidth_ = width;
  textureHeight_ = height;
}

unsigned StreamVideoInstance::createTexture(unsigned unit, int32_t width, int32_t height, unsigned format) {
  unsigned texture = 0;
  gles2_->GenTextures(gl(), 1, &texture);
  gles2_->ActiveTexture(gl(), GL_TEXTURE0 + unit);
  gles2_->BindTexture(gl(), GL_TEXTURE_2D, texture);
  gles2_->TexParameteri(gl(), GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gles2_->TexParameteri(gl(), GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // OpenGL ES 2 samples a texture whose sides are not powers of two only with clamped edges and a
  // filter without mipmaps; otherwise it reads as black.
  gles2_->TexParameteri(gl(), GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gles2_->TexParameteri(gl(), GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Null pixels only reserve the storage that drawFrame fills. ES 2 wants the internal format
  // equal to the format, hence the same value twice.
  gles2_->TexImage2D(gl(), GL_TEXTURE_2D, 0, static_cast<int>(format), width, height, 0, format, GL_UNSIGNED_BYTE,
                     nullptr);
  return texture;
}

// Expects the caller to have put the program in use. With a buffer bound, the last pointer
// argument is a byte offset: positions start at 0 and texture coordinates at kTexCoordOffset, two
// floats to each of the four corners.
void StreamVideoInstance::drawQuad(unsigned program) {
  gles2_->BindBuffer(gl(), GL_ARRAY_BUFFER, vertexBuffer_);
  const int position = gles2_->GetAttribLocation(gl(), program, "a_position");
  gles2_->EnableVertexAttribArray(gl(), static_cast<unsigned>(position));
  gles2_->VertexAttribPointer(gl(), static_cast<unsigned>(position), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  const int texCoord = gles2_->GetAttribLocation(gl(), program, "a_texCoord");
  gles2_->EnableVertexAttribArray(gl(), static_cast<unsigned>(texCoord));
  gles2_->VertexAttribPointer(gl(), static_cast<unsigned>(texCoord), 2, GL_FLOAT, GL_FALSE, 0,
                              reinterpret_cast<const void*>(kTexCoordOffset));
  gles2_->DrawArrays(gl(), GL_TRIANGLE_STRIP, 0, 4);
}

void StreamVideoInstance::drawYUV() {
  if (!yuvProgram_.usable) return;
  const unsigned program = yuvProgram_.name;
  gles2_->UseProgram(gl(), program);
  // A sampler takes the number of a texture unit, not a texture name; 0, 1 and 2 are the units
  // drawFrame fills with Y, U and V.
  gles2_->Uniform1i(gl(), gles2_->GetUniformLocation(gl(), program, "y_texture"), 0);
  gles2_->Uniform1i(gl(), gles2_->GetUniformLocation(gl(), program, "u_texture"), 1);
  gles2_->Uniform1i(gl(), gles2_->GetUniformLocation(gl(), program, "v_texture"), 2);
  // ES 2 cannot transpose on upload, so GL reads kColorMatrix column by column.
  gles2_->UniformMatrix3fv(gl(), gles2_->GetUniformLocation(gl(), program, "color_matrix"), 1, GL_FALSE,
                           kColorMatrix.data());
  drawQuad(program);
}

void StreamVideoInstance::drawRGB() {
  if (!rgbProgram_.usable) return;
  const unsigned program = rgbProgram_.name;
  gles2_->UseProgram(gl(), program);
  // Unit 3 holds the BGRA texture, apart from the three planes on units 0 to 2.
  gles2_->Uniform1i(gl(), gles2_->GetUniformLocation(gl(), program, "rgb_texture"), 3);
  drawQuad(program);
}

}  // namespace liveplayer
