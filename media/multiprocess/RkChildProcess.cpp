#include "media/multiprocess/RkChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

// The file actions and attributes of one spawn, freed on every path.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

RkSpawnedChild SpawnChild(const std::vector<std::string>& argv) {
  RkSpawnedChild child;
  if (argv.empty() || argv[0].empty()) {
    child.error = ENOENT;
    return child;
  }
  // Both ends close on exec; the child's copy of the write end is the dup2
  // onto its standard error, which loses that flag.
  int ends[2];
  support::UniqueFd writeEnd;
  if (::pipe2(ends, O_CLOEXEC) == 0) {
    child.errorOut.reset(ends[0]);
    writeEnd.reset(ends[1]);
  } else {
    child.pipeError = errno;
  }
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (writeEnd) posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, argv[0].c_str(), actions.get(), nullptr, args.data(), environ);
  if (result != 0) {
    child.error = result;
    child.errorOut.reset();
    return child;
  }
  child.pid = pid;
  return child;  // this side's write end closes here, so the reader sees the child's end
}

std::string ReadChildErrorText(int fd) {
  std::string text;
  if (fd < 0) return text;
  char buffer[16384];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > 2 * kRkChildErrorTextMax) text.erase(0, text.size() - kRkChildErrorTextMax);
  }
  if (text.size() > kRkChildErrorTextMax) text.erase(0, text.size() - kRkChildErrorTextMax);
  return text;
}

int WaitForChildExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
