#include "addons/docviewer/utils/FileUtils.h"

#include <sys/stat.h>

#include <cstring>

namespace pagrins {

bool IsDirectory(const std::string& path) {
  // A path cut by a NUL would name another file: refused.
  if (path.empty() || std::memchr(path.data(), 0, path.size())) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsureDirectory(const std::string& path) {
  if (IsDirectory(path)) return true;
  if (path.empty() || std::memchr(path.data(), 0, path.size())) return false;
  return ::mkdir(path.c_str(), 0777) == 0;
}

}  // namespace pagrins
