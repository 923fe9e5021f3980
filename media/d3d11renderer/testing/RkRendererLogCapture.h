// Collects the renderer library's log lines while it lives.
#pragma once

#include <string>
#include <vector>

class RkRendererLogCapture {
 public:
  RkRendererLogCapture();
  ~RkRendererLogCapture();
  RkRendererLogCapture(const RkRendererLogCapture&) = delete;
  RkRendererLogCapture& operator=(const RkRendererLogCapture&) = delete;

  std::vector<std::string> lines() const;
  // True when a line contains `text`.
  bool contains(const std::string& text) const;
  void clear();
};
