#include "platform/imaging/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/UniqueFd.h"

namespace platform::imaging {

ImageFileError readImageFile(const std::string& path, std::vector<unsigned char>& bytes) {
  bytes.clear();
  // Non-blocking, so that opening a FIFO with no writer returns at once; the
  // type check below refuses it before any read.
  support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return ImageFileError::kCannotOpen;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ImageFileError::kCannotOpen;
  if (!S_ISREG(st.st_mode)) return ImageFileError::kNotARegularFile;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxImageFileBytes) return ImageFileError::kTooLarge;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  // A file that grows while it is read is read only as far as its size then.
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      bytes.clear();
      return ImageFileError::kReadFailed;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return ImageFileError::kNone;
}

const char* describe(ImageFileError error) {
  switch (error) {
    case ImageFileError::kNone: return "read";
    case ImageFileError::kCannotOpen: return "cannot open the file";
    case ImageFileError::kNotARegularFile: return "not a regular file";
    case ImageFileError::kTooLarge: return "file too large for a picture";
    case ImageFileError::kReadFailed: return "cannot read the file";
  }
  return "unknown";
}

}  // namespace platform::imaging
