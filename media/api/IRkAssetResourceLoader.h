// The bridge between a host's resource listener and the download-proxy
// library, made by IRkMediaAssetFactory::CreateAssetResourceLoader and
// attached to an asset with IRkMediaAsset::SetResourceLoader.
#pragma once

#include "media/api/IRkRoot.h"

class IRkAssetResourceLoaderListener;

class IRkAssetResourceLoader : public IRkRoot {
 public:
  // The listener given at creation (the loader holds no reference on it).
  virtual IRkAssetResourceLoaderListener* GetListener() = 0;
};
