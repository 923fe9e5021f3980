// Keeps the lines the calling thread's framework loggers write, in place of
// the console, for as long as it lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nn/framework/runtime/Logging.h"

namespace drav::testing {

struct CapturedLine {
  logging::LogLevel level;
  std::string text;  // without the tag and the line break

  bool operator==(const CapturedLine& other) const = default;
};

class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  const std::vector<CapturedLine>& lines() const { return mLines; }
  // The texts of one level's lines.
  std::vector<std::string> texts(logging::LogLevel level) const;
  void clear() { mLines.clear(); }

 private:
  class LineLogger;
  std::vector<CapturedLine> mLines;
  std::vector<std::unique_ptr<logging::Logger>> mLoggers;
  logging::Logger* mSaved[logging::LogLevelCount] = {};
};

}  // namespace drav::testing
