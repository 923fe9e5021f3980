/*
 * Latches a start and a stop tick from an injected clock and reports their difference, with two
 * flags deciding which ticks count.
 */
#include "barcode/symbologies/vqcode/ScanStopwatch.h"

// Only the address is kept, so the clock must outlive the stopwatch.
ScanStopwatch::ScanStopwatch(support::Clock& clock)
    : clock(&clock), started(false), stopped(false), startClock(0), stopClock(0) {}

uint32_t ScanStopwatch::now() const {
    // Milliseconds, wrapping modulo 2^32 like the platform's tick counter.
    return static_cast<uint32_t>(static_cast<uint64_t>(clock->nowUs() / 1000));
}

void ScanStopwatch::Clear() {
    started = false;
    stopped = false;
}

void ScanStopwatch::Start() {
    if (started) {
        return;
    }
    started = true;
    startClock = now();
}

void ScanStopwatch::Stop() {
    if (stopped) {
        return;
    }
    stopped = true;
    stopClock = now();
}

int32_t ScanStopwatch::Elapsed() const {
    if (!started || !stopped) {
        return 0;
    }
    // Start 4294967290 and stop 10 give 16.
    return static_cast<int32_t>(stopClock - startClock);
}
