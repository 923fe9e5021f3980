// The operations URL, audio and subtitle assets share, over their interface.
#pragma once

#include "media/api/RkMediaAsset.h"
#include "media/api/RkUrlAssetFields.h"

// Each operation forwards to m_urlFields, so the logic exists once, outside the template, for all
// interfaces.
template <class Interface>
class RkUrlMediaAssetImpl : public RkMediaAsset<Interface> {
 public:
  int32_t AddBackupUrl(const char16_t* url) override { return m_urlFields.addBackupUrl(url); }
  // Null until AddBackupUrl has made the array; no reference is added for the caller.
  IRkArray* GetBackupUrls() override { return m_urlFields.backupUrls(); }
  // Stores any number unchecked, so the answer is 0 whatever the type.
  int32_t SetUrlType(int32_t type) override {
    m_urlFields.setUrlType(type);
    return 0;
  }
  int32_t GetUrlType() override { return m_urlFields.urlType(); }
  int32_t SetDownloadParamData(IRkDownloadParamData* params) override {
    m_urlFields.setDownloadParamData(params);
    return 0;
  }
  IRkDownloadParamData* GetDownloadParamData() override { return m_urlFields.downloadParamData(); }

 protected:
  // Protected because the derived asset is what gets created; it supplies the asset type.
  explicit RkUrlMediaAssetImpl(const char16_t* url) : RkMediaAsset<Interface>(url) {}

 private:
  RkUrlAssetFields m_urlFields;
};
