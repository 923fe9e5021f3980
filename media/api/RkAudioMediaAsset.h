// An extra audio track (type 5), with a name for the host's track list.
#pragma once

#include "media/api/IRkAudioMediaAsset.h"
#include "media/api/RkUrlMediaAssetImpl.h"
#include "media/api/RkWideText.h"

class RkAudioMediaAsset final : public RkUrlMediaAssetImpl<IRkAudioMediaAsset> {
 public:
  explicit RkAudioMediaAsset(const char16_t* url) : RkUrlMediaAssetImpl(url) {}
  int32_t GetMediaAssetType() override { return 5; }
  void SetName(const char16_t* name) override { m_name.set(name); }
  const char16_t* GetName() override { return m_name.get(); }

 private:
  RkWideText m_name;
};
