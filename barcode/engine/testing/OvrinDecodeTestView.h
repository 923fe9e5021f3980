/*
 * Gives tests read-only access to an engine's internal state through a const pointer. The getters
 * take no snapshot but read the engine when called, so a test can keep one view and query it again
 * after each scan.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "barcode/engine/OvrinDecode.h"

// Reads the engine state that only tests look at: the video-mode counters,
// averages and flags the result protocol keeps between scans.
class OvrinDecodeTestView {
public:
    // The view does not own the engine, which must outlive it.
    explicit OvrinDecodeTestView(const OvrinDecode& engine) : engine_(&engine) {}

    // Returned by reference, so copy the list to compare it with its state after a later scan.
    const std::vector<int32_t>& countHistory() const { return engine_->countHistory_; }
    int32_t averageDetectorMs() const { return engine_->averageDetectorMs_; }
    int32_t detectorMs() const { return engine_->detectorMs_; }
    // Read from the engine's tuning, unlike the other getters.
    int32_t frameGap() const { return engine_->tuning_.frameGap; }
    bool resultsStable() const { return engine_->resultsStable_; }
    int32_t scansSinceHit() const { return engine_->scansSinceHit_; }
    int32_t scanCounter() const { return engine_->scanCounter_; }
    int32_t trackIdCounter() const { return engine_->trackIdCounter_; }
    int32_t nextFrameSlot() const { return engine_->nextFrameSlot_; }
    bool detectorLoaded() const { return engine_->detectorLoaded_; }
    const std::vector<std::string>& recentTexts() const { return engine_->recentTexts_; }
    const std::vector<std::string>& seenTexts() const { return engine_->seenTexts_; }

private:
    const OvrinDecode* engine_;
};
