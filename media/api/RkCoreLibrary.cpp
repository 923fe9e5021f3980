// The core's exports behind IRkCoreLibrary.
#include <atomic>

#include "media/api/IRkCoreLibrary.h"
#include "media/core/player/RkCoreExports.h"

namespace {

class RkCoreExportsLibrary final : public IRkCoreLibrary {
 public:
  // The leading :: reaches the core's global function; without it the method would call itself
  // without end.
  bool InitSDK() override { return ::InitSDK(); }
  IRkWindowsPlayer* CreatePlayer() override { return CreateRkWindowsPlayer(); }
  void DestroyPlayer(IRkWindowsPlayer** player) override { DestroyRkWindowsPlayer(player); }
  IRkWindowsPlayerInitConfig* CreateInitConfig() override { return ::CreateInitConfig(); }
  void DestroyInitConfig(IRkWindowsPlayerInitConfig** config) override { ::DestroyInitConfig(config); }
};

RkCoreExportsLibrary& coreExports() {
  static RkCoreExportsLibrary library;
  return library;
}

// Null means that the core's own exports are used.
std::atomic<IRkCoreLibrary*> installedCoreLibrary{nullptr};

}  // namespace

IRkCoreLibrary& rkCoreLibrary() {
  // Acquire pairs with the release store below, so a library set up before its installation is
  // seen complete.
  IRkCoreLibrary* library = installedCoreLibrary.load(std::memory_order_acquire);
  return library ? *library : coreExports();
}

// Null brings the exports back. Nothing here takes ownership, so the library must outlive its use.
void rkSetCoreLibrary(IRkCoreLibrary* library) { installedCoreLibrary.store(library, std::memory_order_release); }
