// One program (HLS variant) of the current clip as the SDK reports it
// (GetProgramInfo). Read-only; slot order is fixed.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkProgramInfo : public IRkRoot {
 public:
  virtual bool IsActive() = 0;
  virtual int32_t GetProgramId() = 0;
  virtual int64_t GetBandwidth() = 0;
  // The texts are the object's own, never null, and valid while a reference
  // is held.
  virtual const char16_t* GetResolution() = 0;
  virtual const char16_t* GetUrl() = 0;
};
