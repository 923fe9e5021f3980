// Routes the NN library's diagnostic lines into a list for the lifetime of
// the object; standard error gets them again afterwards.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vorn::test {

class DiagnosticCapture {
 public:
  DiagnosticCapture();
  ~DiagnosticCapture();
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

  std::vector<std::string> lines() const;
  void clear();
  // The lines so far, each followed by a line feed, as standard error would
  // have shown them; the list is emptied.
  std::string take_text();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vorn::test
