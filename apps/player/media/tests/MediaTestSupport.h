// Shared pieces of the image service tests: a log that keeps its lines, and
// Python (Pillow, NumPy, qrencode) for the reference pictures.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/player/media/MediaLog.h"
#include "support/testing/RunProcess.h"

namespace media_test {

struct LoggedLine {
  int level;
  std::string tag;
  std::string function;
  std::string text;
};

class RecordingLog : public player_media::MediaLog {
 public:
  void line(int level, const char* tag, const char*, const char* function, int, const std::string& text) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, tag, function, text});
  }
  std::vector<LoggedLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> texts;
    for (const LoggedLine& l : lines()) {
      if (l.level == player_media::kLogError) texts.push_back(l.text);
    }
    return texts;
  }
  bool has(const std::string& text) const {
    for (const LoggedLine& l : lines()) {
      if (l.text == text) return true;
    }
    return false;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedLine> lines_;
};

// Runs a Python snippet with `folder` as sys.argv[1].
inline void python(const std::string& script, const std::string& folder) {
  const auto run = vantel::testing::runProcess({"/usr/bin/python3", "-c", script, folder});
  ASSERT_EQ(run.status, 0) << run.err;
}

}  // namespace media_test
