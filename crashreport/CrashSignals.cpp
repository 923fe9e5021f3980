#include "crashreport/CrashSignals.h"

#include "crashreport/CrashPath.h"
#include "crashreport/CrashState.h"
#include "crashreport/Recovery.h"

#include <cerrno>
#include <csignal>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace HnBugReport::detail {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t kSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];

// The crash path runs on this much stack, plus a guard page below it.
constexpr size_t kAltStackSize = 64 * 1024;

SpinLock gInstallLock;
bool gPreviousSaved = false;
struct sigaction gPrevious[kSignalCount];

const char16_t kEmptyReason[] = u"";

// Hands the signal to the system's default action: the process ends the way
// it would have without a reporter.
void passOn(int sig, const siginfo_t* info) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  // A processor fault repeats when the instruction runs again; a signal that
  // was sent (abort, kill, a queued signal) has to be raised again.
  if (info->si_code <= 0) raise(sig);
}

void onCrashSignal(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // A fault inside a recoverable step of the crash path abandons that step.
  recoverIfPossible();
  if (!processState().block.load() && !crashOwnedByThisThread()) {
    passOn(sig, info);
    errno = savedErrno;
    return;
  }
  ExceptionPointers pointers{info, static_cast<ucontext_t*>(context)};
  const long result = runCrashReport(&pointers, kEmptyReason, true);
  if (result == 0) passOn(sig, info);
  // -1: the custom filter handled it; execution continues with the
  // (possibly changed) context.
  errno = savedErrno;
}

bool isOurs(const struct sigaction& sa) {
  return (sa.sa_flags & SA_SIGINFO) && sa.sa_sigaction == &onCrashSignal;
}

struct sigaction handlerAction() {
  struct sigaction sa {};
  sa.sa_sigaction = &onCrashSignal;
  // On the alternate stack; the crash signals stay deliverable inside the
  // handler (a fault in the crash path must reach it again), every other
  // signal waits.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigfillset(&sa.sa_mask);
  for (int sig : kCrashSignals) sigdelset(&sa.sa_mask, sig);
  return sa;
}

// The alternate stack this thread got from us; taken down when it ends.
struct AltStack {
  void* mapping = nullptr;
  ~AltStack() {
    if (!mapping) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == usable() && !(current.ss_flags & SS_ONSTACK)) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
      munmap(mapping, mappingSize());
    }
    // Otherwise someone else's stack replaced it and ours may still be
    // referenced: it stays mapped.
  }
  static size_t mappingSize() { return kAltStackSize + static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
  void* usable() const { return static_cast<char*>(mapping) + sysconf(_SC_PAGESIZE); }
};

thread_local AltStack tAltStack;

void ensureAltStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0) return;
  if (current.ss_flags & SS_ONSTACK) return;  // running on it right now
  if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= kAltStackSize) return;
  if (!tAltStack.mapping) {
    void* p = mmap(nullptr, AltStack::mappingSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                   -1, 0);
    if (p == MAP_FAILED) return;
    // A guard page below: a crash path that overflows faults instead of
    // writing over other memory.
    mprotect(p, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE);
    tAltStack.mapping = p;
  }
  stack_t ours{};
  ours.ss_sp = tAltStack.usable();
  ours.ss_size = kAltStackSize;
  sigaltstack(&ours, nullptr);
}

}  // namespace

void installCrashHandlers() {
  // Inside the crash path (a pre-report hook re-validating) nothing may
  // allocate and the lock may be held by this very thread.
  const bool crashing = crashOwnedByThisThread();
  if (crashing) {
    if (!gInstallLock.tryLockFor(50)) return;
  } else {
    gInstallLock.lock();
  }
  const struct sigaction ours = handlerAction();
  for (size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    if (sigaction(kCrashSignals[i], nullptr, &current) != 0) continue;
    if (isOurs(current)) continue;
    if (!gPreviousSaved) gPrevious[i] = current;
    sigaction(kCrashSignals[i], &ours, nullptr);
  }
  gPreviousSaved = true;
  gInstallLock.unlock();
  if (!crashing) ensureAltStack();
}

void removeCrashHandlers() {
  std::lock_guard<SpinLock> guard(gInstallLock);
  if (!gPreviousSaved) return;
  for (size_t i = 0; i < kSignalCount; ++i) sigaction(kCrashSignals[i], &gPrevious[i], nullptr);
  gPreviousSaved = false;
}

}  // namespace HnBugReport::detail
