#include "platform/process/DetachedProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/UniqueFd.h"

extern char** environ;

namespace platform::process {
namespace {

// What the two forked processes report to the caller on the status pipe: a
// tag byte and a 32-bit value, written in one call (below PIPE_BUF, so never
// interleaved). The pipe closes on exec, so end-of-file without an error
// record means the program runs.
enum : char { kStartedPid = 'P', kStartError = 'E' };

void report(int fd, char tag, int32_t value) {
  char record[1 + sizeof value];
  record[0] = tag;
  std::memcpy(record + 1, &value, sizeof value);
  ssize_t n;
  do {
    n = ::write(fd, record, sizeof record);
  } while (n < 0 && errno == EINTR);
}

// Between fork and exec only async-signal-safe calls: the caller may have
// other threads, whose locks the forked copy would find held.
[[noreturn]] void execProgram(const char* path, char* const* argv, int statusFd) {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP and unused numbers
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int devNull = ::open("/dev/null", O_RDONLY);
  if (devNull >= 0 && devNull != STDIN_FILENO) {
    ::dup2(devNull, STDIN_FILENO);
    ::close(devNull);
  }
  // Whatever the caller left open without close-on-exec stays with it.
  ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
  ::execve(path, argv, environ);
  report(statusFd, kStartError, errno);
  ::_exit(127);
}

}  // namespace

StartResult startDetached(const std::string& program, const std::vector<std::string>& arguments) {
  StartResult result;
  if (program.find('/') == std::string::npos) {
    result.error = program.empty() ? ENOENT : EINVAL;
    return result;
  }
  // Everything the forked processes use is made before the fork.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  support::UniqueFd readEnd(ends[0]);
  support::UniqueFd writeEnd(ends[1]);

  // The middle process starts a session, forks the program and ends at once:
  // the program is then adopted by the system, and the caller reaps only the
  // middle process.
  const pid_t middle = ::fork();
  if (middle < 0) {
    result.error = errno;
    return result;
  }
  if (middle == 0) {
    ::setsid();
    const pid_t child = ::fork();
    if (child < 0) {
      report(writeEnd.get(), kStartError, errno);
      ::_exit(1);
    }
    if (child == 0) execProgram(argv[0], argv.data(), writeEnd.get());
    report(writeEnd.get(), kStartedPid, static_cast<int32_t>(child));
    ::_exit(0);
  }
  writeEnd.reset();
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }

  // Reads to end-of-file: the middle process has ended, so only the program
  // can still hold the pipe, until its exec closes it.
  char record[5];
  size_t have = 0;
  bool gotPid = false;
  for (;;) {
    const ssize_t n = ::read(readEnd.get(), record + have, sizeof record - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
    if (have < sizeof record) continue;
    int32_t value = 0;
    std::memcpy(&value, record + 1, sizeof value);
    if (record[0] == kStartedPid) {
      result.pid = value;
      gotPid = true;
    } else if (record[0] == kStartError) {
      result.error = value;
    }
    have = 0;
  }
  if (result.error == 0 && !gotPid) result.error = ECHILD;  // the middle process died unreported
  result.started = result.error == 0;
  if (!result.started) result.pid = -1;
  return result;
}

}  // namespace platform::process
