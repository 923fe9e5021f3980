#include "tools/sdk_play/testing/SdkPlayRun.h"

#include <cstdlib>
#include <sstream>

namespace sdk_play_test {

std::string sdkPlayPath() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/sdk_play";
}

vantel::testing::ProcessResult runSdkPlay(const std::vector<std::string>& arguments) {
  // The tests read the SDK's log lines, which a plain run keeps to itself.
  std::vector<std::string> argv{sdkPlayPath(), "--verbose"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return vantel::testing::runProcess(argv);
}

std::string sanitizerReport(const std::string& err) {
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("runtime error:") != std::string::npos || line.find("Sanitizer") != std::string::npos) return line;
  }
  return {};
}

std::vector<std::string> linesOfPlayer(const std::string& out, int player, bool withFrames) {
  const std::string prefix = "player " + std::to_string(player) + ": ";
  std::vector<std::string> lines;
  std::istringstream text(out);
  for (std::string line; std::getline(text, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string rest = line.substr(prefix.size());
    if (withFrames || rest.rfind("frame ", 0) != 0) lines.push_back(std::move(rest));
  }
  return lines;
}

}  // namespace sdk_play_test
