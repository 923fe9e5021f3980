/*
 * Passes the runtime's notice of a lost context on to the instance object it names.
 */
#include "platform/pepper/Graphics3DClient.h"

#include "platform/pepper/Instance.h"
#include "platform/pepper/Module.h"

namespace pp {

namespace {

void contextLost(PP_Instance instance) {
  Module* module = Module::Get();
  if (!module) return;
  // Casts sideways from Instance to the mix-in; an unknown handle or an instance without it gives
  // null.
  if (auto* client = dynamic_cast<Graphics3DClient*>(module->InstanceForPPInstance(instance))) {
    client->Graphics3DContextLost();
  }
}

const PPP_Graphics3D_1_0 kGraphics3DInterface = {&contextLost};

}  // namespace

Graphics3DClient::Graphics3DClient(Instance*) {
  if (Module* module = Module::Get()) module->AddPluginInterface(PPP_GRAPHICS_3D_INTERFACE_1_0, &kGraphics3DInterface);
}

}  // namespace pp
