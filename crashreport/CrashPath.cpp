#include "crashreport/CrashPath.h"

#include "crashreport/CrashState.h"
#include "crashreport/ExtraMemoryList.h"
#include "crashreport/FixedText.h"
#include "crashreport/ModuleCheck.h"
#include "crashreport/Recovery.h"
#include "crashreport/ReleaseMonitor.h"
#include "crashreport/ReporterLaunch.h"
#include "crashreport/StackOverflow.h"

#include <atomic>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace HnBugReport::detail {
namespace {

using namespace layout;

enum Stage : int { kIdle, kFiltering, kReporting, kSilenced };

std::atomic<pid_t> gOwner{0};
std::atomic<int> gStage{kIdle};
std::atomic<int> gWaiters{0};

// Everything the path formats lives here, set aside at load time.
char gReporterPath[PATH_MAX];
char gCommandLine[256];
char gMessage[PATH_MAX + 128];

[[noreturn]] void endProcess() { _exit(kCrashExitCode & 0xFF); }

// The message box of a desktop system becomes one line on standard error.
void showCrashMessage() {
  FixedText text(gMessage, sizeof gMessage);
  text.add("\xE5\xB4\xA9\xE6\xBA\x83: ")  // "崩溃"
      .add(processState().executablePath)
      .add(" \xE5\x8F\x91\xE7\x94\x9F\xE4\xBA\x86\xE5\xB4\xA9\xE6\xBA\x83\xEF\xBC\x8C\xE5\xB0\x86\xE4\xBC\x9A"
           "\xE5\x85\xB3\xE9\x97\xAD\n");  // "发生了崩溃，将会关闭"
  writeToStderr(text.c_str(), text.size());
}

uint32_t monotonicMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000);
}

bool isProcessorFault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP;
}

uint64_t instructionPointer(const ucontext_t* uc) {
#if defined(__x86_64__)
  return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return uc->uc_mcontext.pc;
#else
  (void)uc;
  return 0;
#endif
}

uint64_t stackPointer(const ucontext_t* uc) {
#if defined(__x86_64__)
  return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return uc->uc_mcontext.sp;
#else
  (void)uc;
  return 0;
#endif
}

void fillSignalRecord(unsigned char* block, const siginfo_t* info, const ucontext_t* uc) {
  unsigned char* rec = block + kSignalRecord;
  memset(rec, 0, kSignalRecordSize);
  if (info) {
    putU32(rec, kSigNumber, static_cast<uint32_t>(info->si_signo));
    putU32(rec, kSigCode, static_cast<uint32_t>(info->si_code));
    putU32(rec, kSigErrno, static_cast<uint32_t>(info->si_errno));
    if (info->si_code > 0 && isProcessorFault(info->si_signo)) {
      putU64(rec, kSigFaultAddress, addressOf(info->si_addr));
    }
    if (info->si_code <= 0) {
      putU32(rec, kSigSenderPid, static_cast<uint32_t>(info->si_pid));
      putU32(rec, kSigSenderUid, static_cast<uint32_t>(info->si_uid));
    }
    if (info->si_code == SI_QUEUE) putU64(rec, kSigValue, addressOf(info->si_value.sival_ptr));
  }
  if (uc) putU64(rec, kSigInstructionPointer, instructionPointer(uc));
}

void fillRegisterRecord(unsigned char* block, const ucontext_t* uc) {
  unsigned char* rec = block + kRegisterRecord;
  memset(rec, 0, kRegisterRecordSize);
  if (!uc) return;
#if defined(__x86_64__)
  putU32(rec, kRegMachine, 62);
  static_assert(NGREG <= kRegisterSlots);
  putU32(rec, kRegCount, NGREG);
  for (int i = 0; i < NGREG; ++i) putU64(rec, kRegValues + 8 * i, static_cast<uint64_t>(uc->uc_mcontext.gregs[i]));
#elif defined(__aarch64__)
  putU32(rec, kRegMachine, 183);
  putU32(rec, kRegCount, 34);
  for (int i = 0; i < 31; ++i) putU64(rec, kRegValues + 8 * i, uc->uc_mcontext.regs[i]);
  putU64(rec, kRegValues + 8 * 31, uc->uc_mcontext.sp);
  putU64(rec, kRegValues + 8 * 32, uc->uc_mcontext.pc);
  putU64(rec, kRegValues + 8 * 33, uc->uc_mcontext.pstate);
#endif
}

