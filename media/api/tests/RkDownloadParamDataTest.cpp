// Download parameter objects: every class's fresh values and type, the
// accessor rules (null text keeps, empty clears, 64-bit values exact), the
// extra object's reference, and the maker-service classes' second base.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "media/api/IRkDownloadParamData.h"
#include "media/api/IRkHollundVideoLiveDownloadParamData.h"
#include "media/api/IRkHollundVideoVODDownloadParamData.h"
#include "media/api/IRkLiveDownloadParamData.h"
#include "media/api/IRkPlayerDownloadProxyFactory.h"
#include "media/api/IRkPlayerPreloadProxy.h"
#include "media/api/IRkVODDownloadParamData.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/testing/RkCountingRoot.h"

namespace {

using rk_lorvex::testing::RkCountingRoot;

// These tests check the download parameter objects that one factory makes in five kinds.
// paramClasses describes each kind as a row holding a creator, the expected type number and the
// accessors of its fields, and one table test runs the same checks over all of them. The accessors
// take the primary interface and cast to the interface that declares the field, so a row may only
// list fields its object really has. The remaining tests follow the reference held on the extra
// object, the second base of the service kinds, and the preload proxy made by the same factory.
// Created objects belong to the test, which ends them with Release or, in one test, with delete.
IRkPlayerDownloadProxyFactory* paramFactory() { return RkGetDownloadProxyFactory(); }

// The accessors of one field, reached from the object's primary interface.
struct TextField {
  const char* name;
  std::function<void(IRkDownloadParamData*, const char16_t*)> set;
  // Returns a copy, so the comparison is by content and does not depend on the object's own
  // buffer, which a later set may replace.
  std::function<std::u16string(IRkDownloadParamData*)> get;
};
struct Int64Field {
  const char* name;
  std::function<void(IRkDownloadParamData*, int64_t)> set;
  std::function<int64_t(IRkDownloadParamData*)> get;
};
struct Int32Field {
  const char* name;
  std::function<void(IRkDownloadParamData*, int32_t)> set;
  std::function<int32_t(IRkDownloadParamData*)> get;
};
struct BoolField {
  const char* name;
  std::function<void(IRkDownloadParamData*, bool)> set;
  std::function<bool(IRkDownloadParamData*)> get;
};

// One kind of object and what the table test expects of it. The rows are filled by position, so
// the order of these members matters to withBaseFields.
struct ParamClass {
  const char* name;
  // Makes a new object for each call; whoever calls it owns the one reference and has to release
  // it.
  std::function<IRkDownloadParamData*()> create;
  int32_t paramType;
  std::vector<TextField> texts;
  std::vector<Int64Field> int64s;
  std::vector<Int32Field> int32s;
  std::vector<BoolField> bools;
};

// Accessor tables by interface level: a class lists the levels it has. A
// member pointer names the interface that declares the accessor, which the
// object's primary interface derives from.
template <class I>
I* paramAs(IRkDownloadParamData* p) {
  // A downcast without a runtime check: it is valid only if the object behind p really is an I.
  // The tables keep to that by listing for each class only the fields of its own interfaces.
  return static_cast<I*>(p);
}

template <class I>
TextField textField(const char* name, void (I::*set)(const char16_t*), const char16_t* (I::*get)()) {
  return {name, [set](IRkDownloadParamData* p, const char16_t* v) { (paramAs<I>(p)->*set)(v); },
          [get](IRkDownloadParamData* p) { return std::u16string((paramAs<I>(p)->*get)()); }};
}

template <class Field, class I, class T>
Field valueField(const char* name, void (I::*set)(T), T (I::*get)()) {
  return {name, [set](IRkDownloadParamData* p, T v) { (paramAs<I>(p)->*set)(v); },
          [get](IRkDownloadParamData* p) { return (paramAs<I>(p)->*get)(); }};
}

ParamClass withBaseFields(const char* name, std::function<IRkDownloadParamData*()> create, int32_t paramType) {
  using B = IRkDownloadParamData;
  // The values follow ParamClass's member order; the two empty lists are the 64-bit and bool
  // fields, which the base level does not have.
  return {name,
          std::move(create),
          paramType,
          {textField("PlayKeyId", &B::SetPlayKeyId, &B::GetPlayKeyId)},
          {},
          {valueField<Int32Field>("DataType", &B::SetDataType, &B::GetDataType),
           valueField<Int32Field>("ProxyUrlType", &B::SetProxyUrlType, &B::GetProxyUrlType)},
          {}};
}

// Adds to the lists rather than replacing them, so it can follow withBaseFields. The plain VOD row
// and the service VOD row both use it.
void addVodFields(ParamClass& c) {
  using V = IRkVODDownloadParamData;
  c.texts.push_back(textField("FileMd5", &V::SetFileMd5, &V::GetFileMd5));
  c.int64s.insert(c.int64s.end(),
                  {valueField<Int64Field>("PlayStartTime", &V::SetPlayStartTime, &V::GetPlayStartTime),
                   valueField<Int64Field>("PlayEndTime", &V::SetPlayEndTime, &V::GetPlayEndTime),
                   valueField<Int64Field>("FileSize", &V::SetFileSize, &V::GetFileSize),
                   valueField<Int64Field>("FileDuration", &V::SetFileDuration, &V::GetFileDuration),
                   valueField<Int64Field>("PreloadSize", &V::SetPreloadSize, &V::GetPreloadSize),
                   valueField<Int64Field>("PreloadDuration", &V::SetPreloadDuration, &V::GetPreloadDuration)});
  c.bools.push_back(valueField<BoolField>("IsOffline", &V::SetIsOffline, &V::GetIsOffline));
}

// The service's common fields, reached through the second base.
template <class I>
void addServiceFields(ParamClass& c) {
  // Goes in two steps: down to the full interface I, then up to the service base when the lambda
  // returns. A static_cast straight from the primary interface would not compile, since neither
  // base derives from the other, and the second step also adjusts the address.
  const auto service = [](IRkDownloadParamData* p) -> IRkHollundVideoDownloadParamData* { return paramAs<I>(p); };
  c.texts.push_back(
      TextField{"PlayFlowId", [service](IRkDownloadParamData* p, const char16_t* v) { service(p)->SetPlayFlowId(v); },
                [service](IRkDownloadParamData* p) { return std::u16string(service(p)->GetPlayFlowId()); }});
  c.int64s.push_back(Int64Field{"UrlExpireTime",
                                [service](IRkDownloadParamData* p, int64_t v) { service(p)->SetUrlExpireTime(v); },
                                [service](IRkDownloadParamData* p) { return service(p)->GetUrlExpireTime(); }});
}

std::vector<ParamClass> paramClasses() {
  using S = IRkHollundVideoVODDownloadParamData;
  using L = IRkHollundVideoLiveDownloadParamData;
  // The last argument is the type number that GetParamType must answer; the five rows run from 0
  // to 4.
  ParamClass plain = withBaseFields(
      "plain", [] { return paramFactory()->CreateDownloadParamData(); }, 0);
  ParamClass vod = withBaseFields(
      "VOD", [] { return paramFactory()->CreateVODDownloadParamData(); }, 1);
  addVodFields(vod);
  ParamClass live = withBaseFields(
      "live", [] { return paramFactory()->CreateLiveDownloadParamData(); }, 2);

  // The widest row: base, VOD and service fields and then its own, which makes 13 texts, 7 64-bit
  // numbers, 5 32-bit numbers and 3 flags.
  ParamClass serviceVod = withBaseFields(
      "service VOD", [] { return paramFactory()->CreateHollundVideoVODDownloadParamData(); }, 3);
  addVodFields(serviceVod);
  addServiceFields<S>(serviceVod);
  serviceVod.texts.insert(
      serviceVod.texts.end(),
      {textField("Vid", &S::SetVid, &S::GetVid), textField("VinfoBase", &S::SetVinfoBase, &S::GetVinfoBase),
       textField("VinfoLinkVid", &S::SetVinfoLinkVid, &S::GetVinfoLinkVid),
       textField("VinfoM3u8", &S::SetVinfoM3u8, &S::GetVinfoM3u8), textField("VinfoTm", &S::SetVinfoTm, &S::GetVinfoTm),
       textField("VinfoFp2p", &S::SetVinfoFp2p, &S::GetVinfoFp2p),
       textField("VinfoTestId", &S::SetVinfoTestId, &S::GetVinfoTestId),
       textField("PlayDefinition", &S::SetPlayDefinition, &S::GetPlayDefinition),
       textField("CurrentFormat", &S::SetCurrentFormat, &S::GetCurrentFormat),
       textField("SavePath", &S::SetSavePath, &S::GetSavePath)});
  serviceVod.int32s.insert(serviceVod.int32s.end(),
                           {valueField<Int32Field>("CurrentFormatId", &S::SetCurrentFormatId, &S::GetCurrentFormatId),
                            valueField<Int32Field>("PlayClipCount", &S::SetPlayClipCount, &S::GetPlayClipCount),
                            valueField<Int32Field>("PlayClipNo", &S::SetPlayClipNo, &S::GetPlayClipNo)});
  serviceVod.bools.insert(
      serviceVod.bools.end(),
      {valueField<BoolField>("SourceIsCharge", &S::SetSourceIsCharge, &S::GetSourceIsCharge),
       valueField<BoolField>("CacheNeedEncrypt", &S::SetCacheNeedEncrypt, &S::GetCacheNeedEncrypt)});

  // The live service row takes the service fields but not the VOD ones, and its bool list stays
  // empty.
  ParamClass serviceLive = withBaseFields(
      "service live", [] { return paramFactory()->CreateHollundVideoLiveDownloadParamData(); }, 4);
  addServiceFields<L>(serviceLive);
  serviceLive.texts.insert(
      serviceLive.texts.end(),
      {textField("Nonce", &L::SetNonce, &L::GetNonce),
       textField("EncryptStreamKey", &L::SetEncryptStreamKey, &L::GetEncryptStreamKey),
       textField("EncryptStreamRandoms", &L::SetEncryptStreamRandoms, &L::GetEncryptStreamRandoms)});
  serviceLive.int64s.push_back(
      valueField<Int64Field>("ExpectDelayTime", &L::SetExpectDelayTime, &L::GetExpectDelayTime));
  return {plain, vod, live, serviceVod, serviceLive};
}

TEST(RkDownloadParamData, EveryClassAndFieldTable) {
  for (const ParamClass& c : paramClasses()) {
    SCOPED_TRACE(c.name);
    IRkDownloadParamData* params = c.create();
    // A null object ends the whole test here, because every line after it would dereference the
    // pointer.
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->GetParamType(), c.paramType);
    for (const TextField& f : c.texts) {
      SCOPED_TRACE(f.name);
      EXPECT_EQ(f.get(params), u"") << "fresh";
      // The value has a letter outside ASCII, so a setter that narrowed the text to single-byte
      // ASCII would not give it back.
      f.set(params, u"k\u00e9y-1");
      EXPECT_EQ(f.get(params), u"k\u00e9y-1");
      // Null and empty mean different things to the setters: null leaves the old text in place,
      // and only an empty text clears it.
      f.set(params, nullptr);
      EXPECT_EQ(f.get(params), u"k\u00e9y-1") << "null keeps";
      f.set(params, u"");
      EXPECT_EQ(f.get(params), u"") << "empty clears";
    }
    for (const Int64Field& f : c.int64s) {
      SCOPED_TRACE(f.name);
      EXPECT_EQ(f.get(params), 0);
      // The value is 2^32 + 1, which would read back as 1 if it passed through 32 bits on the way.
      f.set(params, 4294967297LL);
      EXPECT_EQ(f.get(params), 4294967297LL);
      // The lowest 64-bit value checks the sign and the upper half: its low 32 bits are all zero,
      // so a cut value would read 0.
      f.set(params, INT64_MIN);
      EXPECT_EQ(f.get(params), INT64_MIN);
    }
    for (const Int32Field& f : c.int32s) {
      SCOPED_TRACE(f.name);
      EXPECT_EQ(f.get(params), 0);
      f.set(params, -7);
      EXPECT_EQ(f.get(params), -7);
    }
    for (const BoolField& f : c.bools) {
      SCOPED_TRACE(f.name);
      EXPECT_FALSE(f.get(params));
      f.set(params, true);
      EXPECT_TRUE(f.get(params));
    }
    // A result of 0 shows that the creator handed out a single reference and that the accessors
    // added none.
    EXPECT_EQ(params->Release(), 0);
  }
}

