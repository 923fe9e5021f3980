// The host's command lines, read one at a time from a stream within a bound:
// a stream without line feeds (/dev/zero, say) must not grow one line in
// memory without end.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace pepper_host {

enum class LineRead { line, end, tooLong };

// The next line, without its line feed, in `line` (a last line without a
// line feed counts too); `end` when the stream has ended and nothing was
// read. `tooLong` when more than `limit` bytes come before a line feed: the
// rest of that line stays unread, since a stream that holds no line feed
// could only be skipped by reading it to its end.
LineRead readCommandLine(std::istream& in, std::string& line, std::size_t limit);

}  // namespace pepper_host
