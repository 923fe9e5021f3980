/*
 * Makes the SDK's media assets, track clips, compositions and resource loaders, handing each out
 * through its interface. The factory keeps no state and no list of what it made: a call passes its
 * arguments to the constructor and gives the new object's first reference to the caller, who
 * releases it. When there is no memory for the object itself the answer is null, so callers test
 * the pointer before use.
 */
#include "media/api/RkMediaAssetFactory.h"

#include <new>

#include "media/api/RkAssetResourceLoader.h"
#include "media/api/RkAudioMediaAsset.h"
#include "media/api/RkDRMMediaAsset.h"
#include "media/api/RkMediaComposition.h"
#include "media/api/RkMediaCompositionTrackClip.h"
#include "media/api/RkRTCMediaAsset.h"
#include "media/api/RkSubtitleMediaAsset.h"
#include "media/api/RkUrlMediaAsset.h"

IRkUrlMediaAsset* RkMediaAssetFactory::CreateUrlMediaAsset(const char16_t* url) {
  return new (std::nothrow) RkUrlMediaAsset(url);
}

// The clip takes its process-wide id while it is constructed, so a failed allocation uses up no
// id.
IRkMediaCompositionTrackClip* RkMediaAssetFactory::CreateMediaCompositionTrackClip(const char16_t* url) {
  return new (std::nothrow) RkMediaCompositionTrackClip(url);
}

IRkMediaComposition* RkMediaAssetFactory::CreateMediaComposition() { return new (std::nothrow) RkMediaComposition(); }

IRkDRMMediaAsset* RkMediaAssetFactory::CreateDRMMediaAsset() { return new (std::nothrow) RkDRMMediaAsset(); }

IRkRTCMediaAsset* RkMediaAssetFactory::CreateRTCMediaAsset(const char16_t* mediaUrl, const char16_t* rtcServerUrl) {
  return new (std::nothrow) RkRTCMediaAsset(mediaUrl, rtcServerUrl);
}

IRkAudioMediaAsset* RkMediaAssetFactory::CreateAudioMediaAsset(const char16_t* url) {
  return new (std::nothrow) RkAudioMediaAsset(url);
}

IRkSubtitleMediaAsset* RkMediaAssetFactory::CreateSubtitleMediaAsset(const char16_t* url) {
  return new (std::nothrow) RkSubtitleMediaAsset(url);
}

IRkAssetResourceLoader* RkMediaAssetFactory::CreateAssetResourceLoader(IRkAssetResourceLoaderListener* listener) {
  return new (std::nothrow) RkAssetResourceLoader(listener);
}
