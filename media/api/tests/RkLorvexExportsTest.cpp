// libRkLorvex.so is reached from outside only through the names a host binds:
// the getters of the objects that exist so far, the parameter builders and the
// DRM property keys.
// The dynamic symbol table lists those and only the linker's own symbols
// besides, the loader finds each and none of the library's internal globals,
// and a program linked against the shared library alone (as a host is) can
// use them. The lists come from binutils' nm and the dynamic loader, not from
// our own reading of the file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "media/api/IRkArray.h"
#include "media/api/IRkAudioDeviceEnumerator.h"
#include "media/api/IRkDownloadParamData.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkPlayer.h"
#include "media/api/IRkPlayerFactory.h"
#include "media/api/IRkPlayerDownloadProxyFactory.h"
#include "media/api/IRkPlayerManager.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/IRkVideoFrameBuffer.h"
#include "media/api/IRkVideoFrameBufferFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "support/testing/DefinedSymbols.h"

namespace {

using vantel::testing::DefinedSymbol;
using vantel::testing::definedSymbols;

// What a host binds by name: the library's 25 names.
const std::set<std::string> kSurface = {
    "RkBuildArrayParam",
    "RkBuildBoolParam",
    "RkBuildBoolParamEx",
    "RkBuildFloatParam",
    "RkBuildFloatParamEx",
    "RkBuildLongParam",
    "RkBuildLongParamEx",
    "RkBuildStringArrayParam",
    "RkBuildStringParam",
    "RkBuildStringParamEx",
    "RkGetAssetFactory",
    "RkGetDownloadProxyFactory",
    "RkGetPlayerFactory",
    "RkGetRkAudioDeviceEnumerator",
    "RkGetRkPlayerManager",
    "RkGetRkVideoFrameBufferFactory",
    "RkGetUtilsFactory",
    "kRkDRMPropertyKeyAppver",
    "kRkDRMPropertyKeyCookie",
    "kRkDRMPropertyKeyGUID",
    "kRkDRMPropertyKeyLicenseUrl",
    "kRkDRMPropertyKeyPlatform",
    "kRkDRMPropertyKeyProvisionUrl",
    "kRkDRMPropertyKeySavePath",
    "kRkDRMPropertyKeyUseL1",
};

const std::set<std::string> kLinkerDefined = {"_init", "_fini", "__bss_start", "_edata", "_end"};

TEST(RkLorvexExports, TheDynamicSymbolTableListsExactlyTheSurface) {
  std::set<std::string> exported;
  for (const DefinedSymbol& s : definedSymbols(RKLORVEX_SHARED_LIBRARY, {"-D"})) {
    if (!kLinkerDefined.count(s.name)) exported.insert(s.name);
  }
  EXPECT_EQ(exported, kSurface);
  EXPECT_EQ(kSurface.size(), 25u);
}

TEST(RkLorvexExports, TheLoaderFindsTheSurfaceAndNoInternal) {
  void* library = dlopen(RKLORVEX_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  int found = 0, hidden = 0;
  for (const DefinedSymbol& s : definedSymbols(RKLORVEX_STATIC_LIBRARY)) {
    if (s.type != 'T' && s.type != 'D' && s.type != 'B' && s.type != 'R') continue;
    const bool visible = dlsym(library, s.name.c_str()) != nullptr;
    if (kSurface.count(s.name)) {
      EXPECT_TRUE(visible) << s.name;
      ++found;
    } else {
      EXPECT_FALSE(visible) << s.name << " is reachable from outside the library";
      ++hidden;
    }
  }
  EXPECT_EQ(found, static_cast<int>(kSurface.size()));
  EXPECT_GE(hidden, 20) << "the SDK's classes and the frame routines at least";
  dlclose(library);  // the program itself links the library: this only drops a reference
}

TEST(RkLorvexExports, AHostUsesTheGettersAndKeys) {
  EXPECT_EQ(RkGetUtilsFactory(), RkGetUtilsFactory());
  EXPECT_EQ(RkGetAssetFactory(), RkGetAssetFactory());
  EXPECT_EQ(RkGetRkVideoFrameBufferFactory(), RkGetRkVideoFrameBufferFactory());
  EXPECT_EQ(RkGetDownloadProxyFactory(), RkGetDownloadProxyFactory());
  ASSERT_NE(RkGetRkPlayerManager(), nullptr);
  EXPECT_EQ(RkGetRkPlayerManager(), RkGetRkPlayerManager());
  EXPECT_EQ(std::u16string(RkGetRkPlayerManager()->GetSDKVersion()), u"2.29.0");
  // Nothing has listed the devices yet in this process.
  ASSERT_NE(RkGetRkAudioDeviceEnumerator(), nullptr);
  EXPECT_EQ(RkGetRkAudioDeviceEnumerator(), RkGetRkAudioDeviceEnumerator());
  EXPECT_EQ(RkGetRkAudioDeviceEnumerator()->GetDeviceCount(), 0);

  const std::pair<const char16_t*, std::u16string> keys[] = {
      {kRkDRMPropertyKeyProvisionUrl, u"drm_property_provision_url"},
      {kRkDRMPropertyKeyLicenseUrl, u"drm_property_license_url"},
      {kRkDRMPropertyKeySavePath, u"drm_property_save_path"},
      {kRkDRMPropertyKeyGUID, u"drm_property_guid"},
      {kRkDRMPropertyKeyAppver, u"drm_property_app_ver"},
      {kRkDRMPropertyKeyPlatform, u"drm_property_platform"},
      {kRkDRMPropertyKeyUseL1, u"drm_property_use_l1"},
      {kRkDRMPropertyKeyCookie, u"drm_property_cookie"},
  };
  for (const auto& [key, text] : keys) EXPECT_EQ(std::u16string(key), text);

  IRkUrlMediaAsset* asset = RkGetAssetFactory()->CreateUrlMediaAsset(u"https://h/a.mp4");
  IRkDownloadParamData* params = RkGetDownloadProxyFactory()->CreateDownloadParamData();
  params->SetPlayKeyId(u"media-1");
  params->SetDataType(11);
  EXPECT_EQ(asset->SetDownloadParamData(params), 0);
  params->Release();
  EXPECT_EQ(asset->AddBackupUrl(u"https://b/a.mp4"), 0);
  EXPECT_EQ(asset->GetBackupUrls()->GetCount(), 1);
  EXPECT_EQ(std::u16string(asset->GetUrl()), u"https://h/a.mp4");
  EXPECT_EQ(asset->Release(), 0);

  IRkVideoFrameBuffer* buffer = RkGetRkVideoFrameBufferFactory()->CreateVideoFrameBuffer(3, 640, 480);
  EXPECT_EQ(buffer->GetLineSize()[0], 1920);
  EXPECT_EQ(buffer->Release(), 0);

  ASSERT_NE(RkGetPlayerFactory(), nullptr);
  EXPECT_EQ(RkGetPlayerFactory(), RkGetPlayerFactory());
  IRkPlayer* player = RkGetPlayerFactory()->CreatePlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->ReservedQuery(), 0);
  EXPECT_EQ(player->AddRef(), 2);
  EXPECT_EQ(player->Release(), 1);
  EXPECT_EQ(player->GetPlayerState(), RK_PLAYER_STATE_IDLE);
  EXPECT_EQ(player->Release(), 0);
}

}  // namespace
