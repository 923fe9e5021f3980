// Media assets: the six kinds, the common fields (a copied header map, a
// parameter map whose first value stays, the resource loader), the URL
// assets' backup URLs and download parameters, the DRM properties and the
// RTC texts.
#include <gtest/gtest.h>

#include <string>

#include "media/api/IRkArray.h"
#include "media/api/IRkAssetResourceLoader.h"
#include "media/api/IRkAssetResourceLoaderListener.h"
#include "media/api/IRkAudioMediaAsset.h"
#include "media/api/IRkDRMMediaAsset.h"
#include "media/api/IRkDownloadParamData.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkMediaComposition.h"
#include "media/api/IRkPlayerDownloadProxyFactory.h"
#include "media/api/IRkRTCMediaAsset.h"
#include "media/api/IRkSubtitleMediaAsset.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkLorvexEntryPoints.h"

namespace {

IRkMediaAssetFactory* assetFactory() { return RkGetAssetFactory(); }

// A listener the loader only stores.
class SilentLoaderListener : public IRkAssetResourceLoaderListener {
 public:
  int32_t OnStartTask(int32_t) override { return 0; }
  int32_t OnStartRequest(int32_t, int32_t, int64_t, int64_t) override { return 0; }
  int32_t OnCloseRequest(int32_t, int32_t, int32_t) override { return 0; }
  int64_t GetFileSize(int32_t, int32_t) override { return 0; }
  // The texts are literals with static storage, so the returned pointers stay valid after the
  // call.
  const char16_t* GetContentType(int32_t, const char16_t*) override { return u""; }
  const char16_t* GetContentText(int32_t, const char16_t*) override { return u""; }
  int32_t PollingData(int32_t, int32_t, IRkAssetResourceLoaderDataRequest*) override { return 0; }
};

// Null gets a marker of its own, so a getter that returns null cannot pass where a test expects an
// empty text.
std::u16string assetText(const char16_t* value) { return value ? std::u16string(value) : u"(null)"; }

TEST(RkMediaAsset, TheSixKindsAndTheirUrls) {
  struct Kind {
    const char* name;
    // The factory methods return different interface types, so each lambda spells out
    // IRkMediaAsset* as its result; without captures it then converts to this pointer type.
    IRkMediaAsset* (*create)();
    int32_t type;
    std::u16string url;  // for the described kinds: the text GetUrl starts with
  };
  const Kind kinds[] = {
      {"URL", []() -> IRkMediaAsset* { return assetFactory()->CreateUrlMediaAsset(u"https://h/a.mp4"); }, 1,
       u"https://h/a.mp4"},
      {"composition", []() -> IRkMediaAsset* { return assetFactory()->CreateMediaComposition(); }, 2, u""},
      {"DRM", []() -> IRkMediaAsset* { return assetFactory()->CreateDRMMediaAsset(); }, 3, u"<?xml version=\"1.0\""},
      {"RTC", []() -> IRkMediaAsset* { return assetFactory()->CreateRTCMediaAsset(u"webrtc://m", u"https://s"); }, 4,
       u"<?xml version=\"1.0\""},
      {"audio", []() -> IRkMediaAsset* { return assetFactory()->CreateAudioMediaAsset(u"a.aac"); }, 5, u"a.aac"},
      {"subtitle", []() -> IRkMediaAsset* { return assetFactory()->CreateSubtitleMediaAsset(nullptr); }, 6, u""},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    IRkMediaAsset* asset = kind.create();
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->GetMediaAssetType(), kind.type);
    // Only as many characters as the row names are compared, because the DRM and RTC kinds answer
    // with a whole XML document of which the row gives just the start.
    EXPECT_EQ(assetText(asset->GetUrl()).substr(0, kind.url.size()), kind.url);
    EXPECT_EQ(asset->GetUrlHeader(), nullptr);
    EXPECT_EQ(asset->GetResourceLoader(), nullptr);
    EXPECT_EQ(asset->Release(), 0);
  }
}

