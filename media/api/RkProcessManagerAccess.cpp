#include "media/api/RkProcessManagerAccess.h"

#include <atomic>

namespace {
std::atomic<IRkProcessManager*> installedProcessManager{nullptr};
}

IRkProcessManager* rkProcessManager() { return installedProcessManager.load(std::memory_order_acquire); }

void rkSetProcessManager(IRkProcessManager* manager) {
  installedProcessManager.store(manager, std::memory_order_release);
}
