// The plug-in library's three exports: the Pepper entry points. Everything
// else in the library stays hidden (CorvaneLivePlayer.map).
#include <new>

#include "platform/pepper/c/PepperBrowser.h"
#include "platform/pepper/c/PepperPlugin.h"
#include "plugins/liveplayer/CorvaneLiveModule.h"
#include "plugins/liveplayer/DebugLog.h"

extern "C" {

__attribute__((visibility("default"))) int32_t PPP_InitializeModule(PP_Module handle, PPB_GetInterface getInterface) {
  liveplayer::debugLog("create live player moduel ");
  auto* module = new (std::nothrow) liveplayer::CorvaneLiveModule(liveplayer::makeLiveInstanceFactory());
  if (!module) return PP_ERROR_FAILED;
  module->setBrowser(handle, getInterface);
  const auto* core = getInterface ? static_cast<const PPB_Core_1_0*>(getInterface(PPB_CORE_INTERFACE_1_0)) : nullptr;
  if (!core) {
    delete module;
    return PP_ERROR_FAILED;
  }
  module->setCore(core);
  if (!module->Init()) {
    delete module;
    return PP_ERROR_FAILED;
  }
  // A second initialisation without a shutdown replaces the first module.
  delete pp::Module::Get();
  pp::Module::SetCurrent(module);
  return PP_OK;
}

__attribute__((visibility("default"))) void PPP_ShutdownModule() {
  // The module's instances may still look it up while it goes.
  delete pp::Module::Get();
  pp::Module::SetCurrent(nullptr);
}

__attribute__((visibility("default"))) const void* PPP_GetInterface(const char* interfaceName) {
  pp::Module* module = pp::Module::Get();
  // No broker side: without a module nothing is offered.
  return module && interfaceName ? module->GetPluginInterface(interfaceName) : nullptr;
}

}  // extern "C"
