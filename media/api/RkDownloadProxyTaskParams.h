// Turns what the SDK knows about a medium (URL, backup URLs, request headers,
// download parameter object) into the download-proxy library's play-task
// parameter object, under the library's "dl_param_" keys.
#pragma once

#include <cstdint>

#include "media/api/IRkDLProxyFactory.h"

class IRkArray;
class IRkDownloadParamData;
class IRkMap;

// The library's object (the caller hands it to the library and destroys it
// with the factory's DestroyPlayTaskParam), or null without a library.
rkdlproxy::IRkDLPlayTaskParam* BuildPlayTaskParam(const char16_t* url, IRkArray* backupUrls,
                                                  IRkDownloadParamData* params, int32_t dataType, IRkMap* headers);
// Writes the rows of the object's kind; nothing when either is null.
void FillTaskParamMap(IRkDownloadParamData* params, rkdlproxy::IRkDLMap* map);
// The SDK's data type as the library's code: 0 to 11 kept, 16 -> 12, else 0.
int32_t ToProxyDataType(int32_t dataType);
// 1 to 6 and 9 to 21 kept, every other code 0.
int32_t ToProxyCode(int32_t code);
