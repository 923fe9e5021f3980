#include "tools/sdk_play/testing/SdkPlayRun.h"

#include <cstdlib>
#include <sstream>
#include <optional>
#include <string_view>

namespace sdk_play_test {

std::string sdkPlayPath() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/sdk_play";
}

vantel::testing::ProcessResult runSdkPlay(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{sdkPlayPath()};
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

// The fields of `line` when all of it follows `form`, where "%u" stands for
// digits and "%i" for digits after an optional minus; nothing otherwise. A
// field takes every digit that follows, so no digit may come right after one
// in `form`.
std::optional<std::vector<std::string>> fieldsOf(std::string_view line, std::string_view form) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (size_t f = 0; f < form.size(); ++f) {
    if (form[f] == '%' && f + 1 < form.size() && (form[f + 1] == 'u' || form[f + 1] == 'i')) {
      const size_t start = at;
      if (form[++f] == 'i' && at < line.size() && line[at] == '-') ++at;
      const size_t digits = at;
      while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
      if (at == digits) return std::nullopt;
      fields.emplace_back(line.substr(start, at - start));
    } else if (at < line.size() && line[at] == form[f]) {
      ++at;
    } else {
      return std::nullopt;
    }
  }
  if (at != line.size()) return std::nullopt;
  return fields;
}

}  // namespace sdk_play_test
