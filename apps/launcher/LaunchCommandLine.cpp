/*
 * Flattens the arguments into one line and cuts the app id out of it by plain text search, without
 * any quoting rules.
 */
#include "apps/launcher/LaunchCommandLine.h"

#include "apps/launcher/LauncherConstants.h"

namespace launcher {

std::string joinCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

std::string appIdFromCommandLine(std::string_view commandLine) {
  const std::string_view key = kAppIdSwitch;
  const size_t at = commandLine.find(key);
  if (at == std::string_view::npos) return {};
  const std::string_view rest = commandLine.substr(at + key.size());
  // Without a blank, find gives npos and substr takes the whole rest.
  return std::string(rest.substr(0, rest.find(' ')));
}

}  // namespace launcher
