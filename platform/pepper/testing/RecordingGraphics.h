// A 3D runtime for in-process tests of a drawing plug-in: it offers the 3D
// context ("PPB_Graphics3D;1.0"), the GL table ("PPB_OpenGLES2;1.0") and
// the instance interface ("PPB_Instance;1.0", for binding) through a
// TestBrowser, draws nothing, and writes down every call. A swap completes
// through the browser's main-thread queue, so the test decides when. One per
// process at a time, on the browser's main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pepper/testing/TestBrowser.h"

namespace platform::pepper::testing {

class RecordingGraphics {
 public:
  // A texture upload (TexImage2D or TexSubImage2D) as the plug-in made it.
  struct Upload {
    bool sub = false;
    unsigned unit = 0;  // the active texture unit, 0 for GL_TEXTURE0
    unsigned texture = 0;
    int width = 0;
    int height = 0;
    unsigned format = 0;
    const void* pixels = nullptr;
  };
  struct Context {
    PP_Resource resource = 0;
    std::vector<int32_t> attributes;  // the list as given, ended by PP_GRAPHICS3DATTRIB_NONE
    int32_t width = 0;
    int32_t height = 0;
    bool lost = false;
    int swaps = 0;
  };
  struct Shader {
    unsigned type = 0;
    std::string source;
  };

  explicit RecordingGraphics(TestBrowser& browser);
  ~RecordingGraphics();
  RecordingGraphics(const RecordingGraphics&) = delete;
  RecordingGraphics& operator=(const RecordingGraphics&) = delete;

  // Calls in order as texts: "Viewport(0,37,400,225)", "DrawArrays(5,0,4)",
  // "SwapBuffers(2)", "Create(400,300)", "ResizeBuffers(2,640,480)",
  // "Uniform1i(y_texture,0)" (locations by their names), ...
  const std::vector<std::string>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  // How many calls begin with `prefix`.
  int count(const std::string& prefix) const;
  const std::vector<Upload>& uploads() const { return uploads_; }
  void clearUploads() { uploads_.clear(); }
  const std::map<unsigned, Shader>& shaders() const { return shaders_; }
  const std::vector<float>& lastMatrix() const { return matrix_; }
  const std::vector<uint8_t>& lastBufferData() const { return bufferData_; }
  // Contexts made so far, in order.
  const std::vector<Context>& contexts() const { return contexts_; }
  PP_Resource boundContext(PP_Instance instance) const;
  // Later compiles (or links) report failure, with an info log.
  void failCompiles(bool fail) { failCompile_ = fail; }
  void failLinks(bool fail) { failLink_ = fail; }
  // While held, completed swaps wait here instead of in the browser's queue;
  // completeHeldSwaps queues them (a swap completes when the test says so).
  void holdSwaps(bool hold) { holdSwaps_ = hold; }
  size_t completeHeldSwaps();
  // Marks the context bound to the instance lost (later swaps fail); the test
  // then tells the plug-in, as a runtime would. False without one.
  bool loseContext(PP_Instance instance);

  // The C tables' entries (RecordingGraphics.cpp).
  struct Thunks;

 private:
  Context* context(PP_Resource resource);
  const PPB_Core_1_0* core() const;
  void record(std::string call) { calls_.push_back(std::move(call)); }
  std::string locationName(int location) const;

  TestBrowser& browser_;
  std::vector<std::string> calls_;
  std::vector<Upload> uploads_;
  std::vector<Context> contexts_;
  std::map<PP_Instance, PP_Resource> bound_;
  std::map<unsigned, Shader> shaders_;
  std::vector<std::string> locations_;  // location - 1 -> name
  std::vector<float> matrix_;
  std::vector<uint8_t> bufferData_;
  unsigned activeUnit_ = 0;
  std::map<unsigned, unsigned> boundTexture_;  // by unit
  unsigned nextName_ = 1;
  bool failCompile_ = false;
  bool failLink_ = false;
  bool holdSwaps_ = false;
  std::vector<PP_CompletionCallback> heldSwaps_;
};

}  // namespace platform::pepper::testing
