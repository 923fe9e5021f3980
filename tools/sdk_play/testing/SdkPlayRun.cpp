/*
 * Runs sdk_play and turns the text it printed into values a test can compare. Standard output is
 * filtered to one player's lines, the pts values are drawn from those, and the resulting list is
 * judged against the expected frame times. The helpers keep no state between calls.
 */
#include "tools/sdk_play/testing/SdkPlayRun.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sdk_play_test {

std::string sdkPlayPath() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  // Unset gives "./sdk_play", relative to the working directory; set but empty gives "/sdk_play".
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
    // Matches at position 0 only; the colon in the prefix keeps player 1 from taking "player 10: "
    // lines.
    if (line.rfind(prefix, 0) != 0) continue;
    std::string rest = line.substr(prefix.size());
    if (withFrames || rest.rfind("frame ", 0) != 0) lines.push_back(std::move(rest));
  }
  return lines;
}

std::vector<long long> framePtsOfPlayer(const std::string& out, int player) {
  std::vector<long long> pts;
  for (const std::string& line : linesOfPlayer(out, player, true)) {
    long long value = 0;
    // Event lines fail at the literal text and are skipped; "frame pts_ms=40 width=320" yields 40.
    if (std::sscanf(line.c_str(), "frame pts_ms=%lld ", &value) == 1) pts.push_back(value);
  }
  return pts;
}

std::string frameListFault(const std::vector<long long>& ptsMs, int count, int frameMs) {
  std::vector<long long> wanted;
  for (int i = 0; i < count; ++i) wanted.push_back(static_cast<long long>(i) * frameMs);
  // With count 3 and frameMs 40, both 0 40 80 and 40 80 pass, but 0 80 is a fault. A count of 0
  // must not step past begin().
  const std::vector<long long> withoutFirst(wanted.begin() + (wanted.empty() ? 0 : 1), wanted.end());
  if (ptsMs == wanted || ptsMs == withoutFirst) return {};
  std::string fault = "frames at pts_ms";
  for (long long pts : ptsMs) fault += " " + std::to_string(pts);
  return fault + "; wanted 0 (perhaps not there) to " + std::to_string(wanted.empty() ? 0 : wanted.back()) + " every " +
         std::to_string(frameMs) + " in order";
}

}  // namespace sdk_play_test
