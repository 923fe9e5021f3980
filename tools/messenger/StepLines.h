// The lines of steps the stand-in reads from standard input, each within a
// bound: an endless line (a device such as /dev/zero) is read past, never
// held whole in memory.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace messenger {

// No step can carry more than the transport takes (64 MiB), written as hex.
inline constexpr std::size_t kLongestStepLine = 128u * 1024u * 1024u;

// The next line of `in` without its newline; false at the end. A line of
// more than `limit` bytes is read to its end but comes back empty, with
// `tooLong` set.
bool readStepLine(std::istream& in, std::string& line, bool& tooLong, std::size_t limit = kLongestStepLine);

}  // namespace messenger
