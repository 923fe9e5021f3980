// The adapter's fixed translations between SDK and core numbers. Every table
// is a constant, so first uses from several players at once cannot race.
#pragma once

#include <cstdint>

namespace rk_adapter_map {

// SDK option key below 1000 -> init-configuration key; -1 when it has none.
int32_t initConfigKey(int32_t sdkKey);
// Whether a long option for this configuration key goes through setInt.
bool isIntConfigKey(int32_t configKey);
// SDK option key of 1000 and above -> the core's runtime option id; -1 none.
int32_t runtimeOptionId(int32_t sdkKey);
// SetVideoGravity value -> presenter scale mode.
int32_t scaleMode(int32_t gravity);
// SDK seek mode -> core seek mode.
int32_t coreSeekMode(int32_t mode);
// SDK definition-switch mode -> core switch mode.
int32_t coreSwitchMode(int32_t mode);
// SDK property id -> core property id; -1 for unknown ids.
int32_t corePropertyId(int32_t id);
// Core track type -> SDK track type (1, 2, 3 kept, else 0).
int32_t sdkTrackType(int32_t coreType);

// Core async call type -> SDK info id; 0 for unknown types.
int32_t sdkInfoForAsyncCall(int32_t callType);
// Core integer info -> SDK info id; 0 for unknown infos.
int32_t sdkInfoForLong(int32_t info);
// Core object info -> SDK info id; 0 for unknown infos.
int32_t sdkInfoForObject(int32_t info);
// Core error type -> SDK error type; -1 for unknown types.
int32_t sdkErrorType(int32_t errorType);
// A decoder type as infos 203 and 204 may report it; -1 for unknown types.
int32_t sdkDecoderType(int32_t decoderType);

}  // namespace rk_adapter_map