TEST(RkMediaAsset, TheHeaderMapIsTheAssetsOwnCopy) {
  IRkUrlMediaAsset* asset = assetFactory()->CreateUrlMediaAsset(u"u");
  IRkMap* headers = RkGetUtilsFactory()->CreateMap();
  headers->SetString(u"Referer", u"https://r/");
  EXPECT_EQ(asset->SetUrlHeader(headers), 0);
  // Set after the copy was taken: the host's map now has two entries, the asset's copy still one.
  headers->SetString(u"Cookie", u"c=1");
  // The pointer is borrowed: the test never releases it, and the asset still reaches 0 at the end.
  // The next SetUrlHeader replaces this map, so the pointer is fetched anew from there on.
  IRkMap* copy = asset->GetUrlHeader();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, headers);
  EXPECT_EQ(copy->GetCount(), 1) << "later changes of the host's map do not reach the asset";
  const char16_t* value = nullptr;
  EXPECT_EQ(copy->GetString(u"Referer", &value), 0);
  EXPECT_EQ(assetText(value), u"https://r/");
  headers->Release();

  // The asset's own map handed back (only the asset holds it) is copied
  // before the old copy goes.
  EXPECT_EQ(asset->SetUrlHeader(asset->GetUrlHeader()), 0);
  EXPECT_EQ(asset->GetUrlHeader()->GetCount(), 1);
  // Null is answered with 2 and yet takes effect: the map set before is gone afterwards. A caller
  // must not read the code as "nothing changed".
  EXPECT_EQ(asset->SetUrlHeader(nullptr), 2);
  EXPECT_EQ(asset->GetUrlHeader(), nullptr);
  EXPECT_EQ(asset->Release(), 0);
}

TEST(RkMediaAsset, TheParameterMapKeepsTheFirstValue) {
  IRkMediaAsset* asset = assetFactory()->CreateMediaComposition();
  int64_t number = 0;
  const char16_t* value = nullptr;
  EXPECT_EQ(asset->SetStringParam(u"name", u"first"), 0);
  // The results differ by cause: 3 means the key exists with a value of another type, 2 means the
  // key is absent or the out pointer is null.
  EXPECT_EQ(asset->GetLongParam(u"name", &number), 3) << "a text under the key";
  EXPECT_EQ(asset->GetLongParam(u"absent", &number), 2);
  EXPECT_EQ(asset->GetLongParam(u"name", nullptr), 2);
  EXPECT_EQ(asset->SetLongParam(u"n", 41), 0);
  // Later writes to a taken key return 0 although they change nothing, so the caller cannot tell
  // from the result. Texts and numbers share one set of keys: "n" stays the number 41, and the
  // text written to it is dropped too.
  EXPECT_EQ(asset->SetLongParam(u"n", 42), 0);
  EXPECT_EQ(asset->SetStringParam(u"n", u"text"), 0);
  EXPECT_EQ(asset->GetLongParam(u"n", &number), 0);
  EXPECT_EQ(number, 41);
  EXPECT_EQ(asset->SetStringParam(u"name", u"second"), 0);
  EXPECT_EQ(asset->GetStringParam(u"name", &value), 0);
  EXPECT_EQ(assetText(value), u"first");
  // A null text is stored as an empty one and takes the key, so reading it gives 0 and not the 2
  // of an absent key.
  EXPECT_EQ(asset->SetStringParam(u"empty", nullptr), 0);
  EXPECT_EQ(asset->GetStringParam(u"empty", &value), 0);
  EXPECT_EQ(assetText(value), u"");
  EXPECT_EQ(asset->GetStringParam(u"n", &value), 3);
  EXPECT_EQ(asset->Release(), 0);
}

TEST(RkMediaAsset, ALoaderWithoutAListenerIsRefusedAndLeavesNone) {
  // Declared before the loaders and assets so that it outlives them; the loader gives back this
  // very address.
  SilentLoaderListener listener;
  IRkAssetResourceLoader* good = assetFactory()->CreateAssetResourceLoader(&listener);
  // The factory does create a loader without a listener; it is the asset that refuses it, in
  // SetResourceLoader below.
  IRkAssetResourceLoader* deaf = assetFactory()->CreateAssetResourceLoader(nullptr);
  ASSERT_NE(good, nullptr);
  ASSERT_NE(deaf, nullptr);
  EXPECT_EQ(good->GetListener(), &listener);
  EXPECT_EQ(deaf->GetListener(), nullptr);

  IRkUrlMediaAsset* asset = assetFactory()->CreateUrlMediaAsset(u"u");
  EXPECT_EQ(asset->SetResourceLoader(good), 0);
  EXPECT_EQ(asset->GetResourceLoader(), good);
  // AddRef returns the new count: one reference of the test, one of the asset and this probe make
  // 3. The probe is given back at once.
  EXPECT_EQ(good->AddRef(), 3) << "the asset holds one";
  good->Release();
  EXPECT_EQ(asset->SetResourceLoader(deaf), 2);
  EXPECT_EQ(asset->GetResourceLoader(), nullptr) << "also the loader set before is gone";
  EXPECT_EQ(asset->SetResourceLoader(nullptr), 2);

  // A loader only the asset holds, handed back to it, stays.
  EXPECT_EQ(asset->SetResourceLoader(good), 0);
  // The asset now has the only reference. Setting the same loader again must therefore take the
  // new reference before dropping the old one, or the count would touch 0 and the loader would be
  // destroyed while being set.
  EXPECT_EQ(good->Release(), 1);
  EXPECT_EQ(asset->SetResourceLoader(asset->GetResourceLoader()), 0);
  EXPECT_EQ(asset->GetResourceLoader()->GetListener(), &listener);
  // This also ends the good loader, whose last reference was the asset's; the pointer must not be
  // used from here on.
  EXPECT_EQ(asset->Release(), 0);
  EXPECT_EQ(deaf->Release(), 0);
}

