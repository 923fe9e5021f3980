#include "crashreport/UinHandler.h"

#include "crashreport/BugReportInfoLayout.h"
#include "crashreport/HnBugReport.h"
#include "support/LittleEndian.h"

#include <atomic>

namespace {
// Written on an RPC thread and read on a crashing thread: one whole 32-bit value.
std::atomic<uint32_t> g_uin{0};
}  // namespace

void setUinHandler(uint32_t uin) { g_uin.store(uin, std::memory_order_relaxed); }

uint32_t storedUin() { return g_uin.load(std::memory_order_relaxed); }

void preBugReportHook() {
  // Runs on the crashing thread right before the report is written: only
  // plain stores here. The handlers are checked again, then the stored id
  // goes into the block's user-id field (little-endian, as the reporter reads it).
  HnBugReport::ValidateBugReport();
  if (auto* info = reinterpret_cast<unsigned char*>(HnBugReport::GetBugReportInfo())) {
    support::storeLe32(info + HnBugReport::layout::kUserId, storedUin());
  }
}
