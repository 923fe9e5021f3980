// File and folder helpers of the add-on; the path bytes go to the system
// unchanged.
#pragma once

#include <string>

#include "support/UniqueFd.h"

namespace pagrins {

bool IsDirectory(const std::string& path);
// True when the path is a folder or that one folder was just made (its
// parents are not).
bool EnsureDirectory(const std::string& path);

// Whether the path names a regular file now. Documents are only ever handed
// to a reader when it does: a FIFO would block the page's thread until a
// writer came, and a device such as /dev/zero never ends.
bool IsRegularFile(const std::string& path);
// The path opened for reading when it is a regular file; otherwise an
// invalid descriptor. Opening never waits for a FIFO's writer.
support::UniqueFd OpenRegularFile(const std::string& path);

}  // namespace pagrins
