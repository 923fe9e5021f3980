#include "base/processlog/UinHandler.h"

#include <atomic>

namespace {
// Written on an RPC thread and read on a crashing thread: one whole 32-bit value.
std::atomic<uint32_t> g_uin{0};
}  // namespace

void setUinHandler(uint32_t uin) { g_uin.store(uin, std::memory_order_relaxed); }

uint32_t storedUin() { return g_uin.load(std::memory_order_relaxed); }

void preBugReportHook() {
  // Runs on the crashing thread right before the report is written. The
  // crash reporter's information block receives the stored id once that
  // library offers its hook; until then there is nothing to update.
}
