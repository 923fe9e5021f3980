// What a player plays: a URL, a composition of clips, a DRM-protected or an
// RTC medium, an extra audio track or a subtitle file. The player passes
// GetUrl's text to the core. Results: 0 done; 1 the asset has no parameter
// map (or a list could not be made); 2 a null argument, an absent key or a
// refused object; 3 a value of another type. Texts are zero-terminated UTF-16.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkAssetResourceLoader;
class IRkMap;

class IRkMediaAsset : public IRkRoot {
 public:
  // 1 URL, 2 composition, 3 DRM, 4 RTC, 5 audio track, 6 subtitle.
  virtual int32_t GetMediaAssetType() = 0;
  // The URL, or for a composition, DRM and RTC asset the description text
  // built now (valid until the next GetUrl).
  virtual const char16_t* GetUrl() = 0;
  // Keeps a copy of the headers; later changes of the host's map do not reach it.
  virtual int32_t SetUrlHeader(IRkMap* headers) = 0;
  // The asset's copy, without an added reference; null when none was set.
  virtual IRkMap* GetUrlHeader() = 0;
  // The first value stored under a key stays, whatever its type.
  virtual int32_t SetLongParam(const char16_t* key, int64_t value) = 0;
  virtual int32_t GetLongParam(const char16_t* key, int64_t* value) = 0;
  virtual int32_t SetStringParam(const char16_t* key, const char16_t* value) = 0;
  // Points into the asset's own text.
  virtual int32_t GetStringParam(const char16_t* key, const char16_t** value) = 0;
  // Drops the loader held so far, then keeps the new one (with a reference);
  // 2 and no loader for a null one or one without a listener.
  virtual int32_t SetResourceLoader(IRkAssetResourceLoader* loader) = 0;
  virtual IRkAssetResourceLoader* GetResourceLoader() = 0;
};