TEST(RkMediaAsset, UrlAssetsKeepBackupUrlsTypeAndDownloadParameters) {
  IRkSubtitleMediaAsset* asset = assetFactory()->CreateSubtitleMediaAsset(u"s.srt");
  EXPECT_EQ(asset->GetBackupUrls(), nullptr);
  EXPECT_EQ(asset->AddBackupUrl(u"b1"), 0);
  // A null URL is kept as an empty entry and not skipped, so the later ones keep their positions:
  // b3 is at index 2.
  EXPECT_EQ(asset->AddBackupUrl(nullptr), 0);
  EXPECT_EQ(asset->AddBackupUrl(u"b3"), 0);
  IRkArray* backups = asset->GetBackupUrls();
  ASSERT_NE(backups, nullptr);
  ASSERT_EQ(backups->GetCount(), 3);
  const std::u16string expected[] = {u"b1", u"", u"b3"};
  const char16_t* url = nullptr;
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(backups->GetString(i, &url), 0);
    EXPECT_EQ(assetText(url), expected[i]);
  }
  EXPECT_EQ(asset->GetUrlType(), 0);
  EXPECT_EQ(asset->SetUrlType(2), 0);
  EXPECT_EQ(asset->GetUrlType(), 2);

  IRkDownloadParamData* params = RkGetDownloadProxyFactory()->CreateDownloadParamData();
  EXPECT_EQ(asset->SetDownloadParamData(params), 0);
  EXPECT_EQ(asset->GetDownloadParamData(), params);
  EXPECT_EQ(params->AddRef(), 3);
  params->Release();
  // Null is a regular way to clear the download parameters and returns 0, unlike the header map
  // and the loader, which answer null with 2. The count with the probe falls from 3 to 2.
  EXPECT_EQ(asset->SetDownloadParamData(nullptr), 0);
  EXPECT_EQ(params->AddRef(), 2);
  params->Release();
  // Set once more so that the asset holds a reference when it is destroyed; the last check on
  // params shows it was given back.
  EXPECT_EQ(asset->SetDownloadParamData(params), 0);

  EXPECT_EQ(assetText(asset->GetName()), u"");
  asset->SetName(u"English");
  // A null name is ignored: the name set before stays, and is not cleared.
  asset->SetName(nullptr);
  EXPECT_EQ(assetText(asset->GetName()), u"English");
  asset->SetExtraInfo(u"forced");
  EXPECT_EQ(assetText(asset->GetExtraInfo()), u"forced");
  EXPECT_EQ(asset->Release(), 0);
  EXPECT_EQ(params->Release(), 0) << "the asset released its reference";

  IRkAudioMediaAsset* audio = assetFactory()->CreateAudioMediaAsset(u"a.m4a");
  audio->SetName(u"Commentary");
  EXPECT_EQ(assetText(audio->GetName()), u"Commentary");
  EXPECT_EQ(audio->Release(), 0);
}

