// Measures one stage of a scan in milliseconds: only the first start and the
// first stop after a Clear count. Reads the monotonic millisecond clock
// (kept in 32 bits, as the engine's timing records hold it) through an
// injected clock, so that tests set the time themselves.
#pragma once

#include <cstdint>

#include "support/Clock.h"

class ScanStopwatch {
public:
    explicit ScanStopwatch(support::Clock& clock = support::steadyClock());

    void Clear();
    void Start();
    void Stop();
    // stopClock - startClock when both happened, else 0. Taken on the
    // unsigned 32-bit scale, so a clock that wrapped between the two still
    // gives the right difference.
    int32_t Elapsed() const;

private:
    uint32_t now() const;

    support::Clock* clock;
    bool started;
    bool stopped;
    uint32_t startClock;
    uint32_t stopClock;
};
