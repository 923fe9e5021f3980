// What the SDK objects do when memory runs out: they allocate without
// throwing, and a failed allocation gives null from a factory, or a result
// code, never a crash. This program (VANTEL_OWN_TEST_PROGRAM) puts its own
// non-throwing operator new in front of the usual one, so that a test can make
// the n-th allocation from now fail.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkOptionalParam.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkMediaComposition.h"
#include "media/api/IRkMediaCompositionTrack.h"
#include "media/api/IRkPlayerDownloadProxyFactory.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/IRkVideoFrameBuffer.h"
#include "media/api/IRkVideoFrameBufferFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkParamBuilders.h"

namespace {

// Non-throwing allocations to let through before one fails; -1: none fails.
thread_local int nothrowAllocationsBeforeFailure = -1;

void failNothrowAllocationAfter(int successes) { nothrowAllocationsBeforeFailure = successes; }

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (nothrowAllocationsBeforeFailure == 0) {
    nothrowAllocationsBeforeFailure = -1;
    return nullptr;
  }
  if (nothrowAllocationsBeforeFailure > 0) --nothrowAllocationsBeforeFailure;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

TEST(RkAllocationFailure, FactoriesAnswerNull) {
  failNothrowAllocationAfter(0);
  EXPECT_EQ(RkGetUtilsFactory()->CreateArray(), nullptr);
  failNothrowAllocationAfter(0);
  EXPECT_EQ(RkGetUtilsFactory()->CreateMap(), nullptr);
  failNothrowAllocationAfter(0);
  EXPECT_EQ(RkGetAssetFactory()->CreateUrlMediaAsset(u"u"), nullptr);
  failNothrowAllocationAfter(0);
  EXPECT_EQ(RkGetAssetFactory()->CreateMediaCompositionTrackClip(u"u"), nullptr);
  failNothrowAllocationAfter(0);
  EXPECT_EQ(RkGetAssetFactory()->CreateAssetResourceLoader(nullptr), nullptr);
  failNothrowAllocationAfter(0);
  EXPECT_EQ(RkGetDownloadProxyFactory()->CreateHollundVideoVODDownloadParamData(), nullptr);
  failNothrowAllocationAfter(0);
  EXPECT_EQ(RkGetRkVideoFrameBufferFactory()->CreateVideoFrameBuffer(3, 4, 4), nullptr);
}

// The asset itself is the first allocation, its parameter map the second.
TEST(RkAllocationFailure, AnAssetWithoutAParameterMapAnswersOne) {
  failNothrowAllocationAfter(1);
  IRkUrlMediaAsset* asset = RkGetAssetFactory()->CreateUrlMediaAsset(u"u");
  ASSERT_NE(asset, nullptr);
  int64_t number = 0;
  const char16_t* text = nullptr;
  EXPECT_EQ(asset->SetLongParam(u"k", 1), 1);
  EXPECT_EQ(asset->GetLongParam(u"k", &number), 1);
  EXPECT_EQ(asset->SetStringParam(u"k", u"v"), 1);
  EXPECT_EQ(asset->GetStringParam(u"k", &text), 1);

  failNothrowAllocationAfter(0);
  EXPECT_EQ(asset->AddBackupUrl(u"b"), 1) << "the backup list cannot be made";
  EXPECT_EQ(asset->GetBackupUrls(), nullptr);
  EXPECT_EQ(asset->AddBackupUrl(u"b"), 0) << "the next call makes it";
  EXPECT_EQ(asset->Release(), 0);
}

TEST(RkAllocationFailure, ATrackThatCannotBeMadeTakesNoId) {
  IRkMediaComposition* composition = RkGetAssetFactory()->CreateMediaComposition();
  ASSERT_NE(composition->AddAVTrack(), nullptr);
  failNothrowAllocationAfter(0);
  EXPECT_EQ(composition->AddAVTrack(), nullptr);
  IRkArray* tracks = nullptr;
  ASSERT_EQ(composition->GetAllAVTracks(&tracks), 0);
  EXPECT_EQ(tracks->GetCount(), 1);
  tracks->Release();
  EXPECT_EQ(composition->AddAVTrack()->GetTrackId(), 2);

  // A list that cannot be made: no track either.
  failNothrowAllocationAfter(0);
  EXPECT_EQ(composition->AddVideoTrack(), nullptr);
  EXPECT_EQ(composition->RemoveVideoTrack(nullptr), 5);
  EXPECT_EQ(composition->AddVideoTrack()->GetTrackId(), 1);
  EXPECT_EQ(composition->Release(), 0);
}

TEST(RkAllocationFailure, AnArrayCloneThatCannotBeMadeIsNull) {
  IRkArray* array = RkGetUtilsFactory()->CreateArray();
  array->AddInt32(1);
  IRkArray* copy = array;
  failNothrowAllocationAfter(0);
  EXPECT_EQ(array->Clone(&copy), 0);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(array->Release(), 0);
}

TEST(RkAllocationFailure, MapKeysAndCloneThatCannotBeMadeAreNull) {
  IRkMap* map = RkGetUtilsFactory()->CreateMap();
  map->SetInt32(u"k", 1);
  IRkArray* keys = reinterpret_cast<IRkArray*>(map);
  failNothrowAllocationAfter(0);
  EXPECT_EQ(map->GetKeys(&keys), 0);
  EXPECT_EQ(keys, nullptr);
  IRkMap* copy = map;
  failNothrowAllocationAfter(0);
  EXPECT_EQ(map->Clone(&copy), 0);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(map->Release(), 0);
}

// A builder without memory answers null rather than a parameter it could not
// make (a host checks the pointer before it hands the parameter on).
TEST(RkAllocationFailure, BuildersWithoutMemoryAnswerNull) {
  static IRkArray* array;
  array = RkGetUtilsFactory()->CreateArray();
  IRkOptionalParam* (*const builders[])() = {
      [] { return RkBuildLongParam(1, 2); },      [] { return RkBuildLongParamEx(1, 2, 3, 4); },
      [] { return RkBuildFloatParam(1, 2); },     [] { return RkBuildFloatParamEx(1, 2, 3, 4); },
      [] { return RkBuildBoolParam(1, true); },   [] { return RkBuildBoolParamEx(1, true, true, true); },
      [] { return RkBuildStringParam(1, u"a"); }, [] { return RkBuildStringParamEx(1, u"a", u"b", u"c"); },
      [] { return RkBuildArrayParam(1, array); }, [] { return RkBuildStringArrayParam(1, array); },
  };
  for (const auto& build : builders) {
    failNothrowAllocationAfter(0);
    EXPECT_EQ(build(), nullptr);
  }
  EXPECT_EQ(array->Release(), 0) << "no reference left behind on the array";
}

}  // namespace
