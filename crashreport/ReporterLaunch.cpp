#include "crashreport/ReporterLaunch.h"

#include "crashreport/FixedText.h"

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace HnBugReport::detail {
namespace {

constexpr size_t kMaxArguments = 8;

// The child runs on a stack of its own until execve: the crashed thread is
// on its alternate signal stack, which a plain vfork child would share (and
// which the address sanitizer's vfork support cannot tell from the thread's
// real stack).
alignas(16) unsigned char gChildStack[32 * 1024];

struct ChildArgs {
  const char* path;
  char* const* argv;
};

// Runs in the child, in the parent's memory: only system calls. The reporter
// starts with default signal handling and nothing blocked, whatever the
// crashed thread had.
__attribute__((noinline, no_sanitize("address", "undefined"))) int execInChild(void* data) {
  const auto* args = static_cast<const ChildArgs*>(data);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigaction(sig, &dfl, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(args->path, args->argv, environ);
  _exit(127);
}

bool childEnded(pid_t child) {
  int status = 0;
  const pid_t r = waitpid(child, &status, WNOHANG);
  // ECHILD: the host reaps children itself (SIGCHLD ignored); it is gone.
  return r == child || (r < 0 && errno == ECHILD);
}

}  // namespace

bool formatReporterCommandLine(char* out, size_t capacity, int eventFd, int processFd, uint64_t blockAddress,
                               uint32_t processId, uint64_t extAddress) {
  FixedText text(out, capacity);
  text.add("bugreport /buginfo:")
      .addHex(static_cast<uint32_t>(eventFd), 8)
      .addChar(':')
      .addHex(static_cast<uint32_t>(processFd), 8)
      .addChar(':')
      .addHex(blockAddress, 16)
      .addChar(':')
      .addDecimal(processId)
      .add(" /extinfo:")
      .addHex(extAddress, 16);
  return !text.truncated();
}

LaunchResult launchReporterAndWait(const char* path, char* commandLine, int eventFd) {
  char* argv[kMaxArguments + 1] = {};
  size_t argc = 0;
  for (char* p = commandLine; *p && argc < kMaxArguments;) {
    argv[argc++] = p;
    while (*p && *p != ' ') ++p;
    while (*p == ' ') *p++ = '\0';
  }

  // vfork semantics (shared memory, this thread waits until the execve),
  // with the child on its own stack.
  ChildArgs args{path, argv};
  const pid_t child = clone(execInChild, gChildStack + sizeof gChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &args);
  if (child < 0) return {false, false};

  // Let the reporter read this process even where only ancestors may
  // (Yama); without Yama this fails harmlessly.
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);

  const int childFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  bool tookOver = false;
  for (;;) {
    pollfd fds[2] = {{eventFd, POLLIN, 0}, {childFd, POLLIN, 0}};
    // Without a pidfd (old kernels) the child is polled for every 100 ms.
    const int ready = poll(fds, childFd >= 0 ? 2 : 1, childFd >= 0 ? -1 : 100);
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      tookOver = true;
      break;
    }
    if (childFd >= 0 ? (fds[1].revents != 0) : childEnded(child)) {
      // It may have signalled just before it ended.
      pollfd last{eventFd, POLLIN, 0};
      tookOver = poll(&last, 1, 0) == 1 && (last.revents & POLLIN);
      break;
    }
  }
  if (childFd >= 0) close(childFd);
  if (!tookOver) childEnded(child);  // reap it when it is done
  return {true, tookOver};
}

}  // namespace HnBugReport::detail
