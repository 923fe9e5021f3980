// A file read whole into memory, within a bound the caller's format sets, be
// it a regular file, a pipe or a device such as /dev/zero that never ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace support {

// The bytes of `path`, or nothing with `problem` saying why: the system's own
// reason ("No such file or directory", "Is a directory", "Permission
// denied", ...), or "larger than N bytes" when it holds more than `limit`
// bytes (a regular file's size is checked before anything is read; any other
// kind is read until one byte past the bound at most). Opening a FIFO waits
// for its writer, as any open of one does.
std::optional<std::string> readWholeFile(const std::string& path, std::size_t limit, std::string& problem);

// The text `readWholeFile` gives for a file over `limit` bytes.
std::string largerThanText(std::size_t limit);

}  // namespace support
