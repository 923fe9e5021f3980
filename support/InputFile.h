// A file read in order within the bounds its reader sets, whatever its kind:
// a regular file, a pipe, a FIFO or a device such as /dev/zero that never
// ends. A reader takes what its format's header says the file holds and no
// more, so a header that does not match ends the read at once, and a source
// that does not end costs no more than the format's bound.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "support/UniqueFd.h"

namespace support {

class InputFile {
 public:
  // Opens `path` for reading; false with `problem` the system's reason ("No
  // such file or directory", "Is a directory", ...). Opening a FIFO waits for
  // its writer, as any open of one does.
  bool open(const std::string& path, std::string& problem);

  // The bytes a regular file holds past what was read; nothing for a pipe or
  // a device, which cannot tell.
  std::optional<uint64_t> sizeLeft() const;

  // Appends `count` bytes to `bytes`, fewer only where the file ends; false
  // with `problem` on a read error. Memory grows in pieces with what arrives,
  // never by `count` at once: a pipe's header may claim more than comes.
  // A string that holds sizeLeft() + 1 more bytes is not grown.
  bool append(std::string& bytes, uint64_t count, std::string& problem);

  // Whether at least one more byte follows (it is read and dropped); false
  // with `problem` on a read error.
  bool hasMore(bool& more, std::string& problem);

  // One read of at most `count` bytes into `out`, for a reader that takes
  // the bytes as it goes: how many came, 0 at the end, -1 with errno set.
  ssize_t readSome(void* out, std::size_t count);

 private:
  UniqueFd fd_;
  std::optional<uint64_t> size_;
  uint64_t position_ = 0;
};

}  // namespace support
