#include "media/api/RkMediaAssetFields.h"

#include "media/api/IRkAssetResourceLoader.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkHeldObject.h"
#include "media/api/RkLorvexEntryPoints.h"

RkMediaAssetFields::RkMediaAssetFields(const char16_t* url)
    : m_url(url), m_paramMap(RkGetUtilsFactory()->CreateMap()) {}

RkMediaAssetFields::~RkMediaAssetFields() {
  rkDropObject(m_headerMap);
  rkDropObject(m_paramMap);
  rkDropObject(m_resourceLoader);
}

int32_t RkMediaAssetFields::setUrlHeader(IRkMap* headers) {
  // The copy first: the host may hand back the map GetUrlHeader gave it.
  IRkMap* copy = nullptr;
  const int32_t result = headers ? headers->Clone(&copy) : 2;
  rkDropObject(m_headerMap);
  m_headerMap = copy;
  return result;
}

int32_t RkMediaAssetFields::setLongParam(const char16_t* key, int64_t value) {
  return m_paramMap ? m_paramMap->SetInt64(key, value) : 1;
}

int32_t RkMediaAssetFields::getLongParam(const char16_t* key, int64_t* value) {
  return m_paramMap ? m_paramMap->GetInt64(key, value) : 1;
}

int32_t RkMediaAssetFields::setStringParam(const char16_t* key, const char16_t* value) {
  return m_paramMap ? m_paramMap->SetString(key, value) : 1;
}

int32_t RkMediaAssetFields::getStringParam(const char16_t* key, const char16_t** value) {
  return m_paramMap ? m_paramMap->GetString(key, value) : 1;
}

int32_t RkMediaAssetFields::setResourceLoader(IRkAssetResourceLoader* loader) {
  // The loader is asked before the one held is dropped: the host may hand
  // back the loader GetResourceLoader gave it, which only the asset holds.
  if (loader && loader->GetListener()) {
    rkHoldObject(m_resourceLoader, loader);
    return 0;
  }
  rkDropObject(m_resourceLoader);
  return 2;
}
