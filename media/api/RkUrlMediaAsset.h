// An asset played from a URL or file path (type 1).
#pragma once

#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/RkUrlMediaAssetImpl.h"

class RkUrlMediaAsset final : public RkUrlMediaAssetImpl<IRkUrlMediaAsset> {
 public:
  explicit RkUrlMediaAsset(const char16_t* url) : RkUrlMediaAssetImpl(url) {}
  int32_t GetMediaAssetType() override { return 1; }
};
