/*
 * Starts a program with pipes as its standard input and output and talks to it in text lines. The
 * constructor sets up the pipes, the child and its process descriptor, and undoes what it has done
 * before it throws. Output collects in buffer_, from which readLine() cuts lines that it also adds
 * to all_. Timed waits turn their guard into a deadline on the monotonic clock, so retries don't
 * extend it. wait() keeps the result in status_, which tells the destructor that there is nothing
 * left to kill or reap.
 */
#include "support/testing/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vantel::testing {
namespace {

// Writes with SIGPIPE held back on this thread: a child that has gone away
// makes write() fail with EPIPE, which we report, instead of ending the
// whole test program. A SIGPIPE that was pending before is left alone.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeOnly, previous, pending;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  // Blocked before the pending set is read, so that a SIGPIPE raised by the write stays pending
  // instead of being delivered.
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int savedErrno = errno;
  if (n < 0 && savedErrno == EPIPE && !wasPending) {
    // A zero timeout takes the SIGPIPE this write raised without waiting; left pending, it would
    // be delivered once the old mask is back.
    const timespec now{};
    while (sigtimedwait(&pipeOnly, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = savedErrno;
  return n;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& stderrPath) {
  if (argv.empty()) throw std::runtime_error("nothing to start");
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  if (!stderrPath.empty())
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<std::string> argStore = argv;
  std::vector<char*> args;
  // The pointers lead into argStore, so it must stay unchanged until posix_spawnp has returned.
  for (std::string& a : argStore) args.push_back(a.data());
  args.push_back(nullptr);
  const int rc = ::posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  // Our copies of the child's ends are closed by now: holding out[1] open would keep stdout_ from
  // ever reporting the end of output.
  stdin_ = in[1];
  stdout_ = out[0];
  // posix_spawnp returns its error number, so the message is built from rc and not from errno.
  if (rc != 0) {
    pid_ = -1;
    closeStdin();
    ::close(stdout_);
    stdout_ = -1;
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  // Debian 12's C library declares pidfd_open without C linkage for C++;
  // the kernel's call is the same. The descriptor is close-on-exec, so no
  // later child inherits it.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  // No destructor runs for a constructor that throws, so the running child is killed and reaped
  // here. errno is saved first, as the calls that follow may change it.
  if (pidfd_ < 0) {
    const int error = errno;
    closeStdin();
    ::close(stdout_);
    stdout_ = -1;
    ::kill(pid_, SIGKILL);
    int st;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    throw std::runtime_error("cannot watch " + argv[0] + ": pidfd_open: " + std::strerror(error));
  }
}

ChildProcess::~ChildProcess() {
  closeStdin();
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  if (stdout_ >= 0) ::close(stdout_);
  if (pidfd_ >= 0) ::close(pidfd_);
}

void ChildProcess::write(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = stdin_ < 0 ? -1 : writeWithoutSigpipe(stdin_, text.data() + done, text.size() - done);
    if (n <= 0) throw std::runtime_error("child's stdin is closed");
    done += static_cast<size_t>(n);
  }
}

void ChildProcess::closeStdin() {
  if (stdin_ >= 0) ::close(stdin_);
  stdin_ = -1;
}

std::optional<std::string> ChildProcess::readLine(int guardMs) {
  const long long deadline = nowMs() + guardMs;
  for (;;) {
    // Buffered lines go out before the end or the deadline is looked at: one read of "a\nb\n"
    // serves two calls. Text after the last newline stays in buffer_.
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      all_ += line + "\n";
      return line;
    }
    if (eof_) return std::nullopt;
    const long long left = deadline - nowMs();
    if (left <= 0) return std::nullopt;
    pollfd p{stdout_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char buf[65536];
    const ssize_t n = ::read(stdout_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) eof_ = true;
    else buffer_.append(buf, static_cast<size_t>(n));
  }
}

std::optional<std::string> ChildProcess::waitForLine(const std::string& prefix, int guardMs) {
  const long long deadline = nowMs() + guardMs;
  for (;;) {
    // Skipped lines use up the same guard: with 12000 of 30000 ms gone, the next readLine() gets
    // 18000.
    const long long left = deadline - nowMs();
    if (left <= 0) return std::nullopt;
    auto line = readLine(static_cast<int>(left));
    if (!line) return std::nullopt;
    if (line->rfind(prefix, 0) == 0) return line;
  }
}

std::optional<int> ChildProcess::wait(int guardMs) {
  if (status_) return status_;
  const long long deadline = nowMs() + guardMs;
  for (;;) {
    int st = 0;
    // Gives 0 while the child still runs; the poll below then sleeps until pidfd_ turns readable,
    // and the next turn collects the status.
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = st;
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;  // not our child to wait for
    const long long left = deadline - nowMs();
    if (left <= 0) return std::nullopt;
    pollfd p{pidfd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return std::nullopt;
  }
}

long long ChildProcess::nowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace vantel::testing
