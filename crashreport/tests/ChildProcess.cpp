/*
 * Starts a program as a child process, captures what it prints and how it ends, and turns text
 * output and log files into values a test can compare. runChild prepares the environment, spawns
 * the child with its output on two pipes, drains both to end of file and only then collects the
 * wait status. ChildResult decodes that status and text; readRecords separately parses a log of
 * begin/end blocks from disk.
 */
#include "crashreport/tests/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace crashtest {
namespace {

std::string nameOf(const std::string& assignment) { return assignment.substr(0, assignment.find('=')); }

std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<std::string> overrides = extra;
#if defined(VANTEL_SANITIZE)
  // The crashing children handle their own crash signals, on their own
  // alternate stacks; the sanitizer's other options stay as they are.
  std::string asan = "ASAN_OPTIONS=";
  if (const char* current = std::getenv("ASAN_OPTIONS"); current && *current) asan += std::string(current) + ":";
  asan += "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:use_sigaltstack=0";
  overrides.push_back(asan);
#endif
  for (const auto& o : overrides) {
    const std::string name = nameOf(o);
    // Dropping earlier entries of the same name leaves one per overridden variable, so if extra
    // holds A=1 and then A=2, the child gets only A=2.
    std::erase_if(env, [&](const std::string& e) { return nameOf(e) == name; });
    env.push_back(o);
  }
  return env;
}

}  // namespace

// An exit status keeps only the low 8 bits, so a child that exits with 0x1234 matches code 0x34
// here.
bool ChildResult::exitedWith(int code) const { return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == code; }

bool ChildResult::killedBy(int signal) const { return WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == signal; }

std::map<std::string, std::string> ChildResult::outValues() const {
  std::map<std::string, std::string> values;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c"; a repeated key keeps its
    // last value.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::string ChildResult::describe() const {
  std::ostringstream s;
  if (WIFEXITED(waitStatus)) s << "exit " << WEXITSTATUS(waitStatus);
  else if (WIFSIGNALED(waitStatus)) s << "signal " << WTERMSIG(waitStatus);
  s << "\n--- stdout\n" << out << "--- stderr\n" << err;
  return s.str();
}

ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec keeps the original pipe descriptors out of the started program; the copies dup2
  // makes on stdout and stderr stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

  std::vector<std::string> argvStore{program};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into argvStore, which must not change or go away before posix_spawn
  // returns.
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = childEnvironment(env);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or the reads below would never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    throw std::runtime_error("cannot start " + program + ": " + strerror(rc));
  }

  ChildResult result;
  // Both pipes are watched together, since a child blocked on a full stderr pipe would never
  // finish its stdout.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  // Ends when every holder of the write ends has closed them, including any process that inherited
  // them from the child.
  while (open > 0) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll ignores a negative descriptor, so the finished pipe keeps its slot and sinks still
        // matches by index.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  while (waitpid(pid, &result.waitStatus, 0) < 0 && errno == EINTR) {
  }
  return result;
}

std::string ReporterRecord::get(const std::string& key) const {
  // A missing key and a key with an empty value both give an empty string.
  const auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

std::vector<std::string> ReporterRecord::all(const std::string& key) const {
  std::vector<std::string> out;
  const auto range = values.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}

std::vector<ReporterRecord> readRecords(const std::string& logFile) {
  std::vector<ReporterRecord> records;
  std::ifstream in(logFile);
  std::string line;
  // Points at the newest record only between "begin" and "end"; each "begin" sets it again because
  // growing the vector may move the records.
  ReporterRecord* current = nullptr;
  while (std::getline(in, line)) {
    if (line == "begin") {
      records.emplace_back();
      current = &records.back();
    } else if (line == "end") {
      current = nullptr;
    } else if (current) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) current->values.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
  }
  return records;
}

TempDir::TempDir() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/vantel-crash-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string binDir() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return dir ? dir : ".";
}

void copyExecutable(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_all);
}

}  // namespace crashtest
