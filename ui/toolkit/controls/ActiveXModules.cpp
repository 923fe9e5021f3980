#include "ui/toolkit/controls/ActiveXModules.h"

#include <vector>

#include "platform/com/ComTypes.h"
#include "platform/module/Module.h"

namespace UiLib {
namespace {

namespace com = platform::com;
namespace mod = platform::module;

using CanUnloadNowFn = com::HRESULT (*)();

// Controls run on their window's UI thread only, so the list needs no lock.
std::vector<mod::ModuleHandle>& waiting() {
  static std::vector<mod::ModuleHandle> modules;
  return modules;
}

CanUnloadNowFn canUnloadNow(mod::ModuleHandle module) {
  return reinterpret_cast<CanUnloadNowFn>(mod::GetProcAddress(module, "DllCanUnloadNow"));
}

}  // namespace

void releaseActiveXModule(mod::ModuleHandle module, bool objectGone) {
  if (!module) return;
  if (canUnloadNow(module)) {
    waiting().push_back(module);
  } else if (objectGone) {
    mod::FreeLibrary(module);
  }
  // Without DllCanUnloadNow and with the object still referenced, nothing
  // can tell when its code is no longer needed: the module stays loaded.
  // The modules kept earlier are asked again either way.
  freeUnusedActiveXModules();
}

void freeUnusedActiveXModules() {
  // The list is taken out before any module is asked or freed: a module's
  // own code that releases another control meets a list no walk holds.
  std::vector<mod::ModuleHandle> asked;
  asked.swap(waiting());
  std::vector<mod::ModuleHandle> ready;
  for (mod::ModuleHandle m : asked) (canUnloadNow(m)() == com::S_OK ? ready : waiting()).push_back(m);
  for (mod::ModuleHandle m : ready) mod::FreeLibrary(m);
}

}  // namespace UiLib