void fillBlock(unsigned char* block, ExceptionPointers* pointers, const char16_t* reason, bool fromSignal) {
  const siginfo_t* info = pointers ? pointers->signalInfo : nullptr;
  const ucontext_t* uc = pointers ? pointers->context : nullptr;
  putU64(block, kThreadPointer, static_cast<uint64_t>(pthread_self()));
  putU64(block, kExceptionPointersAddress, addressOf(pointers));
  fillSignalRecord(block, info, uc);
  fillRegisterRecord(block, uc);
  putU64(block, kReasonTextAddress, addressOf(reason));
  putU32(block, kCrashThreadId, static_cast<uint32_t>(gettid()));
  const uint32_t flags = getU32(block, kReportFlags);
  putU32(block, kCrashTick, (flags & kFlagNoCrashTick) ? 0 : monotonicMilliseconds());
  // Only the crash being reported writes the stack bounds, so that a later
  // overflow in another thread cannot change them under the reporter.
  StackBounds bounds{};
  if (fromSignal && info && uc && info->si_signo == SIGSEGV && info->si_code > 0 &&
      detectStackOverflow(addressOf(info->si_addr), stackPointer(uc), &bounds)) {
    putU64(block, kSavedStackBase, bounds.base);
    putU64(block, kSavedStackLimit, bounds.limit);
  }
}

// An inheritable pidfd of this process: the reporter's way to read it.
int openOwnProcessDescriptor() {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
  if (fd >= 0 && fcntl(fd, F_SETFD, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool copyReporterPath() {
  gReporterPath[0] = '\0';
  ProcessState& state = processState();
  if (!state.reporterPathLock.tryLockFor(200)) return false;
  memcpy(gReporterPath, state.reporterPath, sizeof gReporterPath);
  state.reporterPathLock.unlock();
  gReporterPath[sizeof gReporterPath - 1] = '\0';
  // Only the configured reporter or the one beside the program is started;
  // the current directory and PATH are never searched.
  struct stat st {};
  return gReporterPath[0] == '/' && stat(gReporterPath, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool crashOwnedByThisThread() { return gOwner.load() == gettid(); }

int crashLockWaiters() { return gWaiters.load(); }

long runCrashReport(ExceptionPointers* pointers, const char16_t* reason, bool fromSignal) {
  const pid_t self = gettid();
  // Without a block there is nothing to report, and the crash lock is left
  // alone: once taken it is never given back, so threads that found no block
  // must not wait there for one another.
  unsigned char* block = processState().block.load();
  if (!block && gOwner.load() != self) return 0;
  pid_t owner = 0;
  if (!gOwner.compare_exchange_strong(owner, self)) {
    if (owner == self) {
      if (gStage.load() == kSilenced) return 0;
      // The crash path (or the custom filter) crashed outside a recoverable step.
      showCrashMessage();
      endProcess();
    }
    // Another thread is handling a crash: wait for the end of the process,
    // unless the custom filter has let that crash continue.
    gWaiters.fetch_add(1);
    const timespec pause{0, 20 * 1000 * 1000};
    while (gStage.load() != kSilenced) nanosleep(&pause, nullptr);
    gWaiters.fetch_sub(1);
    return 0;
  }

  gStage.store(kFiltering);
  if (CustomFilter filter = processState().customFilter.load(); filter && filter(pointers) != 0) {
    gStage.store(kSilenced);
    return -1;
  }
  gStage.store(kReporting);

  fillBlock(block, pointers, reason, fromSignal);
  if (void (*hook)() = pfPreBugReport) runRecoverable([hook] { hook(); });

  const int eventFd = eventfd(0, 0);  // inherited by the reporter
  const int processFd = openOwnProcessDescriptor();
  const bool haveReporter = copyReporterPath();

  LaunchResult launch{false, false};
  if (eventFd >= 0 && processFd >= 0 && haveReporter) {
    if (freezeExtraMemoryList()) {
      runRecoverable([] { addMonitorStacksWhileCrashing(); });
      if (!(getU32(block, kReportFlags) & kFlagNoModuleCheck)) checkLoadedModules();
    }
    const unsigned char* ext = processState().extBlock.load();
    if (formatReporterCommandLine(gCommandLine, sizeof gCommandLine, eventFd, processFd, addressOf(block),
                                  static_cast<uint32_t>(getpid()), addressOf(ext))) {
      launch = launchReporterAndWait(gReporterPath, gCommandLine, eventFd);
    }
  }
  if (eventFd >= 0) close(eventFd);
  if (processFd >= 0) close(processFd);
  if (void (*hook)() = pfPostBugReport) runRecoverable([hook] { hook(); });

  if (!launch.tookOver) showCrashMessage();
  endProcess();
}

}  // namespace HnBugReport::detail
