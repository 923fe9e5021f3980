/*
 * Runs a script in a child interpreter and collects its exit status and both outputs. The input
 * goes into a memory file first; the child then starts on that file and two pipes, the pipes are
 * read to their ends, and only then is the child reaped. The call blocks until that is done.
 */
#include "addons/scene/testing/PythonReference.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace tarvo::engine::testing {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

// The input as a file read from its start, so the child can never stall on a
// pipe we have not fed yet.
int inputFile(const std::string& input) {
  const int fd = ::memfd_create("python-input", MFD_CLOEXEC);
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
  // The child's descriptor shares this offset, so without the rewind it would start at the end and
  // read nothing.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads both outputs to their ends, so neither pipe fills while we wait.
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
      // A closed stream has descriptor -1, which poll ignores. POLLHUP counts too, since a pipe
      // closed without data may report only that, and the read must still see its end.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

PythonResult runPython(const std::string& script, const std::string& input) {
  PythonResult result;
  const int in = inputFile(input);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (in < 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    result.error = std::string("cannot start python: ") + std::strerror(errno);
    for (int fd : {in, out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The dup2 copies lose the close-on-exec flag, so the child keeps just these three of the
  // descriptors opened here.
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::string program = kPython, flag = "-c", code = script;
  std::vector<char*> argv = {program.data(), flag.data(), code.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns its error number, so the message below uses rc, not errno.
  const int rc = ::posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must go before drain, or the pipes would never reach their end.
  for (int fd : {in, out[1], err[1]}) ::close(fd);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    result.error = std::string("cannot start python: ") + std::strerror(rc);
    return result;
  }
  // Standard error is kept on success too, so a non-empty error alone doesn't mean failure.
  drain(out[0], err[0], result.out, result.error);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace tarvo::engine::testing
