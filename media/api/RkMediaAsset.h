// The common operations of every asset class, over its interface: the asset
// adds GetMediaAssetType, its own operations, and for a described asset its
// own GetUrl.
#pragma once

#include "media/api/RkMediaAssetFields.h"
#include "media/api/RkRoot.h"

template <class Interface>
class RkMediaAsset : public RkRoot<Interface> {
 public:
  const char16_t* GetUrl() override { return m_fields.url(); }
  int32_t SetUrlHeader(IRkMap* headers) override { return m_fields.setUrlHeader(headers); }
  IRkMap* GetUrlHeader() override { return m_fields.urlHeader(); }
  int32_t SetLongParam(const char16_t* key, int64_t value) override { return m_fields.setLongParam(key, value); }
  int32_t GetLongParam(const char16_t* key, int64_t* value) override { return m_fields.getLongParam(key, value); }
  int32_t SetStringParam(const char16_t* key, const char16_t* value) override {
    return m_fields.setStringParam(key, value);
  }
  int32_t GetStringParam(const char16_t* key, const char16_t** value) override {
    return m_fields.getStringParam(key, value);
  }
  int32_t SetResourceLoader(IRkAssetResourceLoader* loader) override { return m_fields.setResourceLoader(loader); }
  IRkAssetResourceLoader* GetResourceLoader() override { return m_fields.resourceLoader(); }

 protected:
  explicit RkMediaAsset(const char16_t* url) : m_fields(url) {}

 private:
  RkMediaAssetFields m_fields;
};
