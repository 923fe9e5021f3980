// The core's exports behind IRkCoreLibrary.
#include <atomic>

#include "media/api/IRkCoreLibrary.h"
#include "media/api/RkSdkLog.h"
#include "media/core/player/RkCoreExports.h"

namespace {

class RkCoreExportsLibrary final : public IRkCoreLibrary {
 public:
  bool InitSDK() override { return ::InitSDK(); }
  IRkWindowsPlayer* CreatePlayer() override { return CreateRkWindowsPlayer(); }
  void DestroyPlayer(IRkWindowsPlayer** player) override { DestroyRkWindowsPlayer(player); }
  IRkWindowsPlayerInitConfig* CreateInitConfig() override { return ::CreateInitConfig(); }
  void DestroyInitConfig(IRkWindowsPlayerInitConfig** config) override { ::DestroyInitConfig(config); }
  RkFrame* TakeSnapshot(IRkWindowsPlayer*, int32_t, int32_t, int32_t) override {
    // The core answers a snapshot with a 32-bit value, which cannot carry a
    // frame's address in a 64-bit process; asking would leave the frame's
    // reference (and address) nowhere. No frame until that answer grows to
    // a pointer.
    RK_SDK_LOG(WARNING, u"RkCoreLibrary", u"RkCoreExportsLibrary::TakeSnapshot",
               u"the core's snapshot answer cannot carry a frame in this build");
    return nullptr;
  }
};

RkCoreExportsLibrary& coreExports() {
  static RkCoreExportsLibrary library;
  return library;
}

std::atomic<IRkCoreLibrary*> installedCoreLibrary{nullptr};

}  // namespace

IRkCoreLibrary& rkCoreLibrary() {
  IRkCoreLibrary* library = installedCoreLibrary.load(std::memory_order_acquire);
  return library ? *library : coreExports();
}

void rkSetCoreLibrary(IRkCoreLibrary* library) { installedCoreLibrary.store(library, std::memory_order_release); }
