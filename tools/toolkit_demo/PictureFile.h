// Where the demo's pictures go: a file written so that a failed write never
// costs the picture that was there before.
#pragma once

#include <string>
#include <vector>

namespace toolkit_demo {

// Writes `bytes` to `path`. A regular file (or a new one) takes the bytes
// only once they are all written: a write that fails (a full disk, a file
// size limit) leaves the file as it was. A device or a pipe (/dev/null,
// /dev/stdout) is written as it stands. False with `problem` in the system's
// words when the bytes cannot all be written.
bool writePictureFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& problem);

}  // namespace toolkit_demo
