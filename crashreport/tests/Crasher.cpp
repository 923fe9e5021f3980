// A host that installs the crash reporter and then crashes in the way its
// first argument names. Started by the crash tests; what it prints on
// standard output (one "key=value" per line) tells the test what to expect.
//
//   crashreport_crasher MODE [--older] [--older-folder=DIR] [--reporter=PATH]
//                            [--uin=N] [--flags=N] [--ext=TEXT] [--display=TEXT]
//                            [--monitor] [--extra] [--patch] [--processlog]
//
// The crash triggers are kept out of the sanitizers' instrumentation: the
// faults they cause are the point.
#include "crashreport/CrashPath.h"
#include "crashreport/HnBugReport.h"

#include "base/cmdline/CommandLine.h"
#include "base/processlog/UinHandler.h"
#include "support/TextConv.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

int* volatile gNull = nullptr;
volatile bool gStop = false;
uint32_t gUin = 0;
std::atomic<bool> gSecondGo{false};

#define NO_SANITIZE __attribute__((noinline, no_sanitize("address", "undefined")))

NO_SANITIZE void dereferenceNull() { *gNull = 1; }

NO_SANITIZE int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (gStop) return 0;
  return recurse(depth + 1) + frame[0];
}

__attribute__((noinline)) int patchTarget(int x) {
  int acc = x;
  for (int i = 0; i < 8; ++i) acc = acc * 7 + i;
  return acc;
}

// Changes two bytes of this program's code in memory, as a hooking library
// would; the crash path's module check should name exactly them.
void patchOwnCode();

void say(const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
}

