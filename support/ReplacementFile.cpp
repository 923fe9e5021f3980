#include "support/ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "support/WriteAll.h"

namespace support {

namespace {

// Names tried for the new file before giving up on finding a free one:
// O_EXCL refuses a name another writer holds rather than write over it.
constexpr int kNameAttempts = 100;

// As many links as the system follows in one path; a longer chain (a loop)
// is left for the open to refuse.
constexpr int kMostLinks = 40;

// The file `path` leads to, its links followed one by one, so that a link
// whose file does not exist yet still names where that file goes. A relative
// link is read from the link's own folder, as the system reads it.
std::string followLinks(const std::string& path) {
  std::string target = path;
  for (int hop = 0; hop < kMostLinks; ++hop) {
    char next[PATH_MAX];
    const ssize_t length = ::readlink(target.c_str(), next, sizeof next);
    if (length <= 0 || static_cast<size_t>(length) == sizeof next) break;
    std::string link(next, static_cast<size_t>(length));
    const size_t slash = target.rfind('/');
    if (link.front() != '/' && slash != std::string::npos) link.insert(0, target, 0, slash + 1);
    target = std::move(link);
  }
  return target;
}

}  // namespace

ReplacementFile::ReplacementFile(std::string path) : path_(std::move(path)) {}

ReplacementFile::~ReplacementFile() { discard(); }

bool ReplacementFile::open(std::string& problem) {
  discard();
  writePath_.clear();
  // The system follows the links here, /dev/stdout's into another process's
  // descriptors too, which no path text could name.
  struct stat status {};
  const bool exists = ::stat(path_.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) {
    problem = std::strerror(errno);
    return false;
  }
  if (exists && S_ISDIR(status.st_mode)) {
    problem = std::strerror(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(status.st_mode)) {
    fd_.reset(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd_) {
      problem = std::strerror(errno);
      return false;
    }
    writePath_ = path_;
    return true;
  }
  // A file its user may not write is not replaced either, as it could not
  // be written in place.
  if (exists && ::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0) {
    problem = std::strerror(errno);
    return false;
  }
  target_ = followLinks(path_);
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  // A name of its own for each file, two writers of one process included.
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string fresh = folder + "." + name + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    // 0666 less the umask, as any new file; a replaced file's permissions
    // come on commit, so that a writer that opens the file by its name may
    // still read it back.
    fd_.reset(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd_) {
      writePath_ = std::move(fresh);
      replacing_ = true;
      return true;
    }
    if (errno != EEXIST) break;
  }
  const int error = errno;
  if (!exists) {
    problem = std::strerror(error);
    return false;
  }
  // A folder that takes no new file may hold a file that can be written: it
  // is written in place, as it always could be.
  fd_.reset(::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!fd_) {
    problem = std::strerror(errno);
    return false;
  }
  writePath_ = target_;
  return true;
}

bool ReplacementFile::write(const void* data, std::size_t size, std::string& problem) {
  if (const int error = writeAll(fd_.get(), data, size)) {
    problem = std::strerror(error);
    return false;
  }
  return true;
}

bool ReplacementFile::commit(std::string& problem) {
  if (!fd_) {
    problem = std::strerror(EBADF);
    return false;
  }
  if (replacing_) {
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0) {
      // The owner is kept where the system allows it (as root); otherwise
      // the user who could write the file owns its replacement.
      if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)!::fchown(fd_.get(), old.st_uid, old.st_gid);
      if (::fchmod(fd_.get(), old.st_mode & 07777) != 0) {
        problem = std::strerror(errno);
        return false;
      }
    }
    // On the disk before it has the name: a crash must not leave the name
    // on a file whose bytes never got there.
    if (::fsync(fd_.get()) != 0) {
      problem = std::strerror(errno);
      return false;
    }
  }
  // A file system may keep a write's failure back until the close (NFS,
  // quotas).
  if (::close(fd_.release()) != 0) {
    problem = std::strerror(errno);
    return false;
  }
  if (replacing_ && std::rename(writePath_.c_str(), target_.c_str()) != 0) {
    problem = std::strerror(errno);
    return false;
  }
  replacing_ = false;
  return true;
}

void ReplacementFile::discard() {
  fd_.reset();
  if (replacing_) ::unlink(writePath_.c_str());
  replacing_ = false;
}

bool replaceFileContent(const std::string& path, std::string_view bytes, std::string& problem) {
  ReplacementFile file(path);
  return file.open(problem) && file.write(bytes.data(), bytes.size(), problem) && file.commit(problem);
}

}  // namespace support
