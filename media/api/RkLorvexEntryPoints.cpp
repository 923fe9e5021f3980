#include "media/api/RkLorvexEntryPoints.h"

#include "media/api/RkAudioDeviceEnumerator.h"
#include "media/api/RkMediaAssetFactory.h"
#include "media/api/RkPlayerDownloadProxyFactory.h"
#include "media/api/RkPlayerFactory.h"
#include "media/api/RkPlayerManager.h"
#include "media/api/RkUtilsFactory.h"
#include "media/api/RkVideoFrameBufferFactory.h"

// Function-local statics: built once on the first call, also when threads
// race on it, and destroyed when the library unloads. The download-proxy
// factory holds nothing and has no destructor to run.

IRkUtilsFactory* RkGetUtilsFactory() {
  static RkUtilsFactory factory;
  return &factory;
}

IRkVideoFrameBufferFactory* RkGetRkVideoFrameBufferFactory() {
  static RkVideoFrameBufferFactory factory;
  return &factory;
}

IRkMediaAssetFactory* RkGetAssetFactory() {
  static RkMediaAssetFactory factory;
  return &factory;
}

IRkPlayerDownloadProxyFactory* RkGetDownloadProxyFactory() {
  static RkPlayerDownloadProxyFactory factory;
  return &factory;
}

IRkPlayerManager* RkGetRkPlayerManager() { return &RkPlayerManager::GetInstance(); }

IRkAudioDeviceEnumerator* RkGetRkAudioDeviceEnumerator() { return &RkAudioDeviceEnumerator::GetInstance(); }

IRkPlayerFactory* RkGetPlayerFactory() {
  static RkPlayerFactory factory;
  return &factory;
}

// In writable data, as hosts built against the SDK expect.
const char16_t* kRkDRMPropertyKeyProvisionUrl = u"drm_property_provision_url";
const char16_t* kRkDRMPropertyKeyLicenseUrl = u"drm_property_license_url";
const char16_t* kRkDRMPropertyKeySavePath = u"drm_property_save_path";
const char16_t* kRkDRMPropertyKeyGUID = u"drm_property_guid";
const char16_t* kRkDRMPropertyKeyAppver = u"drm_property_app_ver";
const char16_t* kRkDRMPropertyKeyPlatform = u"drm_property_platform";
const char16_t* kRkDRMPropertyKeyUseL1 = u"drm_property_use_l1";
const char16_t* kRkDRMPropertyKeyCookie = u"drm_property_cookie";
