// Handed to the host's asset-expired listener: the host answers with the
// renewed asset, on any thread, and the player's download proxy takes it up.
#pragma once

#include "media/api/IRkRoot.h"

class IRkMediaAsset;

class IRkMediaAssetRequest : public IRkRoot {
 public:
  // `asset` may be null; it is passed on as it is. Returns at once.
  virtual void UpdateMediaAsset(IRkMediaAsset* asset) = 0;
};
