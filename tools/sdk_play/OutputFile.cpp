#include "tools/sdk_play/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace sdk_play {

namespace {

// Without O_EXCL's refusal a name another run took would be written over.
constexpr int kTemporaryAttempts = 100;

std::string reasonOf(int error) { return std::error_code(error, std::generic_category()).message(); }

// The file a replacing write lands in: the path, or the regular file a
// symbolic link names (the link itself stays). Empty for anything that is
// no regular file, or no file yet behind a link: that is written in place.
std::string replaceableTarget(const std::string& path, struct stat& old, bool& exists) {
  exists = false;
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) return errno == ENOENT ? path : std::string();
  std::string target = path;
  if (S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return {};
    target = resolved;
  }
  if (::stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return {};
  exists = true;
  return target;
}

}  // namespace

OutputFile::OutputFile(std::string path, Mode mode) : m_path(std::move(path)), m_mode(mode) {}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(int error) {
  if (m_problem.empty()) m_problem = "cannot write " + m_path + ": " + reasonOf(error);
  return false;
}

bool OutputFile::open() {
  if (m_opened) return !failed();
  m_opened = true;
  if (m_mode == Mode::kInPlace) return openInPlace();
  struct stat old {};
  bool exists = false;
  const std::string target = replaceableTarget(m_path, old, exists);
  if (target.empty()) return openInPlace();
  if (openTemporary(target)) {
    // The new file keeps what the old one let its users do.
    if (exists) ::fchmod(m_fd.get(), old.st_mode & 07777);
    return true;
  }
  // A folder that takes no new file may still hold a file that can be
  // written: as before, the run writes it in place.
  return openInPlace();
}

bool OutputFile::openInPlace() {
  m_fd.reset(::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!m_fd) return fail(errno);
  return true;
}

bool OutputFile::openTemporary(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string temporary =
        folder + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".part";
    m_fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (m_fd) {
      m_temporary = temporary;
      m_target = target;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool OutputFile::write(const void* data, std::size_t size) {
  if (failed() || !m_fd) return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(m_fd.get(), bytes, size);
    if (written < 0 && errno == EINTR) continue;
    // A write that took nothing would loop for ever: the disk is full.
    if (written <= 0) return fail(written < 0 ? errno : ENOSPC);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool OutputFile::keep() {
  if (failed() || !m_fd) {
    discard();
    return false;
  }
  // close() reports what a file system kept back until then (NFS, quotas).
  if (::close(m_fd.release()) != 0) {
    fail(errno);
    discard();
    return false;
  }
  if (m_temporary.empty()) return true;
  if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
    fail(errno);
    discard();
    return false;
  }
  m_temporary.clear();
  return true;
}

void OutputFile::discard() {
  m_fd.reset();
  if (m_temporary.empty()) return;
  ::unlink(m_temporary.c_str());
  m_temporary.clear();
}

}  // namespace sdk_play
