// What a host binds by name in libRkLorvex.so: the getters of the
// process-wide factories and objects and the keys of a DRM asset's properties (the
// parameter builders are in RkParamBuilders.h). Each
// getter builds its object on the first call (once, also when threads race
// on it), never answers null, and hands out the same pointer until the
// library unloads; the library owns the object, the caller never deletes it.
#pragma once

#include "media/api/RkLorvexExport.h"

class IRkAudioDeviceEnumerator;
class IRkMediaAssetFactory;
class IRkPlayerDownloadProxyFactory;
class IRkPlayerFactory;
class IRkPlayerManager;
class IRkUtilsFactory;
class IRkVideoFrameBufferFactory;

extern "C" {

RK_LORVEX_EXPORT IRkUtilsFactory* RkGetUtilsFactory();
RK_LORVEX_EXPORT IRkVideoFrameBufferFactory* RkGetRkVideoFrameBufferFactory();
RK_LORVEX_EXPORT IRkMediaAssetFactory* RkGetAssetFactory();
RK_LORVEX_EXPORT IRkPlayerDownloadProxyFactory* RkGetDownloadProxyFactory();
// The SDK's set-up object (IRkPlayerManager.h).
RK_LORVEX_EXPORT IRkPlayerManager* RkGetRkPlayerManager();
// The process-wide audio device list (IRkAudioDeviceEnumerator.h), empty
// until its first Enumerate.
RK_LORVEX_EXPORT IRkAudioDeviceEnumerator* RkGetRkAudioDeviceEnumerator();
// The maker of SDK players (IRkPlayerFactory.h).
RK_LORVEX_EXPORT IRkPlayerFactory* RkGetPlayerFactory();

// The property names of a DRM media asset (IRkDRMMediaAsset::SetDrmProperty).
RK_LORVEX_EXPORT extern const char16_t* kRkDRMPropertyKeyProvisionUrl;
RK_LORVEX_EXPORT extern const char16_t* kRkDRMPropertyKeyLicenseUrl;
RK_LORVEX_EXPORT extern const char16_t* kRkDRMPropertyKeySavePath;
RK_LORVEX_EXPORT extern const char16_t* kRkDRMPropertyKeyGUID;
RK_LORVEX_EXPORT extern const char16_t* kRkDRMPropertyKeyAppver;
RK_LORVEX_EXPORT extern const char16_t* kRkDRMPropertyKeyPlatform;
// Its value "1" (any non-zero integer) asks the player for the L1 level.
RK_LORVEX_EXPORT extern const char16_t* kRkDRMPropertyKeyUseL1;
RK_LORVEX_EXPORT extern const char16_t* kRkDRMPropertyKeyCookie;

}  // extern "C"
