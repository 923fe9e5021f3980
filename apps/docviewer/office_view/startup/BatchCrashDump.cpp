// The batch-mode crash dump. Batch runs have no reporter program: a crash
// writes what is known at the fault into <program folder>/VantelPagrin.exe
// <pid>-core.dmp and the process ends by the signal. No dump is written
// while a debugger (a tracer) is attached: the debugger sees the fault.
//
// The file, all numbers little-endian:
//   8 bytes  "VPDUMP1\0"
//   u32      signal number
//   u32      signal code
//   u64      fault address
//   u32      process id
//   u32      thread id
//   u32      register count n
//   n x u64  the general registers at the fault (the signal context's order)
// Written with async-signal-safe calls only.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "apps/docviewer/office_view/startup/OfficeViewMain.h"
#include "platform/process/Executable.h"

namespace docviewer {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t kAltStackSize = 64 * 1024;
char dumpPath[4096];

bool tracerAttached() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* field = std::strstr(text, "TracerPid:");
  if (field == nullptr) return false;
  field += std::strlen("TracerPid:");
  while (*field == ' ' || *field == '\t') ++field;
  return *field != '0';
}

void writeAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

void writeDump(int signal, siginfo_t* info, void* context) {
  const int fd = ::open(dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  writeAll(fd, "VPDUMP1", 8);
  const uint32_t head[2] = {static_cast<uint32_t>(signal), static_cast<uint32_t>(info ? info->si_code : 0)};
  writeAll(fd, head, sizeof head);
  const uint64_t address = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  writeAll(fd, &address, sizeof address);
  const uint32_t ids[2] = {static_cast<uint32_t>(::getpid()), static_cast<uint32_t>(::syscall(SYS_gettid))};
  writeAll(fd, ids, sizeof ids);
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  const uint32_t count = uc ? static_cast<uint32_t>(NGREG) : 0;
  writeAll(fd, &count, sizeof count);
  if (uc) {
    for (int r = 0; r < NGREG; ++r) {
      const uint64_t value = static_cast<uint64_t>(uc->uc_mcontext.gregs[r]);
      writeAll(fd, &value, sizeof value);
    }
  }
#else
  (void)context;
  const uint32_t count = 0;
  writeAll(fd, &count, sizeof count);
#endif
  ::close(fd);
}

void onCrash(int signal, siginfo_t* info, void* context) {
  if (!tracerAttached()) writeDump(signal, info, context);
  // End by the signal itself, as an unhandled fault would.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

// The current folder when the program's own path cannot be read.
std::string programFolder() {
  std::string folder = platform::process::executableFolder();
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace

void InstallBatchDumpWriter() {
  const std::string path = programFolder() + "/VantelPagrin.exe" + std::to_string(::getpid()) + "-core.dmp";
  if (path.size() >= sizeof dumpPath) return;
  std::memcpy(dumpPath, path.c_str(), path.size() + 1);
  static char altStack[kAltStackSize];
  stack_t stack{};
  stack.ss_sp = altStack;
  stack.ss_size = sizeof altStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = &onCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kCrashSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace docviewer
