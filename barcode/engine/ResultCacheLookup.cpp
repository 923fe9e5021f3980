/*
 * Scans remembered records from the front and stops at the first with an info, so the result
 * relies on newest-first order.
 */
#include "barcode/engine/ResultCacheLookup.h"

#include "barcode/core/common/Diagnostics.h"

bool predictResultFromCache(const std::vector<OvrinPublicRecord>& entries, OvrinResultInfo& info) {
    for (const OvrinPublicRecord& entry : entries) {
        if (entry.hasInfo == 0) continue;
        info = entry.info;
        bcode::diagnostic("predictResultFromeCache sucess,from pre frame_num:%d", entry.frameNumber);
        return true;
    }
    return false;
}
