/*
 * Keeps one jump buffer and the id of the thread allowed to use it, zero meaning free.
 */
#include "crashreport/Recovery.h"

#include <atomic>

#include <unistd.h>

namespace HnBugReport::detail {
namespace {

RecoverySlot gSlot;
std::atomic<pid_t> gRecoveryOwner{0};

}  // namespace

RecoverySlot& recoverySlot() { return gSlot; }

bool claimRecovery() {
  pid_t expected = 0;
  return gRecoveryOwner.compare_exchange_strong(expected, gettid());
}

void releaseRecovery() { gRecoveryOwner.store(0); }

void recoverIfPossible() {
  // Jumping from another thread would land on a foreign stack.
  if (gRecoveryOwner.load() == gettid()) siglongjmp(gSlot.env, 1);
}

}  // namespace HnBugReport::detail
