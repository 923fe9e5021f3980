// The base of the plug-in's player and pusher instances: draws the stream's
// pictures into the embed element with a 3D context and OpenGL ES 2.
//
// Pictures arrive on the live-streaming library's threads (pushFrame): each
// is copied into the frame pool and drawn on the main thread, where I420 is
// turned into RGB by a fragment shader (BT.601, limited range) inside a
// viewport that keeps the picture's aspect ratio. Drawing is paced by the
// swaps: at most one is in flight, and pictures that come meanwhile are
// drawn once, with the newest contents, when it completes. The frames per
// second are counted over each tick second (TickCount.h) of completed swaps.
//
// GL comes only through the runtime's GL table ("PPB_OpenGLES2;1.0"); the
// plug-in links no GL library. A runtime without it gets the console error
// "Unable to initialize GL PPAPI!" and an instance that takes pictures and
// draws none. Shader compile and link failures are written to the console
// and the debug log; a program that failed draws nothing.
//
// Planes of odd-sized pictures: the chroma planes are uploaded as
// (width / 2) x (height / 2), the halves rounded down, from offsets
// width x height and width x height + (width / 2) x (height / 2); the last
// chroma column or row of an odd size is not shown.
//
// Everything but pushFrame runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pepper/CompletionCallbackFactory.h"
#include "platform/pepper/Graphics3D.h"
#include "platform/pepper/Graphics3DClient.h"
#include "platform/pepper/Instance.h"
#include "platform/pepper/c/PepperGles2.h"
#include "plugins/liveplayer/FramePool.h"
#include "plugins/liveplayer/ViewportFitter.h"

namespace liveplayer {

class StreamVideoInstance : public pp::Instance, public pp::Graphics3DClient {
 public:
  explicit StreamVideoInstance(PP_Instance instance);
  ~StreamVideoInstance() override;

  void DidChangeView(const pp::View& view) override;
  void DidChangeFocus(bool) override {}
  void HandleMessage(const pp::Var&) override {}
  void Graphics3DContextLost() override;

  // Any thread: copies an I420 picture and has it drawn; false when it is
  // refused (no size, no data, a length that is not the integer part of
  // width x height x 1.5) or dropped (ten pictures wait already).
  bool pushFrame(int32_t width, int32_t height, const uint8_t* data, int32_t length);
  // Frames per second over the last full tick second; 0 until then.
  int32_t fps() const { return fps_; }

 private:
  struct Program {
    unsigned name = 0;
    bool usable = false;
  };

  void drawFrame(int32_t result, VideoFrameBuffer* frame);
  void render();
  void onSwapDone(int32_t result);
  void createContext();
  void initShaders();
  Program buildProgram(const char* what, const std::string& fragmentSource);
  bool compileAndAttach(unsigned program, unsigned type, const std::string& source);
  void createTextures(int32_t width, int32_t height);
  unsigned createTexture(unsigned unit, int32_t width, int32_t height, unsigned format);
  void deleteTextures();
  void drawYUV();
  void drawRGB();
  void drawQuad(unsigned program);
  void consoleError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  PP_Resource gl() const;

  const PPB_OpenGLES2_1_0* gles2_ = nullptr;
  int32_t viewWidth_ = 0;
  int32_t viewHeight_ = 0;
  bool swapInFlight_ = false;
  bool redrawPending_ = false;
  Program yuvProgram_;
  Program rgbProgram_;
  unsigned vertexBuffer_ = 0;
  unsigned yTexture_ = 0;
  unsigned uTexture_ = 0;
  unsigned vTexture_ = 0;
  unsigned rgbTexture_ = 0;
  int32_t frameFormat_ = 0;
  int32_t textureWidth_ = 0;
  int32_t textureHeight_ = 0;
  int32_t fps_ = 0;
  uint32_t lastTick_ = 0;
  int32_t frames_ = 0;
  FramePool pool_;
  pp::CompletionCallbackFactory<StreamVideoInstance> factory_;
  std::unique_ptr<pp::Graphics3D> context_;
  ViewportFitter fitter_;
};

}  // namespace liveplayer
