#include "tools/pepper_host/testing/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "support/UniqueFd.h"

namespace pepper_host {
namespace {

bool writeAll(int fd, const std::string& bytes, std::string& problem) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = std::strerror(errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Closes `fd`, whose last writes may only fail here (a network file system).
bool closeChecked(support::UniqueFd& fd, std::string& problem) {
  if (::close(fd.release()) == 0) return true;
  problem = std::strerror(errno);
  return false;
}

bool writeInPlace(const std::string& path, int flags, const std::string& bytes, std::string& problem) {
  support::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags));
  if (!fd) {
    problem = std::strerror(errno);
    return false;
  }
  return writeAll(fd.get(), bytes, problem) && closeChecked(fd, problem);
}

}  // namespace

bool replaceFileContent(const std::string& path, const std::string& bytes, std::string& problem) {
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return writeInPlace(path, 0, bytes, problem);
  std::string target = path;
  if (exists) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;
  }
  // A name of its own per write: two hosts may write beside each other.
  static std::atomic<unsigned> serial{0};
  std::string temporary;
  support::UniqueFd fd;
  for (int attempt = 0; !fd; ++attempt) {
    temporary = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    // 0666 as any new file gets, less the umask.
    fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    // A folder that takes no new file may still let its file be rewritten.
    if (!fd && exists && (errno == EACCES || errno == EPERM)) return writeInPlace(target, O_TRUNC, bytes, problem);
    if (!fd && (errno != EEXIST || attempt == 100)) {
      problem = std::strerror(errno);
      return false;
    }
  }
  bool written = true;
  if (exists && ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
    problem = std::strerror(errno);
    written = false;
  }
  written = written && writeAll(fd.get(), bytes, problem) && closeChecked(fd, problem);
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
    problem = std::strerror(errno);
    written = false;
  }
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace pepper_host
