/*
 * Creates the backup URL array on first use and looks after the two objects these fields hold.
 */
#include "media/api/RkUrlAssetFields.h"

#include "media/api/IRkArray.h"
#include "media/api/IRkDownloadParamData.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkHeldObject.h"
#include "media/api/RkLorvexEntryPoints.h"

RkUrlAssetFields::~RkUrlAssetFields() {
  rkDropObject(m_backupUrls);
  rkDropObject(m_downloadParams);
}

int32_t RkUrlAssetFields::addBackupUrl(const char16_t* url) {
  // Until a first call gets this far, backupUrls() gives null; if the array cannot be made, the
  // answer is 1.
  if (!m_backupUrls) m_backupUrls = RkGetUtilsFactory()->CreateArray();
  if (!m_backupUrls) return 1;
  return m_backupUrls->AddString(url);
}

void RkUrlAssetFields::setDownloadParamData(IRkDownloadParamData* params) { rkHoldObject(m_downloadParams, params); }
