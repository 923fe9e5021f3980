// A line of a stream read within a bound: a stream that holds no line feed
// (/dev/zero, say) must not grow one line in memory without end.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace support {

enum class LineRead {
  kLine,     // a line and its line feed
  kUnended,  // a last line that the stream's end cut, with no line feed
  kEnd,      // the end, or a read error (std::ferror tells), before any byte
  kTooLong,  // more than the bound before a line feed: the rest is unread
};

// The next line of `in`, without its line feed, in `line`. A line of more
// than `limit` bytes comes back empty as kTooLong, with the rest of it still
// unread: skipLine() reads past it, where the line after it is wanted.
LineRead readBoundedLine(std::FILE* in, std::string& line, std::size_t limit);

// Reads to the end of the current line, its line feed included.
void skipLine(std::FILE* in);

}  // namespace support
