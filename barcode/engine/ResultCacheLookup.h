#pragma once

#include <vector>

#include "barcode/engine/OvrinPublicRecord.h"
#include "barcode/engine/OvrinResultInfo.h"

// A track's remembered records, newest first: the first that holds a result
// info wins. Copies it into `info`, reports the scan it came from on the
// diagnostic sink and returns true; false and `info` untouched when none has one.
bool predictResultFromCache(const std::vector<OvrinPublicRecord>& entries, OvrinResultInfo& info);
