/*
 * Runs sdk_play as a child process and picks its output apart. The path from makeClip can go into
 * the arguments of runSdkPlay, and the text a run printed then goes to sanitizerReport or
 * linesOfPlayer. Those two work on plain strings, line by line, and no state is kept between
 * calls.
 */
#include "tools/sdk_play/tests/SdkPlayRun.h"

#include <cstdlib>
#include <sstream>

namespace sdk_play_test {

std::string makeClip(const std::string& folder, const std::string& size) {
  const std::string clip = folder + "/clip" + size + ".mp4";
  // Both lavfi sources are endless, so "-t 2" is what ends the run. With yuv420p, libx264 refuses
  // an odd width or height, so `size` needs even numbers.
  const vantel::testing::ProcessResult made = vantel::testing::runProcess({"ffmpeg",
                                                                           "-v",
                                                                           "error",
                                                                           "-f",
                                                                           "lavfi",
                                                                           "-i",
                                                                           "testsrc2=size=" + size + ":rate=25",
                                                                           "-f",
                                                                           "lavfi",
                                                                           "-i",
                                                                           "sine=frequency=440",
                                                                           "-t",
                                                                           "2",
                                                                           "-c:v",
                                                                           "libx264",
                                                                           "-pix_fmt",
                                                                           "yuv420p",
                                                                           "-c:a",
                                                                           "aac",
                                                                           clip});
  return made.status == 0 ? clip : std::string();
}

vantel::testing::ProcessResult runSdkPlay(const std::vector<std::string>& arguments) {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  // Without VANTEL_BIN_DIR this is "./sdk_play", which depends on the current directory.
  std::vector<std::string> argv{std::string(dir != nullptr ? dir : ".") + "/sdk_play"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return vantel::testing::runProcess(argv);
}

std::string sanitizerReport(const std::string& err) {
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    // UndefinedBehaviorSanitizer's lines say "runtime error:" without naming the tool;
    // AddressSanitizer and ThreadSanitizer put their names in theirs.
    if (line.find("runtime error:") != std::string::npos || line.find("Sanitizer") != std::string::npos) return line;
  }
  return {};
}

std::vector<std::string> linesOfPlayer(const std::string& out, int player, bool withFrames) {
  // The colon ends the number, so player 1 does not also collect the lines of player 10.
  const std::string prefix = "player " + std::to_string(player) + ": ";
  std::vector<std::string> lines;
  std::istringstream text(out);
  for (std::string line; std::getline(text, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string rest = line.substr(prefix.size());
    // Tested once the prefix is cut: "player 1: frame 7" becomes "frame 7" and is dropped unless
    // withFrames, while "frames 50" stays because of the space.
    if (withFrames || rest.rfind("frame ", 0) != 0) lines.push_back(std::move(rest));
  }
  return lines;
}

}  // namespace sdk_play_test
