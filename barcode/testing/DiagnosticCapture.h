#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace bcode {
namespace testing {

// Routes the library's diagnostic lines into a list for the lifetime of the
// object; the sink is removed again on destruction.
class DiagnosticCapture {
public:
    DiagnosticCapture();
    ~DiagnosticCapture();
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

    std::vector<std::string> lines() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace testing
}  // namespace bcode
