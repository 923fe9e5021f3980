// The plug-in's module: one per loaded plug-in library. It holds the
// runtime's interface getter and core interface, answers the runtime's
// questions for plug-in interfaces and keeps the live instances by handle.
//
// A plug-in derives its own module and sets it as the current one from its
// PPP_InitializeModule (after setBrowser and setCore); the wrapper classes
// reach the runtime through Module::Get().
//
// Instance creation: the runtime's DidCreate offers the embed element's
// attributes to CreateInstance(handle, argc, argn, argv) first and, only when
// that returns none, calls CreateInstance(handle). The new instance is
// recorded under its handle and its Init decides whether the creation
// succeeded. DidCreate on a handle that is live already fails and leaves the
// live instance alone. DidDestroy deletes it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/pepper/Core.h"
#include "platform/pepper/c/PepperPlugin.h"

namespace pp {

class Instance;

class Module {
 public:
  Module();
  // Deletes the instances the runtime left alive.
  virtual ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The current module, or null. Any thread may read it.
  static Module* Get();
  static void SetCurrent(Module* module);

  virtual bool Init() { return true; }
  virtual Instance* CreateInstance(PP_Instance instance) = 0;
  // The element's attributes; a name or a value may be null.
  virtual Instance* CreateInstance(PP_Instance instance, uint32_t argc, const char* argn[], const char* argv[]);

  void setBrowser(PP_Module handle, PPB_GetInterface getInterface);
  void setCore(const PPB_Core_1_0* core);

  PP_Module pp_module() const { return handle_; }
  PPB_GetInterface get_browser_interface() const { return getInterface_; }
  // Null until setCore.
  Core* core() { return core_.get(); }
  // The runtime's interface of that name, or null.
  const void* GetBrowserInterface(const char* name) const;

  // The plug-in side interfaces: instance, messaging and input events, plus
  // those added with AddPluginInterface; null for any other name.
  const void* GetPluginInterface(const std::string& name) const;
  void AddPluginInterface(const std::string& name, const void* table);

  Instance* InstanceForPPInstance(PP_Instance instance) const;
  const std::map<PP_Instance, Instance*>& current_instances() const { return instances_; }

 private:
  friend struct InstanceGlue;

  PP_Module handle_ = 0;
  PPB_GetInterface getInterface_ = nullptr;
  std::unique_ptr<Core> core_;
  std::map<std::string, const void*> pluginInterfaces_;
  std::map<PP_Instance, Instance*> instances_;
};

}  // namespace pp
