/*
 * Collects diagnostic lines by installing a sink that appends under the mutex, and removes the
 * sink on destruction.
 */
#include "nn/layers/testing/DiagnosticCapture.h"

#include "nn/layers/core/Diagnostics.h"

namespace vorn::test {

DiagnosticCapture::DiagnosticCapture() {
  set_diagnostic_sink([this](std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(line);
  });
}

// The sink holds this object's address, so it must go before the members do.
DiagnosticCapture::~DiagnosticCapture() { set_diagnostic_sink(nullptr); }

std::vector<std::string> DiagnosticCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void DiagnosticCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

std::string DiagnosticCapture::take_text() {
  // One lock covers copying and clearing, so no line falls between them.
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  lines_.clear();
  return text;
}

}  // namespace vorn::test
