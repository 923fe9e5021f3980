// A log callback of the SDK's log sink that keeps every line, prefixed with
// its level, for tests that look for a line.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "media/common/RkLog.h"
#include "support/TextConv.h"

namespace rkmultiprocess::testing {

class RecordingLogLines : public IRkLogCallback {
 public:
  void DoLogW(RkPlayerLogLevel level, const char16_t* line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::to_string(level) + " " + support::utf16ToUtf8(line));
  }
  // The lines that hold `text`.
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& l : lines_) n += l.find(text) != std::string::npos;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace rkmultiprocess::testing
