#include "media/api/RkPlayerAdapterMappings.h"

#include <algorithm>
#include <iterator>

namespace rk_adapter_map {

namespace {

template <size_t N>
bool listed(const int32_t (&values)[N], int32_t value) {
  return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

bool inRange(int32_t value, int32_t first, int32_t last) { return value >= first && value <= last; }

}  // namespace

int32_t initConfigKey(int32_t key) {
  switch (key) {
    case 126: return 127;
    case 204: return 214;
    case 205: return 207;
    case 206: return 208;
    default: break;
  }
  static constexpr int32_t kSameKeys[] = {216, 400, 401, 410, 411, 412, 415, 417};
  const bool same = (inRange(key, 100, 125) && key != 116) || inRange(key, 200, 203) || inRange(key, 300, 303) ||
                    inRange(key, 310, 313) || inRange(key, 404, 408) || listed(kSameKeys, key);
  return same ? key : -1;
}

bool isIntConfigKey(int32_t configKey) {
  static constexpr int32_t kIntKeys[] = {114, 116, 119, 122, 123, 200, 214, 300, 302,
                                         303, 310, 311, 312, 313, 404, 405, 450};
  return listed(kIntKeys, configKey);
}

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

int32_t scaleMode(int32_t gravity) {
  static constexpr int32_t kModes[] = {4, 0, 1, 2, 3, 5, 6};
  return inRange(gravity, 0, 6) ? kModes[gravity] : 4;
}

int32_t coreSeekMode(int32_t mode) { return inRange(mode, 0, 3) ? mode + 1 : 1; }

int32_t coreSwitchMode(int32_t mode) { return inRange(mode, 1, 3) ? mode : 0; }

int32_t corePropertyId(int32_t id) {
  if (id == 0) return 0;
  if (inRange(id, 1, 4)) return 99 + id;
  if (inRange(id, 5, 10)) return 196 + id;
  if (id == 11) return 208;
  if (id == 12) return 209;
  return -1;
}

int32_t sdkTrackType(int32_t coreType) { return inRange(coreType, 1, 3) ? coreType : 0; }

int32_t sdkInfoForAsyncCall(int32_t callType) { return inRange(callType, 3, 6) ? callType : 0; }

int32_t sdkInfoForLong(int32_t info) {
  if (info == 153) return 152;
  static constexpr int32_t kSame[] = {150, 151, 200, 201, 251, 252};
  return (inRange(info, 101, 107) || inRange(info, 203, 208) || listed(kSame, info)) ? info : 0;
}

int32_t sdkInfoForObject(int32_t info) { return (info == 500 || info == 501 || info == 503) ? info : 0; }

int32_t sdkErrorType(int32_t errorType) {
  static constexpr int32_t kKept[] = {1000, 1001, 1100, 1101, 1102, 1103, 1104, 1200, 1210,
                                      1211, 1220, 1221, 1230, 1231, 1300, 1500, 1600};
  return listed(kKept, errorType) ? errorType : -1;
}

int32_t sdkDecoderType(int32_t decoderType) {
  return (decoderType == -1 || decoderType == 1 || decoderType == 101) ? decoderType : -1;
}

}  // namespace rk_adapter_map
