// The user's home folder.
#pragma once

#include <string>

namespace support {

// $HOME when it is an absolute path, else the password database's entry for
// the real user (re-entrant look-up: callers run on several threads), else
// the empty string.
std::string homeDirectory();

}  // namespace support
