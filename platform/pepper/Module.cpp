/*
 * Connects the runtime's C function tables to C++ objects: GetPluginInterface hands out the
 * tables, whose functions find the current module, look the instance handle up in its map and call
 * the object. The module owns the instances in the map until didDestroy or its own destructor
 * deletes them. SetCurrent has to come before the runtime's calls, as the glue reaches no instance
 * without a module, and setBrowser before interface lookups, which give null until then.
 */
#include "platform/pepper/Module.h"

#include <atomic>
#include <vector>

#include "platform/pepper/Instance.h"
#include "platform/pepper/View.h"

namespace pp {

namespace {

// Release on store and acquire on load let a thread that sees the pointer also see the module's
// earlier set-up.
std::atomic<Module*> g_module{nullptr};

}  // namespace

// The runtime's calls into instances, forwarded to the instance objects.
struct InstanceGlue {
  static PP_Bool didCreate(PP_Instance handle, uint32_t argc, const char* argn[], const char* argv[]) {
    Module* module = Module::Get();
    if (!module) return PP_FALSE;
    // A handle names one instance: a second creation on a live one is
    // refused, and the live instance stays as it is (no object is made, so
    // none is dropped unowned).
    if (module->instances_.count(handle) != 0) return PP_FALSE;
    Instance* instance = module->CreateInstance(handle, argc, argn, argv);
    // The four-argument form returns null unless a module overrides it, so this falls back to the
    // form that takes the handle alone.
    if (!instance) instance = module->CreateInstance(handle);
    if (!instance) return PP_FALSE;
    // Entered before Init so that a call from the runtime during Init already finds the instance;
    // a failed Init takes the entry out again.
    module->instances_[handle] = instance;
    if (!instance->Init(argc, argn, argv)) {
      module->instances_.erase(handle);
      delete instance;
      return PP_FALSE;
    }
    return PP_TRUE;
  }

  static void didDestroy(PP_Instance handle) {
    Module* module = Module::Get();
    if (!module) return;
    auto it = module->instances_.find(handle);
    if (it == module->instances_.end()) return;
    Instance* instance = it->second;
    // Removed before the delete, so a call that arrives while the destructor runs finds no
    // half-destroyed object.
    module->instances_.erase(it);
    delete instance;
  }

  static void didChangeView(PP_Instance handle, PP_Resource view) {
    if (Instance* instance = find(handle)) instance->DidChangeView(View(view));
  }

  static void didChangeFocus(PP_Instance handle, PP_Bool hasFocus) {
    if (Instance* instance = find(handle)) instance->DidChangeFocus(hasFocus != PP_FALSE);
  }

  static PP_Bool handleDocumentLoad(PP_Instance, PP_Resource) { return PP_FALSE; }

  static void handleMessage(PP_Instance handle, PP_Var message) {
    if (Instance* instance = find(handle)) instance->HandleMessage(Var(message));
  }

  static PP_Bool handleInputEvent(PP_Instance handle, PP_Resource event) {
    Instance* instance = find(handle);
    return instance && instance->HandleInputEvent(event) ? PP_TRUE : PP_FALSE;
  }

  static Instance* find(PP_Instance handle) {
    Module* module = Module::Get();
    return module ? module->InstanceForPPInstance(handle) : nullptr;
  }
};

namespace {

const PPP_Instance_1_1 kInstanceInterface = {&InstanceGlue::didCreate, &InstanceGlue::didDestroy,
                                             &InstanceGlue::didChangeView, &InstanceGlue::didChangeFocus,
                                             &InstanceGlue::handleDocumentLoad};
const PPP_Messaging_1_0 kMessagingInterface = {&InstanceGlue::handleMessage};
const PPP_InputEvent_0_1 kInputEventInterface = {&InstanceGlue::handleInputEvent};

}  // namespace

Module::Module() = default;

Module::~Module() {
  // Instance destructors may look the module up; they still find it.
  std::vector<Instance*> left;
  for (const auto& [handle, instance] : instances_) left.push_back(instance);
  // Emptied first for the same reason as in didDestroy, and so that the deletes do not run inside
  // a walk over the map.
  instances_.clear();
  for (Instance* instance : left) delete instance;
}

Module* Module::Get() { return g_module.load(std::memory_order_acquire); }

void Module::SetCurrent(Module* module) { g_module.store(module, std::memory_order_release); }

Instance* Module::CreateInstance(PP_Instance, uint32_t, const char*[], const char*[]) { return nullptr; }

void Module::setBrowser(PP_Module handle, PPB_GetInterface getInterface) {
  handle_ = handle;
  getInterface_ = getInterface;
}

void Module::setCore(const PPB_Core_1_0* core) { core_ = core ? std::make_unique<Core>(core) : nullptr; }

const void* Module::GetBrowserInterface(const char* name) const {
  return getInterface_ && name ? getInterface_(name) : nullptr;
}

const void* Module::GetPluginInterface(const std::string& name) const {
  // The fixed tables come first, so AddPluginInterface cannot replace them.
  if (name == PPP_INSTANCE_INTERFACE_1_1) return &kInstanceInterface;
  if (name == PPP_MESSAGING_INTERFACE_1_0) return &kMessagingInterface;
  if (name == PPP_INPUT_EVENT_INTERFACE_0_1) return &kInputEventInterface;
  auto it = pluginInterfaces_.find(name);
  return it == pluginInterfaces_.end() ? nullptr : it->second;
}

// Only the pointer is kept, so the table must outlive its use through this module; a repeated name
// takes the latest table.
void Module::AddPluginInterface(const std::string& name, const void* table) { pluginInterfaces_[name] = table; }

Instance* Module::InstanceForPPInstance(PP_Instance instance) const {
  auto it = instances_.find(instance);
  return it == instances_.end() ? nullptr : it->second;
}

}  // namespace pp
