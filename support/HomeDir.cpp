/*
 * Tries two sources for a home folder and turns down a relative path from either.
 */
#include "support/HomeDir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace support {

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  passwd pw{};
  passwd* found = nullptr;
  // pw_dir points into this buffer, so the return has to copy it.
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return std::string();
}

}  // namespace support