TEST(RkDownloadParamData, TheExtraObjectIsHeldWithOneReference) {
  std::atomic<int> destroyed{0};
  auto* first = new RkCountingRoot(destroyed);
  auto* second = new RkCountingRoot(destroyed);
  IRkHollundVideoVODDownloadParamData* params = paramFactory()->CreateHollundVideoVODDownloadParamData();
  EXPECT_EQ(params->GetExtraObject(), nullptr);
  params->SetExtraObject(first);
  EXPECT_EQ(params->GetExtraObject(), first);
  // One reference is the test's and one the parameter object's. The getter was called just before,
  // so it hands out the pointer without adding one, and its result must not be released.
  EXPECT_EQ(first->count(), 2);
  params->SetExtraObject(first);
  EXPECT_EQ(first->count(), 2) << "the same object again";
  params->SetExtraObject(second);
  // Replacing the object gives back the reference to the old one: first falls from 2 to 1 while
  // second rises from 1 to 2.
  EXPECT_EQ(first->count(), 1);
  EXPECT_EQ(second->count(), 2);
  params->SetExtraObject(nullptr);
  EXPECT_EQ(params->GetExtraObject(), nullptr);
  EXPECT_EQ(second->count(), 1);
  // Set once more, so that the object holds a reference when it is destroyed and the count after
  // Release can show that it was given back.
  params->SetExtraObject(second);
  EXPECT_EQ(params->Release(), 0);
  EXPECT_EQ(second->count(), 1) << "the object's end released it";
  first->Release();
  second->Release();
  EXPECT_EQ(destroyed.load(), 2);
}

