// What every media asset holds: its URL, its own copy of the request
// headers, its parameter map and its resource loader, with the operations of
// IRkMediaAsset that use them. The asset classes forward to it
// (RkMediaAsset); it releases what it holds when the asset goes.
#pragma once

#include <cstdint>

#include "media/api/RkWideText.h"

class IRkAssetResourceLoader;
class IRkMap;

class RkMediaAssetFields {
 public:
  // Null gives an empty URL. The parameter map comes from the utility
  // factory; without it the parameter operations answer 1.
  explicit RkMediaAssetFields(const char16_t* url);
  ~RkMediaAssetFields();
  RkMediaAssetFields(const RkMediaAssetFields&) = delete;
  RkMediaAssetFields& operator=(const RkMediaAssetFields&) = delete;

  const char16_t* url() const { return m_url.get(); }
  // Drops the copy held so far; a null map leaves none and answers 2.
  int32_t setUrlHeader(IRkMap* headers);
  IRkMap* urlHeader() const { return m_headerMap; }
  int32_t setLongParam(const char16_t* key, int64_t value);
  int32_t getLongParam(const char16_t* key, int64_t* value);
  int32_t setStringParam(const char16_t* key, const char16_t* value);
  int32_t getStringParam(const char16_t* key, const char16_t** value);
  int32_t setResourceLoader(IRkAssetResourceLoader* loader);
  IRkAssetResourceLoader* resourceLoader() const { return m_resourceLoader; }

 private:
  RkWideText m_url;
  IRkMap* m_headerMap = nullptr;
  IRkMap* m_paramMap = nullptr;
  IRkAssetResourceLoader* m_resourceLoader = nullptr;
};
