#pragma once

#include <cstdint>

#include "support/Clock.h"

// Times one stage of a scan in milliseconds through the engine's clock. Only
// the first start and the first stop after a Clear count, so a stage timed
// in pieces reports its first piece.
class OvrinStopwatch {
public:
    explicit OvrinStopwatch(support::Clock& clock) : clock_(&clock) {}

    void Clear();
    void Start();
    void Stop();
    // Stop - start in milliseconds when both happened, else 0.
    int32_t Elapsed() const;

private:
    support::Clock* clock_;
    bool started_ = false;
    bool stopped_ = false;
    int64_t startUs_ = 0;
    int64_t stopUs_ = 0;
};
