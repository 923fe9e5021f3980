// Why a local file cannot be read, in the system's own words, for programs
// whose libraries report only a numeric code.
#pragma once

#include <string>

namespace support {

// The reason `path` cannot be opened for reading ("No such file or
// directory", "Is a directory", "Permission denied", ...); empty for a URL of
// a protocol ("scheme://...") and for a file that opens, where the caller's
// code is all there is to say.
std::string localFileProblem(const std::string& path);

}  // namespace support