void sleepMs(int ms) {
  const timespec t{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

// What a host's pre-report hook does: re-validate and put its user number in.
void storeUinHook() { HnBugReport::SetBugReportUin(gUin, 0); }

void crashingHook() {
  storeUinHook();
  dereferenceNull();
}

// Lets a second thread crash while this one is being reported, and waits
// until that thread is stuck at the crash lock.
void secondCrashHook() {
  storeUinHook();
  gSecondGo = true;
  while (HnBugReport::detail::crashLockWaiters() == 0) sleepMs(5);
}

int filterThatHandles(HnBugReport::ExceptionPointers*) { return 1; }

void install(const base::CommandLine& cmd) {
  char exe[4096] = {};
  [[maybe_unused]] const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::u16string exePath = support::utf8ToUtf16(exe);
  const auto noCallback = reinterpret_cast<HnBugReport::DumpCallback>(static_cast<uintptr_t>(-1));
  if (cmd.HasSwitch("older")) {
    const std::u16string folder = support::utf8ToUtf16(cmd.GetSwitchValue("older-folder"));
    HnBugReport::InitBugReportEx(u"VantelPlayer", u"Player", exePath.c_str(), folder.c_str(), u"fifth", 61, 7, 8,
                                 1, 1, 2052, 0, noCallback, 0);
  } else {
    HnBugReport::InitBugReportEx(u"VantelFiles", u"Viewer", exePath.c_str(), u"fourth", 3, 4, 5, 1, 1, 2052, 0,
                                 noCallback, 0);
  }
  if (cmd.HasSwitch("reporter")) {
    const std::u16string path = support::utf8ToUtf16(cmd.GetSwitchValue("reporter"));
    say("reporterSet=" + std::to_string(HnBugReport::SetBugReportPath(path.c_str())));
  }
  if (cmd.HasSwitch("flags")) {
    HnBugReport::SetBugReportFlag(static_cast<uint32_t>(std::stoul(cmd.GetSwitchValue("flags"))));
  }
  if (cmd.HasSwitch("uin")) gUin = static_cast<uint32_t>(std::stoul(cmd.GetSwitchValue("uin")));
  HnBugReport::pfPreBugReport = storeUinHook;
  if (cmd.HasSwitch("processlog")) {
    // As the player host does: the id arrives through "setUin", and the
    // process log's hook puts it into the report.
    setUinHandler(gUin);
    HnBugReport::pfPreBugReport = preBugReportHook;
  }
  if (cmd.HasSwitch("ext")) {
    const std::u16string text = support::utf8ToUtf16(cmd.GetSwitchValue("ext"));
    HnBugReport::SetExtInfo(11, 22, text.c_str());
  }
  if (cmd.HasSwitch("display")) HnBugReport::SetExtDisplayText(cmd.GetSwitchValue("display").c_str());
  if (cmd.HasSwitch("extra")) {
    static char extra[100] = "extra memory";
    HnBugReport::AddExtraMem(extra, sizeof extra);
    char buf[64];
    snprintf(buf, sizeof buf, "extraRange=%p:%zu", static_cast<void*>(extra), sizeof extra);
    say(buf);
  }
  if (cmd.HasSwitch("patch")) patchOwnCode();
  if (cmd.HasSwitch("monitor")) {
    static int watched = 0;
    HnBugReport::AddReleaseMonitorPoint(&watched);
    HnBugReport::RecordCallStackIfNeed(&watched);
    HnBugReport::RecordCallStackIfNeed(&watched);
    char buf[64];
    snprintf(buf, sizeof buf, "monitored=%p", static_cast<void*>(&watched));
    say(buf);
  }
}

void patchOwnCode() {
  auto* code = reinterpret_cast<unsigned char*>(&patchTarget);
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  auto* start = reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(code) & ~(page - 1));
  const size_t span = static_cast<size_t>(code + 8 - start);
  if (mprotect(start, span, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) return;
  code[2] = static_cast<unsigned char>(~code[2]);
  code[3] = static_cast<unsigned char>(~code[3]);
  mprotect(start, span, PROT_READ | PROT_EXEC);
  char buf[64];
  snprintf(buf, sizeof buf, "patched=%p:2", static_cast<void*>(code + 2));
  say(buf);
}

}  // namespace

int main(int argc, char** argv) {
  const base::CommandLine cmd(argc, argv);
  if (cmd.GetArgs().empty()) {
    fprintf(stderr, "usage: %s MODE [options]\n", argv[0]);
    return 2;
  }
  const std::string mode = cmd.GetArgs()[0];
  install(cmd);
  say("pid=" + std::to_string(getpid()));
  say("tid=" + std::to_string(gettid()));

  if (mode == "null") {
    dereferenceNull();
  } else if (mode == "overflow") {
    // A bounded main-thread stack, whatever limit the test runner has.
    rlimit limit{8 * 1024 * 1024, 8 * 1024 * 1024};
    setrlimit(RLIMIT_STACK, &limit);
    recurse(0);
  } else if (mode == "report") {
    HnBugReport::DoBugReport(nullptr, u"\u62a5\u544a: requested by the host");
  } else if (mode == "abort") {
    abort();
  } else if (mode == "self") {
    HnBugReport::RaiseSelfFatalException(static_cast<HnBugReport::SelfException>(0xE0000001u));
  } else if (mode == "thread-null" || mode == "thread-overflow") {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    static bool overflow = mode == "thread-overflow";
    pthread_create(
        &thread, &attr,
        [](void*) -> void* {
          say("crashTid=" + std::to_string(gettid()));
          // A thread gets its own alternate stack by validating.
          HnBugReport::ValidateBugReport();
          if (overflow) recurse(0);
          dereferenceNull();
          return nullptr;
        },
        nullptr);
    pthread_join(thread, nullptr);
  } else if (mode == "second-crash") {
    std::thread second([] {
      while (!gSecondGo) sleepMs(1);
      say("secondTid=" + std::to_string(gettid()));
      dereferenceNull();
    });
    HnBugReport::pfPreBugReport = secondCrashHook;
    dereferenceNull();
    second.join();
  } else if (mode == "hook-crash") {
    HnBugReport::pfPreBugReport = crashingHook;
    dereferenceNull();
  } else if (mode == "filter-continue") {
    HnBugReport::SetCustomFiltFunc(filterThatHandles);
    HnBugReport::RaiseSelfFatalException(static_cast<HnBugReport::SelfException>(0xE0000002u));
    say("continued=1");
    dereferenceNull();  // not reported: the filter silenced the reporter
  } else if (mode == "uninit") {
    HnBugReport::UninitBugReport();
    say("uninitialised=1");
    dereferenceNull();
  }
  say("survived=1");
  return 0;
}
