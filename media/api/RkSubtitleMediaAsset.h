// An external subtitle file (type 6), with a name and a text for the host.
#pragma once

#include "media/api/IRkSubtitleMediaAsset.h"
#include "media/api/RkUrlMediaAssetImpl.h"
#include "media/api/RkWideText.h"

class RkSubtitleMediaAsset final : public RkUrlMediaAssetImpl<IRkSubtitleMediaAsset> {
 public:
  explicit RkSubtitleMediaAsset(const char16_t* url) : RkUrlMediaAssetImpl(url) {}
  int32_t GetMediaAssetType() override { return 6; }
  void SetName(const char16_t* name) override { m_name.set(name); }
  const char16_t* GetName() override { return m_name.get(); }
  void SetExtraInfo(const char16_t* info) override { m_extraInfo.set(info); }
  const char16_t* GetExtraInfo() override { return m_extraInfo.get(); }

 private:
  RkWideText m_name;
  RkWideText m_extraInfo;
};
