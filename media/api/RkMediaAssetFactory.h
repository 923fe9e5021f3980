// The process-wide maker of assets, clips and resource loaders (RkGetAssetFactory).
#pragma once

#include "media/api/IRkMediaAssetFactory.h"

// Declares the factory that hands out new SDK objects by interface pointer. It has no fields, so
// calls share nothing through it. The pointers come with the object's first reference, or are null
// when its memory can't be allocated.
class RkMediaAssetFactory final : public IRkMediaAssetFactory {
 public:
  IRkUrlMediaAsset* CreateUrlMediaAsset(const char16_t* url) override;
  IRkMediaCompositionTrackClip* CreateMediaCompositionTrackClip(const char16_t* url) override;
  IRkMediaComposition* CreateMediaComposition() override;
  IRkDRMMediaAsset* CreateDRMMediaAsset() override;
  IRkRTCMediaAsset* CreateRTCMediaAsset(const char16_t* mediaUrl, const char16_t* rtcServerUrl) override;
  IRkAudioMediaAsset* CreateAudioMediaAsset(const char16_t* url) override;
  IRkSubtitleMediaAsset* CreateSubtitleMediaAsset(const char16_t* url) override;
  IRkAssetResourceLoader* CreateAssetResourceLoader(IRkAssetResourceLoaderListener* listener) override;
};
