// An object a caller may attach to the reader hints to watch the points a
// search considers. Searches that report points call it for each new one.
#pragma once

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ResultPoint.h"

namespace bcode {

class ResultPointObserver : public Counted {
public:
    virtual void foundPossibleResultPoint(const ResultPoint& point) = 0;
};

}  // namespace bcode
