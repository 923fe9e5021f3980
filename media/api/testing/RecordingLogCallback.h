// A host log callback that keeps every line (as UTF-8) for the tests that
// check what the SDK logs; installs itself for its lifetime.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "media/common/RkLog.h"
#include "support/TextConv.h"

namespace rk_lorvex::testing {

class RecordingLogCallback final : public IRkLogCallback {
 public:
  RecordingLogCallback() { RkLog::GetInstance().SetLogCallback(this); }
  ~RecordingLogCallback() override { RkLog::GetInstance().SetLogCallback(nullptr); }

  void DoLogW(RkPlayerLogLevel level, const char16_t* line) override {
    std::lock_guard lock(m_lock);
    m_lines.push_back({level, support::utf16ToUtf8(line)});
  }

  struct Line {
    RkPlayerLogLevel level;
    std::string text;
  };
  std::vector<Line> lines() const {
    std::lock_guard lock(m_lock);
    return m_lines;
  }
  void clear() {
    std::lock_guard lock(m_lock);
    m_lines.clear();
  }
  // The lines that contain `text`.
  std::vector<Line> find(const std::string& text) const {
    std::vector<Line> found;
    for (const Line& line : lines()) {
      if (line.text.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  // The whole log as one text.
  std::string all() const {
    std::string text;
    for (const Line& line : lines()) text += line.text;
    return text;
  }

 private:
  mutable std::mutex m_lock;
  std::vector<Line> m_lines;
};

}  // namespace rk_lorvex::testing
