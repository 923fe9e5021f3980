/*
 * Formats the start of a byte buffer as hexadecimal text on the stack and sends it to the core log
 * as one message.
 */
#include "media/core/utils/RkDumpData.h"

#include "media/core/utils/RkCoreLog.h"

#include <algorithm>
#include <cstdio>

void RkDumpData::dumpActualData(const char* message, const uint8_t* data, int length) {
  constexpr const char* kTag = "DUMP_DATA";
  if (data == nullptr || length <= 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTag, "dump data failed, data is nil or len is not match data:%p len:%d\n",
                static_cast<const void*>(data), length);
    return;
  }
  // 100 bytes take at most 100 x 4 characters: well inside the buffer.
  char text[4096] = {};
  int used = 0;
  const int shown = std::min(length, 100);
  // Indexes 0, 16, 32 and so on start a row; %2x pads with a space, so byte 5 prints as " 5".
  for (int i = 0; i < shown; ++i) {
    used += std::snprintf(text + used, sizeof text - static_cast<size_t>(used), i % 16 == 0 ? "\n%2x " : "%2x ",
                          static_cast<unsigned>(data[i]));
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kTag, "%s, dump data: %s \n", message ? message : "", text);
}
