/*
 * Two flags guard the times, so repeated starts or stops and a stop before any start are ignored.
 */
#include "barcode/engine/OvrinStopwatch.h"

void OvrinStopwatch::Clear() {
    started_ = false;
    stopped_ = false;
}

void OvrinStopwatch::Start() {
    if (started_) return;
    startUs_ = clock_->nowUs();
    started_ = true;
}

void OvrinStopwatch::Stop() {
    if (stopped_ || !started_) return;
    stopUs_ = clock_->nowUs();
    stopped_ = true;
}

int32_t OvrinStopwatch::Elapsed() const {
    if (!started_ || !stopped_) return 0;
    // Microseconds become whole milliseconds, rounded towards zero: 1999 gives 1.
    return static_cast<int32_t>((stopUs_ - startUs_) / 1000);
}
