/*
 * Puts one LineLogger per level into the logger table and restores the earlier entries on
 * destruction. Each write is split into lines and appended to one shared list, so the order across
 * levels is kept. Captures that nest must end in reverse order, or a table entry is left pointing
 * at a destroyed logger.
 */
#include "nn/framework/runtime/testing/LogCapture.h"

#include <memory>
#include <sstream>

namespace drav::testing {

// Cuts what it is given into lines as the console logger does, without tags.
class ScopedLogCapture::LineLogger : public logging::Logger {
 public:
  LineLogger(logging::LogLevel level, std::vector<CapturedLine>& lines) : mLevel(level), mLines(lines) {}
  void Write(const char* text, bool) override {
    if (text == nullptr) return;
    std::ostringstream out;
    // Lets the stream logger cut the text, so the tag it prepends must come off each line below.
    logging::StdStreamLogger cutter(mLevel, &out, nullptr);
    cutter.Write(text, false);
    std::istringstream in(out.str());
    const std::string tag = std::string(logging::LevelTag(mLevel)) + " ";
    for (std::string line; std::getline(in, line);) mLines.push_back({mLevel, line.substr(tag.size())});
  }

 private:
  logging::LogLevel mLevel;
  std::vector<CapturedLine>& mLines;
};

ScopedLogCapture::ScopedLogCapture() {
  for (int32_t i = 0; i < logging::LogLevelCount; ++i) {
    const auto level = static_cast<logging::LogLevel>(i);
    mLoggers.push_back(std::make_unique<LineLogger>(level, mLines));
    mSaved[i] = logging::GetLoggerTable(level);
    logging::GetLoggerTable(level) = mLoggers.back().get();
  }
}

ScopedLogCapture::~ScopedLogCapture() {
  for (int32_t i = 0; i < logging::LogLevelCount; ++i) {
    logging::GetLoggerTable(static_cast<logging::LogLevel>(i)) = mSaved[i];
  }
}

std::vector<std::string> ScopedLogCapture::texts(logging::LogLevel level) const {
  std::vector<std::string> out;
  for (const CapturedLine& line : mLines) {
    if (line.level == level) out.push_back(line.text);
  }
  return out;
}

}  // namespace drav::testing
