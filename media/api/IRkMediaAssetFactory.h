// Makes media assets, composition clips and resource loaders for the host
// (RkGetAssetFactory). Each new object carries one reference for the caller;
// null when memory runs out. A null URL gives an empty one.
#pragma once

class IRkAssetResourceLoader;
class IRkAssetResourceLoaderListener;
class IRkAudioMediaAsset;
class IRkDRMMediaAsset;
class IRkMediaComposition;
class IRkMediaCompositionTrackClip;
class IRkRTCMediaAsset;
class IRkSubtitleMediaAsset;
class IRkUrlMediaAsset;

class IRkMediaAssetFactory {
 public:
  virtual IRkUrlMediaAsset* CreateUrlMediaAsset(const char16_t* url) = 0;
  virtual IRkMediaCompositionTrackClip* CreateMediaCompositionTrackClip(const char16_t* url) = 0;
  virtual IRkMediaComposition* CreateMediaComposition() = 0;
  virtual IRkDRMMediaAsset* CreateDRMMediaAsset() = 0;
  virtual IRkRTCMediaAsset* CreateRTCMediaAsset(const char16_t* mediaUrl, const char16_t* rtcServerUrl) = 0;
  virtual IRkAudioMediaAsset* CreateAudioMediaAsset(const char16_t* url) = 0;
  virtual IRkSubtitleMediaAsset* CreateSubtitleMediaAsset(const char16_t* url) = 0;
  // The listener is kept as given, null included, without a reference.
  virtual IRkAssetResourceLoader* CreateAssetResourceLoader(IRkAssetResourceLoaderListener* listener) = 0;
  virtual ~IRkMediaAssetFactory() = default;
};
