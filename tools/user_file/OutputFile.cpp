#include "tools/user_file/OutputFile.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace user_file {

OutputFile::OutputFile(std::string path) : path_(std::move(path)), writePath_(path_) {
  struct stat status {};
  if (::lstat(path_.c_str(), &status) != 0) {
    created_ = errno == ENOENT;
    return;
  }
  if (!S_ISREG(status.st_mode)) return;
  // The fresh file takes the old one's permissions when it takes its name.
  std::string name = path_ + ".XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return;  // a folder that takes no new file: written in place
  ::close(fd);
  writePath_ = std::move(name);
  replacing_ = true;
  mode_ = status.st_mode & 07777;
}

OutputFile::~OutputFile() {
  if (committed_) return;
  if (replacing_ || created_) ::unlink(writePath_.c_str());
}

bool OutputFile::commit(std::string& problem) {
  if (replacing_ && (::chmod(writePath_.c_str(), mode_) != 0 || std::rename(writePath_.c_str(), path_.c_str()) != 0)) {
    problem = std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace user_file
