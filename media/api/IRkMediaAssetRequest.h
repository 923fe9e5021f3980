// What a host receives with an expired media asset: it answers with the
// renewed asset through UpdateMediaAsset (null when it has none).
#pragma once

#include "media/api/IRkRoot.h"

class IRkMediaAsset;

class IRkMediaAssetRequest : public IRkRoot {
 public:
  virtual void UpdateMediaAsset(IRkMediaAsset* asset) = 0;
};
