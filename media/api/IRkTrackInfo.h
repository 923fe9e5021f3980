// One track of the current clip as the SDK reports it (GetTrackInfo).
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkTrackInfo : public IRkRoot {
 public:
  // 1 video, 2 audio, 3 subtitle, 0 anything else.
  virtual int32_t GetTrackType() = 0;
  // Never null.
  virtual const char16_t* GetName() = 0;
  virtual bool IsSelected() = 0;
  virtual bool IsInternal() = 0;
  virtual bool IsExclusive() = 0;
};
