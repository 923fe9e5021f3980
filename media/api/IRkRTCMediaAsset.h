// A real-time stream: the media URL and the RTC server URL given at creation.
// GetUrl is the one-clip description that carries them to the core.
#pragma once

#include "media/api/IRkMediaAsset.h"

class IRkRTCMediaAsset : public IRkMediaAsset {
 public:
  virtual const char16_t* GetMediaUrl() = 0;
  virtual const char16_t* GetRtcServerUrl() = 0;
};