TEST(RkMediaAsset, DrmPropertiesKeepTheFirstValue) {
  IRkDRMMediaAsset* asset = assetFactory()->CreateDRMMediaAsset();
  EXPECT_EQ(asset->GetDrmType(), 0);
  EXPECT_EQ(assetText(asset->GetMediaUrl()), u"");
  asset->SetDrmProperty(kRkDRMPropertyKeyLicenseUrl, u"https://l/1");
  // The first license URL stays; as this setter is used without a result, only reading the
  // property shows that the second was dropped.
  asset->SetDrmProperty(kRkDRMPropertyKeyLicenseUrl, u"https://l/2");
  EXPECT_EQ(assetText(asset->GetDrmProperty(kRkDRMPropertyKeyLicenseUrl)), u"https://l/1");
  EXPECT_EQ(assetText(asset->GetDrmProperty(kRkDRMPropertyKeyCookie)), u"") << "absent: empty, not null";
  EXPECT_EQ(assetText(asset->GetDrmProperty(nullptr)), u"");
  EXPECT_EQ(assetText(asset->GetDrmProperty(u"DRM_PROPERTY_LICENSE_URL")), u"") << "keys compare exactly";
  asset->SetDrmProperty(nullptr, u"x");
  // Unlike SetStringParam, which stores null as an empty text and so takes the key, a null value
  // here leaves the key free for the real value that follows.
  asset->SetDrmProperty(kRkDRMPropertyKeyGUID, nullptr);
  EXPECT_EQ(assetText(asset->GetDrmProperty(kRkDRMPropertyKeyGUID)), u"");
  asset->SetDrmProperty(kRkDRMPropertyKeyGUID, u"g");
  EXPECT_EQ(assetText(asset->GetDrmProperty(kRkDRMPropertyKeyGUID)), u"g") << "a null value stored nothing";
  asset->SetDrmType(2);
  EXPECT_EQ(asset->GetDrmType(), 2);

  asset->SetMediaUrl(u"https://m/1.mpd");
  // Copied into a string, because the next change of the media URL also changes what GetUrl
  // answers, and an old pointer could not be relied on for the comparison.
  const std::u16string before = asset->GetUrl();
  asset->SetMediaUrl(nullptr);
  EXPECT_EQ(assetText(asset->GetMediaUrl()), u"https://m/1.mpd");
  // The media URL can be replaced, in contrast to the DRM properties, and GetUrl follows it: the
  // XML carries the new address in its clip_path element.
  asset->SetMediaUrl(u"https://m/2.mpd");
  const std::u16string after = asset->GetUrl();
  EXPECT_NE(before, after);
  EXPECT_NE(after.find(u"<clip_path>https://m/2.mpd</clip_path>"), std::u16string::npos);
  EXPECT_EQ(asset->Release(), 0);
}

TEST(RkMediaAsset, RtcAssetWithNullTexts) {
  IRkRTCMediaAsset* asset = assetFactory()->CreateRTCMediaAsset(nullptr, nullptr);
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(assetText(asset->GetMediaUrl()), u"");
  EXPECT_EQ(assetText(asset->GetRtcServerUrl()), u"");
  // A null server URL leaves an empty element in the XML; the element itself is not left out.
  EXPECT_NE(std::u16string(asset->GetUrl()).find(u"<clip_rtcServerUrl></clip_rtcServerUrl>"), std::u16string::npos);
  EXPECT_EQ(asset->Release(), 0);

  asset = assetFactory()->CreateRTCMediaAsset(u"webrtc://live/1", u"https://rtc.example/sdp");
  EXPECT_EQ(assetText(asset->GetMediaUrl()), u"webrtc://live/1");
  EXPECT_EQ(assetText(asset->GetRtcServerUrl()), u"https://rtc.example/sdp");
  EXPECT_EQ(asset->Release(), 0);
}

TEST(RkMediaAsset, AnAssetReleasesWhatItHolds) {
  SilentLoaderListener listener;
  IRkAssetResourceLoader* loader = assetFactory()->CreateAssetResourceLoader(&listener);
  IRkDownloadParamData* params = RkGetDownloadProxyFactory()->CreateVODDownloadParamData();
  IRkUrlMediaAsset* asset = assetFactory()->CreateUrlMediaAsset(nullptr);
  EXPECT_EQ(assetText(asset->GetUrl()), u"");
  asset->SetResourceLoader(loader);
  asset->SetDownloadParamData(params);
  IRkMap* headers = RkGetUtilsFactory()->CreateMap();
  asset->SetUrlHeader(headers);
  headers->Release();
  // The asset goes first, so that the two releases after it can reach 0 only if it gave back its
  // references to the loader and the parameters. The header map was released earlier because the
  // asset works on its own copy.
  EXPECT_EQ(asset->Release(), 0);
  EXPECT_EQ(loader->Release(), 0);
  EXPECT_EQ(params->Release(), 0);
}

}  // namespace
