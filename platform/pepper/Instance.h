// One plug-in instance: the object behind one embed element. The runtime's
// calls arrive on the main thread through the module's glue.
#pragma once

#include <cstdint>

#include "platform/pepper/Var.h"
#include "platform/pepper/View.h"
#include "platform/pepper/c/PepperTypes.h"

namespace pp {

class Graphics3D;

class Instance {
 public:
  explicit Instance(PP_Instance instance);
  virtual ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  PP_Instance pp_instance() const { return instance_; }

  // Called once after creation with the element's attributes; false fails
  // the creation.
  virtual bool Init(uint32_t argc, const char* argn[], const char* argv[]);
  virtual void DidChangeView(const View& view);
  virtual void DidChangeFocus(bool hasFocus);
  virtual void HandleMessage(const Var& message);
  virtual bool HandleInputEvent(PP_Resource event);

  // Any thread: to the page through "PPB_Messaging;1.2" when the runtime
  // offers it, else "PPB_Messaging;1.0", else nowhere.
  void PostMessage(const Var& message);
  // Any thread: a console line through "PPB_Console;1.0", if offered.
  void LogToConsole(PP_LogLevel level, const Var& value);
  // Makes the context the element's picture.
  bool BindGraphics(const Graphics3D& graphics);

 private:
  PP_Instance instance_;
};

}  // namespace pp
