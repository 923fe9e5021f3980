// The core's exports behind IRkCoreLibrary.
#include <atomic>

#include "media/api/IRkCoreLibrary.h"
#include "media/api/RkSdkLog.h"
#include "media/core/player/IRkWindowsPlayer.h"
#include "media/core/player/RkCoreExports.h"

namespace {

class RkCoreExportsLibrary final : public IRkCoreLibrary {
 public:
  bool InitSDK() override { return ::InitSDK(); }
  IRkWindowsPlayer* CreatePlayer() override { return CreateRkWindowsPlayer(); }
  void DestroyPlayer(IRkWindowsPlayer** player) override { DestroyRkWindowsPlayer(player); }
  IRkWindowsPlayerInitConfig* CreateInitConfig() override { return ::CreateInitConfig(); }
  void DestroyInitConfig(IRkWindowsPlayerInitConfig** config) override { ::DestroyInitConfig(config); }
  RkFrame* TakeSnapshot(IRkWindowsPlayer* player, int32_t pixelFormat, int32_t width, int32_t height) override {
    // The core answers a snapshot with a 32-bit value, which cannot carry a
    // frame's address in a 64-bit process; the answer is asked for (the core
    // logs the request) and no frame is handed out until the core's answer
    // grows to a pointer.
    if (player && player->getSnapshot(pixelFormat, width, height) != 0) {
      RK_SDK_LOG(WARNING, u"RkCoreLibrary", u"RkCoreExportsLibrary::TakeSnapshot",
                 u"the core's snapshot answer cannot carry a frame here");
    }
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
