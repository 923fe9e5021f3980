/*
 * Steadies decoded results across scans: each call stores a record, newest first, then answers
 * with the latest remembered text and the share of records agreeing with it.
 */
#include "barcode/engine/OvrinInfoFilter.h"

#include <algorithm>
#include <utility>

#include "barcode/engine/ResultCacheLookup.h"

// Only the upper end is bounded; with a capacity of 1 or less, Filter still keeps one record.
OvrinInfoFilter::OvrinInfoFilter(int32_t capacity) : capacity_(std::min(capacity, kMaxCapacity)) {}

OvrinPublicRecord& OvrinInfoFilter::Filter(OvrinPublicRecord& out, const OvrinBox* box, const OvrinResultInfo* info,
                                           int32_t scanCounter) {
    OvrinPublicRecord entry;
    if (box != nullptr) {
        entry.hasBox = 1;
        entry.box = *box;
    }
    if (info != nullptr) {
        entry.hasInfo = 1;
        entry.info = *info;
        entry.confidence = 1.0f;
    }
    entry.frameNumber = scanCounter;
    entry.frameDistance = 0;
    // Copied before entry is moved from; this stands as the answer when no remembered record has
    // info.
    out = entry;

    // A full filter forgets its oldest record before taking the new one, so
    // the new one always counts in the share.
    if (!entries_.empty() && static_cast<int64_t>(entries_.size()) >= capacity_) entries_.pop_back();
    entries_.insert(entries_.begin(), std::move(entry));

    const OvrinPublicRecord* reference = nullptr;
    int votes = 0;
    for (const OvrinPublicRecord& remembered : entries_) {
        if (remembered.hasInfo == 0) continue;
        if (reference == nullptr) {
            reference = &remembered;
            votes = 1;
        } else if (remembered.info.text == reference->info.text) {
            ++votes;
        }
    }
    if (reference == nullptr) return out;
    out.hasInfo = 1;
    out.info = reference->info;
    out.box = reference->box;
    // Records without info cast no vote but still count in the divisor: texts A, none, A, B give 2
    // / 4 = 0.5.
    out.confidence = static_cast<float>(votes) / static_cast<float>(entries_.size());
    // 0 when this scan decoded; a reference from scan 9 seen at scan 12 gives 3.
    out.frameDistance = scanCounter - reference->frameNumber;
    return out;
}

bool OvrinInfoFilter::PredictFromCache(const OvrinBox& /*box*/, OvrinResultInfo& info) const {
    return predictResultFromCache(entries_, info);
}
