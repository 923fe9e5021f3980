#pragma once

#include "barcode/core/common/ResultPoint.h"

namespace bcode {
namespace oned {

// The point class of the one-dimensional readers: a plain ResultPoint.
class OneDResultPoint : public ResultPoint {
public:
    OneDResultPoint(float x, float y) : ResultPoint(x, y) {}
};

}  // namespace oned
}  // namespace bcode
