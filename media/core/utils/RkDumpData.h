// Debugging aid: logs the first bytes of a buffer in hexadecimal.
#pragma once

#include <cstdint>

class RkDumpData {
 public:
  // Logs "<message>, dump data: " and up to 100 bytes as "%2x " values,
  // 16 to a line, each line started with a line feed (level 2, tag DUMP_DATA).
  static void dumpActualData(const char* message, const uint8_t* data, int length);
};
