// Test helper: a child process with its standard input and output on pipes,
// read line by line with a guard time-out against hangs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace platform::testing {

class ChildProcess {
 public:
  // Starts argv[0] (a path) with the given arguments. stderr goes to `stderrPath`
  // when given, else it is inherited.
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& stderrPath = "") {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (!stderrPath.empty())
      posix_spawn_file_actions_addopen(&fa, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = ::posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (rc != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + argv[0]);
    }
  }

  ~ChildProcess() {
    closeStdin();
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int st;
      ::waitpid(pid_, &st, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  void write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(stdin_, text.data() + done, text.size() - done);
      if (n <= 0) throw std::runtime_error("child's stdin is closed");
      done += static_cast<size_t>(n);
    }
  }

  void closeStdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // Next line of output (without the newline), or nullopt at end of output or
  // when none came within the guard time.
  std::optional<std::string> readLine(int guardMs = 30000) {
    const long long deadline = nowMs() + guardMs;
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        all_ += line + "\n";
        return line;
      }
      if (eof_) return std::nullopt;
      long long left = deadline - nowMs();
      if (left <= 0) return std::nullopt;
      pollfd p{stdout_, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return std::nullopt;
      char buf[65536];
      ssize_t n = ::read(stdout_, buf, sizeof buf);
      if (n <= 0) eof_ = true;
      else buffer_.append(buf, static_cast<size_t>(n));
    }
  }

  // Reads lines until one starts with `prefix`; returns it (nullopt on EOF/guard).
  std::optional<std::string> waitForLine(const std::string& prefix, int guardMs = 30000) {
    const long long deadline = nowMs() + guardMs;
    for (;;) {
      long long left = deadline - nowMs();
      if (left <= 0) return std::nullopt;
      auto line = readLine(static_cast<int>(left));
      if (!line) return std::nullopt;
      if (line->rfind(prefix, 0) == 0) return line;
    }
  }

  // Every line read so far.
  const std::string& output() const { return all_; }

  // Waits for the exit; the wait status, or nullopt when it did not end in time.
  std::optional<int> wait(int guardMs = 30000) {
    if (status_) return status_;
    const long long deadline = nowMs() + guardMs;
    for (;;) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = st;
        return status_;
      }
      if (nowMs() >= deadline) return std::nullopt;
      ::usleep(5000);
    }
  }

  static long long nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
  std::string all_;
  bool eof_ = false;
  std::optional<int> status_;
};

}  // namespace platform::testing
