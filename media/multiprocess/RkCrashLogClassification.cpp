#include "media/multiprocess/RkCrashLogClassification.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::string_view kCallStackMarker = "CallStack:";
constexpr std::string_view kVideoAccelerationModule = "dxva2.dll";
constexpr std::array<std::string_view, 8> kGraphicsModules = {
    "d3d9.dll",     "d3d11.dll",      "atiumdag.dll",   "atiumdva.dll",
    "atiumd64.dll", "igdumdim32.dll", "igdumdim64.dll", "nvd3dum.dll",
};
constexpr std::string_view kDll = ".dll";

// The white-space class of the pattern language the classification was
// defined with (\s): space, tab, line feed, vertical tab, form feed, CR.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ExtractModuleName(std::string_view line) {
  std::string text(line);
  std::transform(text.begin(), text.end(), text.begin(), lower);
  // Scanned by hand rather than with a regular expression: a stack line may
  // be very long, and the library's matcher recurses per character.
  for (size_t space = 0; space < text.size(); ++space) {
    if (!isSpace(text[space])) continue;
    size_t end = space + 1;
    while (end < text.size() && !isSpace(text[end])) ++end;
    // Within the run after the space, the last ':' that follows ".dll" with
    // at least one character before it (the match takes the longest run).
    for (size_t colon = end; colon-- > space + 1 + kDll.size() + 1;) {
      if (text[colon] == ':' && std::string_view(text).substr(colon - kDll.size(), kDll.size()) == kDll)
        return text.substr(space + 1, colon - space - 1);
    }
    space = end - 1;  // no match starts inside this run: it holds no space
  }
  return {};
}

int ClassifyCrashLog(std::string_view text) {
  int result = RK_CRASH_NO_CALL_STACK;
  bool inStack = false;
  while (!text.empty()) {
    const size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!inStack) {
      if (line == kCallStackMarker) {
        inStack = true;
        result = RK_CRASH_CALL_STACK;
      }
      continue;
    }
    const std::string module = ExtractModuleName(line);
    if (module.empty()) continue;
    if (module == kVideoAccelerationModule) return RK_CRASH_VIDEO_ACCELERATION;
    if (std::find(kGraphicsModules.begin(), kGraphicsModules.end(), module) != kGraphicsModules.end())
      result = RK_CRASH_GRAPHICS_DRIVER;
  }
  return result;
}
