#include "media/core/utils/RkErrorCode.h"

namespace {

// Unsigned difference: codes below the base wrap to huge values and fail the test.
bool inRange(int32_t code, int32_t base, uint32_t span) {
  return static_cast<uint32_t>(code) - static_cast<uint32_t>(base) <= span;
}

}  // namespace

bool rkIsErrorInFamily(int32_t code, int32_t familyBase) { return inRange(code, familyBase, 9999); }

bool rkIsErrorInSubRange(int32_t code, int32_t rangeBase) { return inRange(code, rangeBase, 99); }

bool isNetworkError(int code) {
  return inRange(code, 11020000, 99) || inRange(code, 11022100, 99) || inRange(code, 11023050, 19) ||
         inRange(code, 11023250, 19) || code == 11021003 || code == 11022002;
}
