/*
 * Spawns a child with posix_spawnp, gives it an in-memory file as standard input, collects stdout
 * and stderr through two pipes until both reach end of file, and then reaps it with waitpid.
 * Failures up to the spawn come back with `started` false and the reason in `err`. The order
 * matters: the parent closes its own copies of the write ends before draining, because an open
 * copy would keep end of file from ever arriving, and it drains before waiting, because a child
 * blocked on a full pipe would not exit.
 */
#include "support/testing/RunProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

extern char** environ;

namespace vantel::testing {
namespace {

std::string nameOf(const std::string& assignment) { return assignment.substr(0, assignment.find('=')); }

std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& assignment : extra) {
    const std::string name = nameOf(assignment);
    // Erasing before appending leaves one entry per name, and the last assignment wins: with A=1
    // inherited and A=2, A=3 in `extra`, only A=3 remains.
    std::erase_if(env, [&](const std::string& e) { return nameOf(e) == name; });
    env.push_back(assignment);
  }
  return env;
}

// The result points into the strings themselves, so `strings` must outlive it and stay unmodified;
// the closing null marks the end of the list for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The input as a file the child reads from its start: no pipe to keep fed, so
// a child that never reads its input cannot stall us or hit us with SIGPIPE.
int inputFile(const std::string& input) {
  const int fd = ::memfd_create("stdin", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  // The writes left the offset at the end, and the child's duplicated descriptor shares that
  // offset, so without the rewind it would see end of file at once.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void closeAll(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

// Reads both pipes until the child has closed them, so that neither can fill
// up while we wait on the other.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up alone does not end a pipe, since unread data may remain; only a read that
      // returns 0 or fails for good does.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so -1 retires this pipe while the other is still being
        // read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
}

}  // namespace

std::string ProcessResult::describe() const {
  std::ostringstream s;
  if (!started) s << "not started";
  else if (signal != 0) s << "signal " << signal;
  else s << "exit " << status;
  s << "\n--- stdout\n" << out << "--- stderr\n" << err;
  return s.str();
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) {
    result.err = "nothing to run";
    return result;
  }
  const int in = inputFile(options.input);
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (in < 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    // The message is built before closeAll, whose close calls could overwrite errno.
    result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
    closeAll({in, outPipe[0], outPipe[1], errPipe[0], errPipe[1]});
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves the standard descriptors without close-on-exec, while the originals, opened with
  // it, disappear at exec.
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());

  std::vector<std::string> argStore = argv;
  std::vector<char*> args = pointers(argStore);
  std::vector<std::string> envStore = childEnvironment(options.env);
  std::vector<char*> envp = pointers(envStore);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  closeAll({in, outPipe[1], errPipe[1]});
  // posix_spawnp returns its error number instead of setting errno, hence strerror(rc) below.
  if (rc != 0) {
    closeAll({outPipe[0], errPipe[0]});
    result.err = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  result.started = true;
  drain(outPipe[0], errPipe[0], result.out, result.err);

  int wstatus = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(pid, &wstatus, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == pid && WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (waited == pid && WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
  }
  return result;
}

}  // namespace vantel::testing