// Both views of a maker-service object show one set of fields, and deleting
// through the second base's virtual destructor destroys the whole object: the
// extra object is released (and ASan sees no mismatched delete or leak).
TEST(RkDownloadParamData, TheServiceObjectsSecondBaseIsTheSameObject) {
  std::atomic<int> destroyed{0};
  auto* extra = new RkCountingRoot(destroyed);

  IRkHollundVideoVODDownloadParamData* vod = paramFactory()->CreateHollundVideoVODDownloadParamData();
  IRkHollundVideoDownloadParamData* vodService = vod;
  // The cast to void* matters: comparing the typed pointers would convert vod to the base first,
  // and they would then be equal.
  EXPECT_NE(static_cast<void*>(vodService), static_cast<void*>(vod)) << "a second base sits elsewhere";
  // Written through the second base and read through the full interface, and the other way round
  // for the live object below; both directions must reach the same storage.
  vodService->SetPlayFlowId(u"flow-7");
  vodService->SetUrlExpireTime(4294967297LL);
  EXPECT_EQ(std::u16string(vod->GetPlayFlowId()), u"flow-7");
  vod->SetPlayKeyId(u"key");
  vod->SetExtraObject(extra);
  EXPECT_EQ(vod->GetUrlExpireTime(), 4294967297LL);
  // Deletes directly instead of calling Release, which is fine here because the test holds the
  // only reference. Afterwards vod is dangling as well, since both pointers mean the same object.
  delete vodService;
  // The extra object was set through the other view, so the count falling back to 1 shows that the
  // full destructor ran and not only the service base's.
  EXPECT_EQ(extra->count(), 1);

  IRkHollundVideoLiveDownloadParamData* live = paramFactory()->CreateHollundVideoLiveDownloadParamData();
  IRkHollundVideoDownloadParamData* liveService = live;
  live->SetPlayFlowId(u"live-flow");
  EXPECT_EQ(std::u16string(liveService->GetPlayFlowId()), u"live-flow");
  // Gives the live class a text of its own to hold when it is deleted through the service base.
  live->SetNonce(u"n");
  delete liveService;

  extra->Release();
  // The test's reference was the last one, so exactly one destruction shows that the deleted
  // object released the probe once and not twice.
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(RkDownloadParamData, TheFactoryAlsoMakesPreloadProxies) {
  // Bound to the fake download-proxy library beside this program
  // (RkPlayerPreloadProxyTest has the rest).
  IRkPlayerPreloadProxy* preload = paramFactory()->CreatePlayerPreloadProxy(1);
  ASSERT_NE(preload, nullptr);
  EXPECT_TRUE(preload->IsProxyReady());
  EXPECT_EQ(preload->Release(), 0);
  // The entry point returns the same factory on each of these calls, and the tests do not release
  // it.
  EXPECT_EQ(RkGetDownloadProxyFactory(), paramFactory());
}

}  // namespace
