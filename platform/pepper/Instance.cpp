/*
 * Gives plug-in instances do-nothing defaults for the runtime's calls and sends their own requests
 * out through interface tables fetched anew each time. A table that is not offered turns a request
 * into a silent no-op, or false from BindGraphics.
 */
#include "platform/pepper/Instance.h"

#include "platform/pepper/BrowserInterface.h"
#include "platform/pepper/Graphics3D.h"
#include "platform/pepper/c/PepperBrowser.h"

namespace pp {

Instance::Instance(PP_Instance instance) : instance_(instance) {}

Instance::~Instance() = default;

// True by default, because false would make didCreate delete the new instance.
bool Instance::Init(uint32_t, const char*[], const char*[]) { return true; }

void Instance::DidChangeView(const View&) {}

void Instance::DidChangeFocus(bool) {}

void Instance::HandleMessage(const Var&) {}

// False tells the runtime that the event was not handled.
bool Instance::HandleInputEvent(PP_Resource) { return false; }

void Instance::PostMessage(const Var& message) {
  if (const auto* v12 = browserInterface<PPB_Messaging_1_2>(PPB_MESSAGING_INTERFACE_1_2)) {
    v12->PostMessage(instance_, message.pp_var());
  } else if (const auto* v10 = browserInterface<PPB_Messaging_1_0>(PPB_MESSAGING_INTERFACE_1_0)) {
    v10->PostMessage(instance_, message.pp_var());
  }
}

void Instance::LogToConsole(PP_LogLevel level, const Var& value) {
  if (const auto* console = browserInterface<PPB_Console_1_0>(PPB_CONSOLE_INTERFACE_1_0)) {
    console->Log(instance_, level, value.pp_var());
  }
}

bool Instance::BindGraphics(const Graphics3D& graphics) {
  const auto* table = browserInterface<PPB_Instance_1_0>(PPB_INSTANCE_INTERFACE_1_0);
  return table && table->BindGraphics(instance_, graphics.pp_resource()) != PP_FALSE;
}

}  // namespace pp
