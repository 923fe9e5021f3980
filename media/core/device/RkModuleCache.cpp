/*
 * Loads modules on first use and remembers them with their entry points, one process-wide cache
 * per module name. Each public method takes the lock and then works through moduleLocked(), which
 * expects it to be held already. Calling module() from symbol() instead would lock the same
 * non-recursive mutex twice.
 */
#include "media/core/device/RkModuleCache.h"

#include "media/core/device/RkDX11RendererExports.h"
#include "platform/module/Module.h"

platform::module::ModuleRecord* RkModuleCache::moduleLocked() {
  if (!module_) module_ = platform::module::LoadLibrary(name_);
  return module_;
}

platform::module::ModuleRecord* RkModuleCache::module() {
  std::lock_guard lock(mutex_);
  return moduleLocked();
}

void* RkModuleCache::symbol(const char* entry, bool once) {
  std::lock_guard lock(mutex_);
  Entry& e = entries_[entry];
  // A found address is returned whatever `once` says; a recorded miss is final only for callers
  // that pass `once`.
  if (e.address || (once && e.looked)) return e.address;
  platform::module::ModuleRecord* m = moduleLocked();
  if (!m) return nullptr;  // no module: nothing is final yet
  e.address = platform::module::GetProcAddress(m, entry);
  e.looked = true;
  return e.address;
}

void RkModuleCache::resetForTesting() {
  std::lock_guard lock(mutex_);
  // The module stays loaded, as the platform keeps it: only our view is dropped.
  module_ = nullptr;
  entries_.clear();
}

RkModuleCache& rkD3D9ModuleCache() {
  static RkModuleCache cache("d3d9.dll");
  return cache;
}

RkModuleCache& rkDxva2ManagerModuleCache() {
  static RkModuleCache cache("dxva2.dll");
  return cache;
}

RkModuleCache& rkDxva2ServiceModuleCache() {
  // Separate from the "dxva2.dll" cache above: each has its own lock, module pointer and entries.
  static RkModuleCache cache("Dxva2.dll");
  return cache;
}

RkModuleCache& rkD3DX9ModuleCache() {
  static RkModuleCache cache("d3dx9_43.dll");
  return cache;
}

RkModuleCache& rkDX11RendererModuleCache() {
  static RkModuleCache cache(kRkDX11RendererModule);
  return cache;
}

void rkResetRendererModuleCachesForTesting() {
  rkD3D9ModuleCache().resetForTesting();
  rkDxva2ManagerModuleCache().resetForTesting();
  rkDxva2ServiceModuleCache().resetForTesting();
  rkD3DX9ModuleCache().resetForTesting();
  rkDX11RendererModuleCache().resetForTesting();
}
