// A DRM-protected medium: its URL, the DRM type and the DRM properties (keys
// kRkDRMPropertyKey..., RkLorvexEntryPoints.h). GetUrl is the one-clip
// description that carries them to the core.
#pragma once

#include "media/api/IRkMediaAsset.h"

class IRkDRMMediaAsset : public IRkMediaAsset {
 public:
  virtual void SetDrmType(int32_t type) = 0;
  virtual int32_t GetDrmType() = 0;
  // The first value stored under a key stays; a null key or value is ignored.
  virtual void SetDrmProperty(const char16_t* key, const char16_t* value) = 0;
  // The stored value; an empty text for a null or absent key.
  virtual const char16_t* GetDrmProperty(const char16_t* key) = 0;
  // Copies the URL; null leaves it as it was.
  virtual void SetMediaUrl(const char16_t* url) = 0;
  virtual const char16_t* GetMediaUrl() = 0;
};
