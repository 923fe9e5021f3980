// A real-time stream (type 4). GetUrl builds its one-clip description anew on
// every call.
#pragma once

#include <string>

#include "media/api/IRkRTCMediaAsset.h"
#include "media/api/RkMediaAsset.h"
#include "media/api/RkWideText.h"

class RkRTCMediaAsset final : public RkMediaAsset<IRkRTCMediaAsset> {
 public:
  // Null texts stay empty.
  RkRTCMediaAsset(const char16_t* mediaUrl, const char16_t* rtcServerUrl)
      : RkMediaAsset(nullptr), m_mediaUrl(mediaUrl), m_rtcServerUrl(rtcServerUrl) {}

  int32_t GetMediaAssetType() override { return 4; }
  const char16_t* GetUrl() override;
  const char16_t* GetMediaUrl() override { return m_mediaUrl.get(); }
  const char16_t* GetRtcServerUrl() override { return m_rtcServerUrl.get(); }

 private:
  RkWideText m_mediaUrl;
  RkWideText m_rtcServerUrl;
  std::u16string m_description;
};
