// A file that takes the place of another only once it is whole, so that a
// run which fails part way (a full disk, a file size limit, an input that
// turns out bad) leaves the file that was there byte for byte.
//
// The new bytes go to a file of their own beside the target (the same
// folder, so that the rename is atomic), which is renamed over the target on
// commit and removed otherwise. A symbolic link is followed: the file it
// leads to is replaced (or made) and the link stays. A device or a FIFO is
// written in place, as there is nothing to keep and no file could stand in
// for it; so is a file whose folder takes no new file, as such a file could
// always be written before.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/UniqueFd.h"

namespace support {

class ReplacementFile {
 public:
  // `path`: the file to replace, which need not exist.
  explicit ReplacementFile(std::string path);
  // Drops what was not committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Opens what the bytes go to; false with `problem` in the system's words
  // when the target is a folder, a file that may not be written, or a file
  // that cannot be made (a missing folder, one that takes no new file).
  bool open(std::string& problem);

  // Once open: the name to write to, for writers that open it themselves
  // (emptying it), and a descriptor open for writing on it.
  const std::string& writePath() const { return writePath_; }
  int fd() const { return fd_.get(); }
  // Writes every byte through fd(); false with `problem`.
  bool write(const void* data, std::size_t size, std::string& problem);

  // Writes the new file out to the disk, gives it the replaced file's
  // permissions (and owner, where the system lets it) and renames it over
  // the target. False with `problem` when any of that fails: the target then
  // stays as it was.
  bool commit(std::string& problem);
  // Closes and removes the new file unless it was committed.
  void discard();

 private:
  std::string path_;
  std::string target_;     // path_ with its links followed
  std::string writePath_;  // the new file, or target_ when written in place
  UniqueFd fd_;
  bool replacing_ = false;  // writePath_ is a new file beside target_
};

// `bytes` as the whole content of `path`, through a ReplacementFile; false
// with `problem` in the system's words, the old file kept.
bool replaceFileContent(const std::string& path, std::string_view bytes, std::string& problem);

}  // namespace support
