// The option parameters a host builds for IRkPlayer::SetPlayerOptionalParam,
// bound by name in libRkLorvex.so. Each returns a new IRkOptionalParam with
// one reference for the caller: the key, the type, and its value block filled
// (the key repeated in the block, unused values zero), every other block zero.
// A string builder copies each non-null text, so the caller's buffers may
// change afterwards; a null text stays null. An array builder adds a
// reference to a non-null array and leaves every block's key 0. Null when
// memory runs out; nothing is thrown.
#pragma once

#include <cstdint>

#include "media/api/RkLorvexExport.h"

class IRkArray;
class IRkOptionalParam;

extern "C" {

RK_LORVEX_EXPORT IRkOptionalParam* RkBuildLongParam(int32_t key, int64_t value);
RK_LORVEX_EXPORT IRkOptionalParam* RkBuildLongParamEx(int32_t key, int64_t value, int64_t param1, int64_t param2);
RK_LORVEX_EXPORT IRkOptionalParam* RkBuildFloatParam(int32_t key, float value);
RK_LORVEX_EXPORT IRkOptionalParam* RkBuildFloatParamEx(int32_t key, float value, float param1, float param2);
RK_LORVEX_EXPORT IRkOptionalParam* RkBuildBoolParam(int32_t key, bool value);
RK_LORVEX_EXPORT IRkOptionalParam* RkBuildBoolParamEx(int32_t key, bool value, bool param1, bool param2);
RK_LORVEX_EXPORT IRkOptionalParam* RkBuildStringParam(int32_t key, const char16_t* value);
RK_LORVEX_EXPORT IRkOptionalParam* RkBuildStringParamEx(int32_t key, const char16_t* value, const char16_t* param1,
                                                        const char16_t* param2);
// Its elements are read as 32-bit integers.
RK_LORVEX_EXPORT IRkOptionalParam* RkBuildArrayParam(int32_t key, IRkArray* array);
// Its elements are read as texts.
RK_LORVEX_EXPORT IRkOptionalParam* RkBuildStringArrayParam(int32_t key, IRkArray* array);

}  // extern "C"
