/*
 * Writes one file, either in place through a descriptor or through a replacement that is committed
 * at the end. Calls go open(), write(), then keep() or discard(). The first failure stays
 * recorded, and later writes and keep() then return false.
 */
#include "tools/sdk_play/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "support/WriteAll.h"

namespace sdk_play {

OutputFile::OutputFile(std::string path, Mode mode) : m_path(std::move(path)), m_mode(mode), m_replacement(m_path) {}

// Returns false in every case, so callers can write `ok || fail(reason)`. Later reasons do not
// replace the first.
bool OutputFile::fail(const std::string& reason) {
  if (m_problem.empty()) m_problem = "cannot write " + m_path + ": " + reason;
  return false;
}

bool OutputFile::open() {
  if (m_opened) return !failed();
  m_opened = true;
  std::string problem;
  if (m_mode == Mode::kReplacing) return m_replacement.open(problem) || fail(problem);
  m_log.reset(::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  return m_log.valid() || fail(std::strerror(errno));
}

bool OutputFile::write(const void* data, std::size_t size) {
  if (failed() || !isOpen()) return false;
  if (const int error = support::writeAll(fd(), data, size)) return fail(std::strerror(error));
  return true;
}

bool OutputFile::keep() {
  if (failed() || !isOpen()) {
    discard();
    return false;
  }
  std::string problem;
  // release() gives up the descriptor first, so that discard() cannot close it a second time.
  if (m_mode == Mode::kInPlace) {
    // close() reports what a file system kept back until then (NFS, quotas).
    if (::close(m_log.release()) == 0) return true;
    problem = std::strerror(errno);
  } else if (m_replacement.commit(problem)) {
    return true;
  }
  fail(problem);
  discard();
  return false;
}

void OutputFile::discard() {
  m_log.reset();
  m_replacement.discard();
}

}  // namespace sdk_play
