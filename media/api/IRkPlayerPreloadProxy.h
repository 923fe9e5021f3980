// Has the download-proxy library fetch the start of a network medium before a
// player plays it (IRkPlayerDownloadProxyFactory::CreatePlayerPreloadProxy).
// The host must not overlap its calls.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkMediaAsset;
class IRkPlayerPreloadListener;

class IRkPlayerPreloadProxy : public IRkRoot {
 public:
  // Tasks started later report to this listener; earlier ones keep theirs.
  virtual void SetPreloadListener(IRkPlayerPreloadListener* listener) = 0;
  // The task's play id; -1 without a library, 0 for an asset that is not a URL.
  virtual int32_t StartPreload(IRkMediaAsset* asset) = 0;
  virtual void StopPreload(int32_t playId) = 0;
  virtual void SetProxyCode(int32_t code) = 0;
  virtual bool IsProxyReady() = 0;
  // Always the empty text.
  virtual const char16_t* GetPreloadText(int32_t what) = 0;
};
