// Test helper: collects the core logger's delivered lines while it lives and
// restores the logger's defaults (no callback, maximum level 2) afterwards.
#pragma once

#include "media/core/utils/RkCoreLog.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

struct RkCoreLogLine {
  int level;
  std::string tag;
  std::string text;
};

class RkCoreLogCapture {
 public:
  explicit RkCoreLogCapture(int maxLevel = RK_LOG_LEVEL_VERBOSE) {
    lines().clear();
    SetLogLevel(maxLevel);
    SetLogCallback(&RkCoreLogCapture::receive);
  }
  ~RkCoreLogCapture() {
    SetLogCallback(nullptr);
    SetLogLevel(RK_LOG_LEVEL_INFO);
  }
  RkCoreLogCapture(const RkCoreLogCapture&) = delete;
  RkCoreLogCapture& operator=(const RkCoreLogCapture&) = delete;

  std::vector<RkCoreLogLine> take() {
    std::lock_guard<std::mutex> lock(mutex());
    std::vector<RkCoreLogLine> out;
    out.swap(lines());
    return out;
  }

  // The message of a delivered line: its text after the "[tag][file:line]"
  // prefix (the whole text when it has none).
  static std::string messageOf(const RkCoreLogLine& line) {
    const size_t end = line.text.find("]", line.text.find("][") + 1);
    return line.text.rfind("[", 0) == 0 && end != std::string::npos ? line.text.substr(end + 1) : line.text;
  }

  // The tag inside the prefix ("[tag][file:line]"): what the core code logged
  // under, before every line was handed over as "PlayerCore".
  static std::string tagOf(const RkCoreLogLine& line) {
    const size_t end = line.text.find("][");
    return line.text.rfind("[", 0) == 0 && end != std::string::npos ? line.text.substr(1, end - 1) : std::string();
  }

  // True when a delivered line contains `fragment`.
  bool contains(const std::string& fragment) {
    std::lock_guard<std::mutex> lock(mutex());
    return std::any_of(lines().begin(), lines().end(),
                       [&](const RkCoreLogLine& line) { return line.text.find(fragment) != std::string::npos; });
  }

 private:
  static void receive(int level, const char* tag, const char* text) {
    std::lock_guard<std::mutex> lock(mutex());
    lines().push_back({level, tag ? tag : "", text ? text : ""});
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<RkCoreLogLine>& lines() {
    static std::vector<RkCoreLogLine> l;
    return l;
  }
};
