#include "ui/toolkit/package/ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zp {

namespace {

// Names tried for the new file before giving up on finding a free one.
constexpr int kNameAttempts = 100;

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target) : target_(target) {
  struct stat link {};
  if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // A link that leads nowhere is replaced itself, as there is nothing else.
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved)) target_ = resolved;
  }
}

ReplacementFile::~ReplacementFile() {
  if (committed_ || path_.empty()) return;
  file_.reset();
  ::unlink(path_.c_str());
}

bool ReplacementFile::open(std::string& problem) {
  struct stat status {};
  if (::stat(target_.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      problem = std::strerror(EISDIR);
      return false;
    }
    // A device or a pipe cannot be replaced by a file, and has nothing to lose.
    if (!S_ISREG(status.st_mode)) {
      problem = "not a regular file";
      return false;
    }
    // The target would be written in place: one that may not be written is
    // not replaced either.
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
      problem = std::strerror(errno);
      return false;
    }
  }
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  // Created as any new file is (0666 less the umask); the target's own
  // permissions are given on commit, once the writer no longer needs to read.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = folder + "." + base + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    file_.reset(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file_) {
      path_ = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  problem = std::strerror(errno);
  return false;
}

bool ReplacementFile::commit(std::string& problem) {
  if (!file_) {
    problem = "no file to commit";
    return false;
  }
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0) {
    // The owner is kept where the system allows it (as root).
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(file_.get(), old.st_uid, old.st_gid) != 0) {
      // Not allowed: a user who could write the file but not own it owns its
      // replacement.
    }
    if (::fchmod(file_.get(), old.st_mode & 07777) != 0) {
      problem = std::strerror(errno);
      return false;
    }
  }
  if (::fsync(file_.get()) != 0) {
    problem = std::strerror(errno);
    return false;
  }
  if (::close(file_.release()) != 0) {
    problem = std::strerror(errno);
    return false;
  }
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    problem = std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace zp
