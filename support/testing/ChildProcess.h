// An interactive child process: its standard input and output on pipes, read
// line by line, every wait with a guard time against a hang. Waits block on
// the pipe or on the child's process descriptor (Linux 5.3 and later), never
// in a sleep.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vantel::testing {

class ChildProcess {
 public:
  // Starts argv[0] with the given arguments (a bare name is looked up on
  // PATH). Its stderr is appended to `stderrPath` when given, else it is
  // inherited. Throws std::runtime_error when it cannot be started.
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& stderrPath = "");
  // Kills the child unless it was seen to end.
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Throws std::runtime_error when the child no longer reads its input.
  void write(const std::string& text);
  void closeStdin();

  // Next line of output (without the newline), or nullopt at end of output or
  // when none came within the guard time.
  std::optional<std::string> readLine(int guardMs = 30000);

  // Reads lines until one starts with `prefix`; returns it (nullopt at end of
  // output or after the guard time).
  std::optional<std::string> waitForLine(const std::string& prefix, int guardMs = 30000);

  // Every line read so far.
  const std::string& output() const { return all_; }

  // Waits for the exit; the wait status, or nullopt when it did not end in time.
  // Returns as soon as the child ends.
  std::optional<int> wait(int guardMs = 30000);

  static long long nowMs();

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;  // readable once the child has ended
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
  std::string all_;
  bool eof_ = false;
  std::optional<int> status_;
};

}  // namespace vantel::testing
