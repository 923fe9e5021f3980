// Reference counts of the containers, option parameters and resource loaders
// changed from eight threads at once: every pair of AddRef and Release leaves
// the count where it was, exactly one thread sees the last release, and
// containers on different threads holding one shared object give back every
// reference they took. (ASan sees a second deletion or a use after it; TSan,
// scripts/tsan.sh, a count that is not changed atomically.)
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/IRkAssetResourceLoader.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkOptionalParam.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkParamBuilders.h"
#include "media/api/testing/RkCountingRoot.h"
#include "media/api/testing/RunTogether.h"

namespace {

using rk_lorvex::testing::RkCountingRoot;

constexpr int kThreads = 8;

void onEightThreads(const std::function<void(int)>& work) { rk_lorvex::testing::runTogether(kThreads, work); }

struct Made {
  const char* name;
  IRkRoot* (*make)();
};

std::vector<Made> objects() {
  return {
      {"array", []() -> IRkRoot* { return RkGetUtilsFactory()->CreateArray(); }},
      {"map", []() -> IRkRoot* { return RkGetUtilsFactory()->CreateMap(); }},
      {"long parameter", []() -> IRkRoot* { return RkBuildLongParam(1, 2); }},
      {"string parameter", []() -> IRkRoot* { return RkBuildStringParamEx(1, u"a", nullptr, u"c"); }},
      {"resource loader", []() -> IRkRoot* { return RkGetAssetFactory()->CreateAssetResourceLoader(nullptr); }},
  };
}

TEST(RkReferenceCounts, PairsFromEightThreadsLeaveEachCountAsItWas) {
  for (const Made& made : objects()) {
    IRkRoot* object = made.make();
    ASSERT_NE(object, nullptr) << made.name;
    std::atomic<int> fellToZero{0};
    onEightThreads([&](int) {
      for (int i = 0; i < 5000; ++i) {
        object->AddRef();
        if (object->Release() == 0) fellToZero.fetch_add(1);
      }
    });
    EXPECT_EQ(fellToZero.load(), 0) << made.name;
    EXPECT_EQ(object->AddRef(), 2) << made.name;
    EXPECT_EQ(object->Release(), 1) << made.name;
    EXPECT_EQ(object->Release(), 0) << made.name;
  }
}

TEST(RkReferenceCounts, OneOfEightThreadsMakesTheLastRelease) {
  for (const Made& made : objects()) {
    IRkRoot* object = made.make();
    for (int t = 1; t < kThreads; ++t) object->AddRef();
    std::atomic<int> zeros{0};
    onEightThreads([&](int) {
      if (object->Release() == 0) zeros.fetch_add(1);
    });
    EXPECT_EQ(zeros.load(), 1) << made.name;
  }
}

// Each thread fills, clones, reads and empties containers of its own that
// all hold one shared object; a parameter per thread holds one shared array.
TEST(RkReferenceCounts, ContainersOnEightThreadsGiveBackEveryReference) {
  std::atomic<int> destroyed{0};
  auto* shared = new RkCountingRoot(destroyed);
  IRkArray* sharedArray = RkGetUtilsFactory()->CreateArray();
  onEightThreads([&](int t) {
    const std::u16string prefix = u"k" + std::u16string(1, static_cast<char16_t>(u'0' + t));
    for (int round = 0; round < 200; ++round) {
      IRkArray* array = RkGetUtilsFactory()->CreateArray();
      IRkMap* map = RkGetUtilsFactory()->CreateMap();
      for (int i = 0; i < 5; ++i) {
        array->AddInterface(shared);
        array->InsertInterface(0, shared);
        map->SetInterface((prefix + std::u16string(1, static_cast<char16_t>(u'a' + i))).c_str(), shared);
      }
      IRkArray* arrayCopy = nullptr;
      IRkMap* mapCopy = nullptr;
      array->Clone(&arrayCopy);
      map->Clone(&mapCopy);
      IRkRoot* got = nullptr;
      if (array->GetInterface(3, &got) == 0) got->Release();
      array->RemoveAt(0);
      map->Remove((prefix + u"a").c_str());
      IRkOptionalParam* param = RkBuildArrayParam(round, sharedArray);
      arrayCopy->Release();
      mapCopy->Release();
      array->Release();
      map->Release();
      param->Release();
    }
  });
  EXPECT_EQ(shared->count(), 1);
  EXPECT_EQ(sharedArray->Release(), 0) << "every parameter gave its reference back";
  EXPECT_EQ(shared->Release(), 0);
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
