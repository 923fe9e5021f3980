#include "ui/toolkit/controls/ActiveXModules.h"

#include <algorithm>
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
  std::vector<mod::ModuleHandle>& modules = waiting();
  // Taken out first: freeing one module never meets the list half walked.
  std::vector<mod::ModuleHandle> ready;
  modules.erase(std::remove_if(modules.begin(), modules.end(),
                               [&ready](mod::ModuleHandle m) {
                                 if (canUnloadNow(m)() != com::S_OK) return false;
                                 ready.push_back(m);
                                 return true;
                               }),
                modules.end());
  for (mod::ModuleHandle m : ready) mod::FreeLibrary(m);
}

}  // namespace UiLib
