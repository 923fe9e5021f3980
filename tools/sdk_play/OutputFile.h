// A file that sdk_play writes for its user (frames, a snapshot, the SDK's
// log): every write and the close are checked, and the first failure is kept
// with the system's reason for the one line that names the file.
//
// A replacing file takes its path only when kept (support/ReplacementFile.h),
// so that a run that fails part way (a missing clip, a full disk) leaves the
// file that was there byte for byte. A log is written in place as it goes.
#pragma once

#include <cstddef>
#include <string>

#include "support/ReplacementFile.h"
#include "support/UniqueFd.h"

namespace sdk_play {

class OutputFile {
 public:
  enum class Mode {
    kInPlace,    // opened, emptied and written as it goes (a log)
    kReplacing,  // the old bytes stay until the new ones are kept
  };

  OutputFile(std::string path, Mode mode);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return m_path; }
  bool isOpen() const { return fd() >= 0; }
  bool failed() const { return !m_problem.empty(); }
  // "cannot write PATH: REASON" for the first failure; empty without one.
  const std::string& problem() const { return m_problem; }

  // Opens the file once; false after a failure.
  bool open();
  // Writes all of the bytes; false after a failure (later writes do nothing).
  bool write(const void* data, std::size_t size);
  // Closes the file and, when replacing, gives the new bytes the path's name;
  // false after a failure, with the path left as it was.
  bool keep();
  // Closes the file and drops the new bytes where it can: the path keeps
  // what it held.
  void discard();

 private:
  int fd() const { return m_mode == Mode::kInPlace ? m_log.get() : m_replacement.fd(); }
  bool fail(const std::string& reason);

  const std::string m_path;
  const Mode m_mode;
  support::UniqueFd m_log;                 // kInPlace
  support::ReplacementFile m_replacement;  // kReplacing
  bool m_opened = false;
  std::string m_problem;
};

}  // namespace sdk_play
