#include "platform/process/ProcessTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state != 'Z' && state != 'X' && state != 'x';
}

}  // namespace platform::process
