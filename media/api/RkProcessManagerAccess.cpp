/*
 * Keeps one process-wide slot for the manager and falls back to the default one, or to null, by
 * run mode.
 */
#include "media/api/RkProcessManagerAccess.h"

#include <atomic>

#include "media/api/RkSdkGlobalSettings.h"

namespace {
std::atomic<IRkProcessManager*> installedProcessManager{nullptr};
}

IRkProcessManager* rkProcessManager() {
  if (IRkProcessManager* installed = installedProcessManager.load(std::memory_order_acquire)) return installed;
  // Run mode 0 never makes the manager (nor its thread).
  const int32_t runMode = RkSdkGlobalSettings::Get().runMode;
  return runMode == 1 || runMode == 2 ? rkDefaultProcessManager() : nullptr;
}

void rkSetProcessManager(IRkProcessManager* manager) {
  // The release store pairs with the acquire load above, so a reader of the pointer sees a fully
  // built manager.
  installedProcessManager.store(manager, std::memory_order_release);
}
