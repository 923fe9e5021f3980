/*
 * Writes a picture's bytes either straight into a device or pipe, or through a replacement that is
 * committed last.
 */
#include "tools/toolkit_demo/PictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/UniqueFd.h"
#include "ui/toolkit/package/ReplacementFile.h"

namespace toolkit_demo {

namespace {

bool writeAllBytes(int fd, const std::vector<unsigned char>& bytes, std::string& problem) {
  // A write may take fewer bytes than asked: if 4 of 10 go out, the next call offers 6 from offset
  // 4. Empty input succeeds without a write.
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero sets no errno, and retrying it could loop forever.
    if (n <= 0) {
      problem = n < 0 ? std::strerror(errno) : "nothing could be written";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool writePictureFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& problem) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    // Nothing to keep in a device or a pipe, and no file could stand in for it.
    const support::UniqueFd out(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!out) {
      problem = std::strerror(errno);
      return false;
    }
    return writeAllBytes(out.get(), bytes, problem);
  }
  zp::ReplacementFile replacement(path);
  // Short-circuiting keeps commit from running after a failed open or write.
  return replacement.open(problem) && writeAllBytes(replacement.fd(), bytes, problem) && replacement.commit(problem);
}

}  // namespace toolkit_demo
