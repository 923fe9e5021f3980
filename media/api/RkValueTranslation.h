// The fixed translations of values that cross between the SDK's numbering and
// the core's. Each function owns one table, built on its first call (safe
// against concurrent first calls) and only read afterwards; a value not in the
// table gives the function's fixed default.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct IRkMap;

namespace rk_lorvex {

// Core error type -> SDK error type; -1 when not in the table.
int32_t ConvertCoreErrorType(int32_t coreErrorType);
// SDK property id -> core property id; -1 when not in the table.
int32_t ConvertPropertyId(int32_t sdkPropertyId);
// SDK optional-parameter key (below 1000) -> core init-configuration key; -1
// when the option has no effect.
int32_t ConvertOptionalParamKey(int32_t sdkKey);
// Core info type -> SDK info type; 0 when not in the table.
int32_t ConvertCoreInfoType(int32_t coreInfoType);
// SDK video gravity -> core scale mode; 4 (centre) when not in the table.
int32_t ConvertVideoGravity(int32_t gravity);
// Core pixel format -> SDK pixel format; -1 when not in the table.
int32_t ConvertCorePixelFormat(int32_t corePixelFormat);
// Core channel-layout mask -> SDK mask; 0 when not in the table.
uint64_t ConvertCoreChannelLayout(uint64_t coreChannelLayout);
// Adds the text pairs of an SDK map (may be null) to an ordered UTF-8 map; a
// key already in the output keeps its value, a null key is skipped.
void ConvertHeaderMap(IRkMap* map, std::map<std::string, std::string>& output);

}  // namespace rk_lorvex
