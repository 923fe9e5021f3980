// A process-wide cache of one loaded module and the entry points looked up in
// it. Several threads may fill it at once (devices are made on the player
// thread, converters on painting threads), so every step holds its lock.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace platform::module {
struct ModuleRecord;
}

class RkModuleCache {
 public:
  explicit RkModuleCache(const char* name) : name_(name) {}

  // The module, loading it when it is not loaded yet: a failed load is tried
  // again at the next call. Null when it cannot be loaded.
  platform::module::ModuleRecord* module();

  // An entry point of the module (loading the module first). With `once`, the
  // first answer is final, even a missing entry; otherwise a missing entry is
  // looked up again at the next call.
  void* symbol(const char* entry, bool once);

  // Forgets everything, so that the next use loads and looks up again. For
  // tests that change which modules and entries exist.
  void resetForTesting();

 private:
  struct Entry {
    bool looked = false;
    void* address = nullptr;
  };
  platform::module::ModuleRecord* moduleLocked();

  const char* name_;
  std::mutex mutex_;
  platform::module::ModuleRecord* module_ = nullptr;
  std::map<std::string, Entry> entries_;
};

// The caches the Direct3D 9 code shares.
RkModuleCache& rkD3D9ModuleCache();          // "d3d9.dll" for the device
RkModuleCache& rkDxva2ManagerModuleCache();  // "dxva2.dll" for the device manager
RkModuleCache& rkDxva2ServiceModuleCache();  // "Dxva2.dll" for the DXVA2 converter's video service
RkModuleCache& rkD3DX9ModuleCache();         // "d3dx9_43.dll", shared by the YUV converter and the colour filter
RkModuleCache& rkDX11RendererModuleCache();  // the renderer library, for downloads of its frames

// Resets all of the above (tests).
void rkResetRendererModuleCachesForTesting();
