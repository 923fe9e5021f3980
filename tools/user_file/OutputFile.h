// An output file that a run which fails part way leaves as it was. An
// existing regular file is written under a fresh name beside it, which
// takes its name only once the whole file is written; anything else (a new
// file, a device such as /dev/null, a FIFO, a symbolic link) is written in
// place, as is a file whose folder takes no new file.
#pragma once

#include <string>

namespace user_file {

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  // A file written in place that was new is removed; a fresh one beside the
  // target is removed unless it took the target's name.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The name to write the contents to (creating or truncating it).
  const std::string& writePath() const { return writePath_; }

  // Puts the written file in place: true, or false with `problem` the
  // system's reason (the target then stays as it was).
  bool commit(std::string& problem);

 private:
  std::string path_;
  std::string writePath_;
  bool created_ = false;    // `path_` did not exist: a failed run removes it
  bool replacing_ = false;  // `writePath_` is a fresh file beside `path_`
  unsigned mode_ = 0;       // the replaced file's permission bits
  bool committed_ = false;
};

}  // namespace user_file
