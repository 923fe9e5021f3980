// A file that takes the place of another only once it is whole: it is
// written under a name of its own beside its target (the same folder, so
// that the rename is atomic) and renamed over the target on commit. Until
// then the target keeps its bytes; a replacement never committed is removed.
#pragma once

#include <string>

#include "support/UniqueFd.h"

namespace zp {

class ReplacementFile {
 public:
  // `target`: the file to replace, which need not exist. A symbolic link's
  // target is the file replaced, as writing through the link would.
  explicit ReplacementFile(const std::string& target);
  // Removes the new file unless it was committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Makes the new, empty file; false with `problem` in the system's words
  // when it cannot be made (a missing or read-only folder), or when the
  // target is a folder, no regular file, or a file that may not be written.
  bool open(std::string& problem);
  // The new file's name and descriptor, once open.
  const std::string& path() const { return path_; }
  int fd() const { return file_.get(); }
  // Writes the new file out to the disk, gives it the target's permissions
  // (and owner, where that is allowed) and renames it over the target. False
  // with `problem` when any of that fails; the target then stays as it was.
  bool commit(std::string& problem);

 private:
  std::string target_;
  std::string path_;
  support::UniqueFd file_;
  bool committed_ = false;
};

}  // namespace zp
