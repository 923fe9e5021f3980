/*
 * Turns numbers of one side into numbers the other side knows, by fixed lists and ranges without
 * shared state, and answers an unlisted value with a fixed fallback instead of passing it on.
 */
#include "media/api/RkPlayerAdapterMappings.h"

#include <algorithm>
#include <iterator>

namespace rk_adapter_map {

namespace {

// N is deduced from the array, so a list can grow without a separate count to keep in step.
template <size_t N>
bool listed(const int32_t (&values)[N], int32_t value) {
  return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

bool inRange(int32_t value, int32_t first, int32_t last) { return value >= first && value <= last; }

}  // namespace

bool isIntConfigKey(int32_t configKey) {
  static constexpr int32_t kIntKeys[] = {114, 116, 119, 122, 123, 200, 214, 300, 302,
                                         303, 310, 311, 312, 313, 404, 405, 450};
  return listed(kIntKeys, configKey);
}

// The ids follow no formula (1700 gives 2, 1701 gives 1), so a new key needs its own case.
int32_t runtimeOptionId(int32_t key) {
  switch (key) {
    case 1100: return 100;
    case 1101: return 102;
    case 1200: return 200;
    case 1300: return 300;
    case 1301: return 301;
    case 1400: return 400;
    case 1500: return 500;
    case 1700: return 2;
    case 1701: return 1;
    case 2000: return 3;
    default: return -1;
  }
}

// The core's modes are one higher: 0 to 3 become 1 to 4, and anything else, such as 7, gives 1,
// the same as mode 0.
int32_t coreSeekMode(int32_t mode) { return inRange(mode, 0, 3) ? mode + 1 : 1; }

int32_t coreSwitchMode(int32_t mode) { return inRange(mode, 1, 3) ? mode : 0; }

int32_t sdkTrackType(int32_t coreType) { return inRange(coreType, 1, 3) ? coreType : 0; }

int32_t sdkInfoForAsyncCall(int32_t callType) { return inRange(callType, 3, 6) ? callType : 0; }

int32_t sdkInfoForObject(int32_t info) { return (info == 500 || info == 501 || info == 503) ? info : 0; }

int32_t sdkDecoderType(int32_t decoderType) {
  return (decoderType == -1 || decoderType == 1 || decoderType == 101) ? decoderType : -1;
}

}  // namespace rk_adapter_map
