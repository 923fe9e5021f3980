/*
 * Gathers renderer log lines into one process-wide list behind a mutex, shared by all capture
 * objects. Creating a capture empties the list before hooking the callback; destroying it unhooks
 * the callback and leaves the lines in place.
 */
#include "media/d3d11renderer/testing/RkRendererLogCapture.h"

#include <mutex>

#include "media/d3d11renderer/RkRendererLog.h"

namespace {

struct CapturedLines {
  std::mutex mutex;
  std::vector<std::string> lines;
};

CapturedLines& captured() {
  static CapturedLines c;
  return c;
}

void captureLine(int, const char*, const char* line) {
  std::lock_guard lock(captured().mutex);
  captured().lines.emplace_back(line);
}

}  // namespace

RkRendererLogCapture::RkRendererLogCapture() {
  clear();
  rkSetRendererLogCallbackForTesting(&captureLine);
}

RkRendererLogCapture::~RkRendererLogCapture() { rkSetRendererLogCallbackForTesting(nullptr); }

std::vector<std::string> RkRendererLogCapture::lines() const {
  std::lock_guard lock(captured().mutex);
  return captured().lines;
}

bool RkRendererLogCapture::contains(const std::string& text) const {
  // lines() returns a copy made under the lock, so the search runs unlocked.
  for (const std::string& line : lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void RkRendererLogCapture::clear() {
  std::lock_guard lock(captured().mutex);
  captured().lines.clear();
}
