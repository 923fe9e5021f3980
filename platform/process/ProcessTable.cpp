/*
 * Answers from /proc whether a process still runs and how many processes run a program of a given
 * name. The count walks the numeric entries of /proc, compares each one's program name and then
 * applies the same liveness test as a single query. Nothing is cached or locked, so a result
 * describes the moment of reading, and a process that vanishes midway is simply not counted.
 */
#include "platform/process/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>

#include "support/UniqueFd.h"

namespace platform::process {

bool isProcessAlive(int64_t pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  // "pid (comm) S ...": the name may hold blanks and parentheses, so the state
  // is the first letter after the last ')'.
  char buffer[512];
  ssize_t n;
  do {
    n = ::read(fd.get(), buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  const std::string stat(buffer, static_cast<size_t>(n));
  const size_t close = stat.rfind(')');
  // The state stands two characters after the parenthesis: in "42 (a) b) S 1" the last ')' is
  // followed by a blank and then 'S'.
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state != 'Z' && state != 'X' && state != 'x';
}

namespace {

std::string lastPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program's file name of process `pid`; empty when it cannot be told.
std::string programNameOf(const std::string& pid) {
  char target[4096];
  const std::string exe = "/proc/" + pid + "/exe";
  const ssize_t n = ::readlink(exe.c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string path(target, static_cast<size_t>(n));
    static const std::string kDeleted = " (deleted)";
    // Linux adds this suffix to the link's target once the program's file is unlinked, as when an
    // update replaces it; "/opt/app (deleted)" still counts as "app".
    if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
      path.resize(path.size() - kDeleted.size());
    return lastPart(path);
  }
  const std::string cmdline = "/proc/" + pid + "/cmdline";
  support::UniqueFd fd(::open(cmdline.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::string();
  char buffer[4096];
  ssize_t got;
  do {
    got = ::read(fd.get(), buffer, sizeof buffer - 1);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return std::string();
  // Arguments in cmdline are separated by NULs, so the conversion to a string stops after the
  // first. The added NUL, for which the read left a byte, covers a first argument longer than the
  // buffer.
  buffer[got] = '\0';
  return lastPart(buffer);
}

}  // namespace

int countProcessesByName(std::string_view exeName) {
  if (exeName.empty()) return 0;
  std::string program(exeName);
  static constexpr std::string_view kExe = ".exe";
  // The strict comparison leaves a bare ".exe" whole, so the name looked for is never empty and
  // cannot match the empty name of an unreadable process.
  if (program.size() > kExe.size() && program.compare(program.size() - kExe.size(), kExe.size(), kExe) == 0)
    program.resize(program.size() - kExe.size());
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return 0;
  int count = 0;
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string pid = entry->d_name;
    // Process folders have purely numeric names; this skips entries such as "self" and keeps stoll
    // from throwing on them.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (programNameOf(pid) == program && isProcessAlive(std::stoll(pid))) ++count;
  }
  return count;
}

}  // namespace platform::process
