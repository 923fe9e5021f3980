#pragma once

#include <cstdint>
#include <vector>

#include "barcode/engine/OvrinBox.h"
#include "barcode/engine/OvrinPublicRecord.h"
#include "barcode/engine/OvrinResultInfo.h"

// Smooths what one code track reports over consecutive scans: remembers the
// track's last records, newest first, and answers with the newest decoded
// text, the share of remembered records that agree with it and how many
// scans ago it was decoded.
class OvrinInfoFilter {
public:
    // Capacities above this still keep this many entries.
    static constexpr int32_t kMaxCapacity = 15;

    // Keeps at most min(capacity, kMaxCapacity) entries.
    explicit OvrinInfoFilter(int32_t capacity);

    // Remembers a record of (box, info) made at `scanCounter` (either may be
    // null: not offered) and returns it in `out`, with the newest decoded
    // info, its box, its agreement share and its distance when there is one.
    OvrinPublicRecord& Filter(OvrinPublicRecord& out, const OvrinBox* box, const OvrinResultInfo* info,
                              int32_t scanCounter);
    // The newest remembered info into `info`; false and `info` untouched when
    // no entry holds one. The box is not consulted.
    bool PredictFromCache(const OvrinBox& box, OvrinResultInfo& info) const;

    int32_t capacity() const { return capacity_; }
    const std::vector<OvrinPublicRecord>& entries() const { return entries_; }

private:
    std::vector<OvrinPublicRecord> entries_;
    int32_t capacity_;
};
