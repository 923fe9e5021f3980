// Log lines of the multi-process library go to the SDK's log singleton with
// their source position. RkLog formats nothing while no host callback is set.
#pragma once

#include "media/common/RkLog.h"

#define RKMP_LOG(level, tag, ...) RkLog::GetInstance().DoLogA((level), (tag), __FILE__, __LINE__, __func__, __VA_ARGS__)
