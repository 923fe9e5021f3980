// What URL, audio and subtitle assets add to every asset: backup URLs, the URL
// type and the download parameters, with the operations that use them.
#pragma once

#include <cstdint>

class IRkArray;
class IRkDownloadParamData;

class RkUrlAssetFields {
 public:
  RkUrlAssetFields() = default;
  ~RkUrlAssetFields();
  RkUrlAssetFields(const RkUrlAssetFields&) = delete;
  RkUrlAssetFields& operator=(const RkUrlAssetFields&) = delete;

  int32_t addBackupUrl(const char16_t* url);
  IRkArray* backupUrls() const { return m_backupUrls; }
  void setUrlType(int32_t type) { m_urlType = type; }
  int32_t urlType() const { return m_urlType; }
  void setDownloadParamData(IRkDownloadParamData* params);
  IRkDownloadParamData* downloadParamData() const { return m_downloadParams; }

 private:
  IRkArray* m_backupUrls = nullptr;
  int32_t m_urlType = 0;
  IRkDownloadParamData* m_downloadParams = nullptr;
};
