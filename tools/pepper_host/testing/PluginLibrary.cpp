/*
 * Opens a plug-in with dlopen and looks up its three Pepper entry points, leaving a reason in
 * error_ on failure. The calls that forward to them do not test the pointers, so ok() must hold
 * first.
 */
#include "tools/pepper_host/testing/PluginLibrary.h"

#include <dlfcn.h>

namespace pepper_host {

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    // dlerror may return null, which a string cannot be assigned from.
    error_ = why ? why : "dlopen failed";
    return;
  }
  initialize_ = reinterpret_cast<PP_InitializeModule_Func>(::dlsym(handle, PPP_INITIALIZE_MODULE_NAME));
  shutdown_ = reinterpret_cast<PP_ShutdownModule_Func>(::dlsym(handle, PPP_SHUTDOWN_MODULE_NAME));
  getInterface_ = reinterpret_cast<PP_GetInterface_Func>(::dlsym(handle, PPP_GET_INTERFACE_NAME));
  if (!ok()) error_ = "the library lacks a Pepper entry point";
}

std::string PluginLibrary::folder() const {
  const size_t slash = path_.rfind('/');
  // "out/a.so" gives "out" and "a.so" gives "."; "/a.so" gives an empty text, to which a caller
  // can still append "/name".
  return slash == std::string::npos ? "." : path_.substr(0, slash);
}

int32_t PluginLibrary::initializeModule(PP_Module module, PPB_GetInterface getInterface) const {
  return initialize_(module, getInterface);
}

void PluginLibrary::shutdownModule() const { shutdown_(); }

const void* PluginLibrary::getInterface(const char* name) const { return getInterface_(name); }

}  // namespace pepper_host
