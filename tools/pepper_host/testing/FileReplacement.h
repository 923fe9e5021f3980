// A file written whole or not at all: what a command writes must not cost
// the user the file it replaces when the write fails half-way (a full disk,
// a file size limit).
#pragma once

#include <string>

namespace pepper_host {

// Writes `bytes` as the content of `path`. A regular file, or a new one, is
// written under a temporary name in the same folder and renamed over the old
// one (through a symbolic link, its target) only once every byte is written,
// keeping the old one's permissions; a failure leaves the old file as it was
// and no temporary behind. A file in a folder that takes no new file, and
// anything else (a device, a FIFO), is written in place. False with the
// system's reason in `problem`.
bool replaceFileContent(const std::string& path, const std::string& bytes, std::string& problem);

}  // namespace pepper_host
