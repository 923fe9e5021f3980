// The test host's 3D runtime on Mesa's EGL: it offers a plug-in the 3D
// context ("PPB_Graphics3D;1.0"), the GL table ("PPB_OpenGLES2;1.0", each
// call made current on the context it names) and the instance interface
// ("PPB_Instance;1.0", whose binding picks the context an element shows).
// Contexts are resources of the test runtime, released by the plug-in. A
// swap reads the picture back and queues its completion on the main-thread
// queue; a lost context draws nothing and its swaps fail. One per process,
// on the main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/pepper/testing/TestBrowser.h"
#include "tools/pepper_host/testing/EglContext.h"

namespace pepper_host {

class EglGraphics {
 public:
  // `report` receives what goes wrong inside the tables (no EGL, say).
  EglGraphics(platform::pepper::testing::TestBrowser& browser, std::function<void(const std::string&)> report);
  ~EglGraphics();
  EglGraphics(const EglGraphics&) = delete;
  EglGraphics& operator=(const EglGraphics&) = delete;

  // The context the element shows, or null.
  std::shared_ptr<EglContext> boundContext(PP_Instance instance) const;
  PP_Resource boundResource(PP_Instance instance) const;
  int contextsMade() const { return made_; }

  // The C tables' entries (EglGraphics.cpp).
  struct Thunks;

 private:
  std::shared_ptr<EglContext> context(PP_Resource resource) const;
  // Makes the context current for a GL call; false for a lost or unknown one.
  bool use(PP_Resource resource);

  platform::pepper::testing::TestBrowser& browser_;
  std::function<void(const std::string&)> report_;
  EglDisplay display_;
  std::map<PP_Resource, std::weak_ptr<EglContext>> contexts_;
  std::map<PP_Instance, PP_Resource> bound_;
  int made_ = 0;
};

}  // namespace pepper_host
