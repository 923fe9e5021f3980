#include "support/FileProblem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "support/UniqueFd.h"

namespace support {

std::string localFileProblem(const std::string& path) {
  if (path.find("://") != std::string::npos) return {};
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::strerror(errno);
  if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
  // Without a writer, a FIFO's open would wait for one for ever: explaining
  // an error must not hang, and a non-blocking open says as much as a
  // blocking one about whether the file can be read.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return std::strerror(errno);
  return {};
}

}  // namespace support
