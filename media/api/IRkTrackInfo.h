// One track of the current clip as the SDK reports it (GetTrackInfo).
// Read-only; slot order is fixed.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkTrackInfo : public IRkRoot {
 public:
  // 1 video, 2 audio, 3 subtitle, 0 anything else.
  virtual int32_t GetTrackType() = 0;
  // The object's own text, never null, valid while a reference is held.
  virtual const char16_t* GetName() = 0;
  virtual bool IsSelected() = 0;
  virtual bool IsInternal() = 0;
  virtual bool IsExclusive() = 0;
};
