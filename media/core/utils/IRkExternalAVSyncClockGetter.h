// A media clock kept by the embedding application, read by the A/V sync
// manager in its external-clock mode.
#pragma once

#include <cstdint>

class IRkExternalAVSyncClockGetter {
 public:
  virtual ~IRkExternalAVSyncClockGetter() = default;
  // The clock in milliseconds, RK_NOPTS while the application has none.
  virtual int64_t getClockMs() = 0;
};
