/*
 * Appends diagnostic lines to a list under a mutex that lines() and clear() also take, so a test
 * may read while another thread reports.
 */
#include "barcode/testing/DiagnosticCapture.h"

#include "barcode/core/common/Diagnostics.h"

namespace bcode {
namespace testing {

DiagnosticCapture::DiagnosticCapture() {
    // The sink holds this object's address, so the object must stay in place until the destructor
    // removes the sink.
    setDiagnosticSink([this](std::string_view line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(line);
    });
}

DiagnosticCapture::~DiagnosticCapture() { setDiagnosticSink(nullptr); }

std::vector<std::string> DiagnosticCapture::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

void DiagnosticCapture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

}  // namespace testing
}  // namespace bcode
