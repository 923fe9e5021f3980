// The adapter's own fixed translations between SDK and core numbers (the
// shared tables are in RkValueTranslation.h). Every table
// is a constant, so first uses from several players at once cannot race.
#pragma once

#include <cstdint>

namespace rk_adapter_map {

// Whether a long option for this configuration key goes through setInt.
bool isIntConfigKey(int32_t configKey);
// SDK option key of 1000 and above -> the core's runtime option id; -1 none.
int32_t runtimeOptionId(int32_t sdkKey);
// SDK seek mode -> core seek mode.
int32_t coreSeekMode(int32_t mode);
// SDK definition-switch mode -> core switch mode.
int32_t coreSwitchMode(int32_t mode);
// Core track type -> SDK track type (1, 2, 3 kept, else 0).
int32_t sdkTrackType(int32_t coreType);

// Core async call type -> SDK info id; 0 for unknown types.
int32_t sdkInfoForAsyncCall(int32_t callType);
// Core object info -> SDK info id; 0 for unknown infos.
int32_t sdkInfoForObject(int32_t info);
// A decoder type as infos 203 and 204 may report it; -1 for unknown types.
int32_t sdkDecoderType(int32_t decoderType);

}  // namespace rk_adapter_map
