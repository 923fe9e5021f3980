#include "addons/docviewer/utils/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

namespace pagrins {

namespace {

// A path cut by a NUL would name another file.
bool WholePath(const std::string& path) { return !path.empty() && !std::memchr(path.data(), 0, path.size()); }

}  // namespace

bool IsDirectory(const std::string& path) {
  if (!WholePath(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsureDirectory(const std::string& path) {
  if (IsDirectory(path)) return true;
  if (!WholePath(path)) return false;
  return ::mkdir(path.c_str(), 0777) == 0;
}

bool IsRegularFile(const std::string& path) {
  if (!WholePath(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

support::UniqueFd OpenRegularFile(const std::string& path) {
  if (!WholePath(path)) return support::UniqueFd();
  // Non-blocking, so that a FIFO without a writer opens at once and is then
  // refused by its type; a regular file reads the same either way.
  support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return support::UniqueFd();
  return fd;
}

}  // namespace pagrins
