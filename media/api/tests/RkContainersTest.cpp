// The SDK's array and map as the assets and compositions use them: objects
// held with one reference each and given back, texts copied, the first value
// of a key kept, keys in UTF-16 code-unit order.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/testing/RkCountingRoot.h"

namespace {

using rk_lorvex::testing::RkCountingRoot;

std::vector<std::u16string> textsOf(IRkArray* array) {
  std::vector<std::u16string> texts;
  for (int32_t i = 0; i < array->GetCount(); ++i) {
    const char16_t* text = nullptr;
    if (array->GetString(static_cast<uint32_t>(i), &text) == 0) texts.emplace_back(text);
  }
  return texts;
}

TEST(RkContainers, AnArrayHoldsOneReferencePerObjectAndGivesThemBack) {
  std::atomic<int> destroyed{0};
  auto* probe = new RkCountingRoot(destroyed);
  IRkArray* array = RkGetUtilsFactory()->CreateArray();
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->AddInterface(probe), 0);
  EXPECT_EQ(array->InsertInterface(0, probe), 0);
  EXPECT_EQ(probe->count(), 3);
  EXPECT_EQ(array->IndexOf(probe), 0);
  EXPECT_EQ(probe->count(), 3) << "IndexOf takes no reference";

  IRkRoot* got = nullptr;
  EXPECT_EQ(array->GetInterface(1, &got), 0);
  EXPECT_EQ(got, probe);
  EXPECT_EQ(probe->count(), 4);
  got->Release();

  IRkArray* copy = nullptr;
  EXPECT_EQ(array->Clone(&copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(probe->count(), 5);
  EXPECT_EQ(copy->Release(), 0);
  EXPECT_EQ(array->RemoveAt(0), 0);
  EXPECT_EQ(array->RemoveAt(5), 2);
  EXPECT_EQ(probe->count(), 2);
  EXPECT_EQ(array->Release(), 0);
  EXPECT_EQ(probe->count(), 1);
  EXPECT_EQ(probe->Release(), 0);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(RkContainers, ArrayReadsAnswerByKindAndRange) {
  IRkArray* array = RkGetUtilsFactory()->CreateArray();
  array->AddInt32(-5);
  array->AddString(nullptr);
  array->AddInterface(nullptr);
  int32_t number = 7;
  const char16_t* text = nullptr;
  IRkRoot* object = nullptr;
  EXPECT_EQ(array->GetInt32(0, &number), 0);
  EXPECT_EQ(number, -5);
  EXPECT_EQ(array->GetInt32(1, &number), 3);
  EXPECT_EQ(number, -5) << "a refused read leaves the value";
  EXPECT_EQ(array->GetString(1, &text), 0);
  EXPECT_EQ(std::u16string(text), u"");
  EXPECT_EQ(array->GetInterface(2, &object), 3) << "a null object";
  EXPECT_EQ(array->GetInt32(3, &number), 2);
  EXPECT_EQ(array->GetInt32(0, nullptr), 2);
  EXPECT_EQ(array->IndexOf(nullptr), -1);
  EXPECT_EQ(array->Release(), 0);
}

TEST(RkContainers, AMapKeepsTheFirstValueAndSortsKeysByCodeUnit) {
  IRkMap* map = RkGetUtilsFactory()->CreateMap();
  IRkArray* sentinel = RkGetUtilsFactory()->CreateArray();
  IRkArray* keys = sentinel;
  EXPECT_EQ(map->GetKeys(&keys), 0);
  EXPECT_EQ(keys, sentinel) << "an empty map leaves *out";
  sentinel->Release();

  for (const char16_t* key : {u"b", u"a", u"ab", u"\uFF01", u"\U0001F600"}) EXPECT_EQ(map->SetInt64(key, 1), 0);
  EXPECT_EQ(map->SetString(u"a", u"later"), 0);
  int64_t value = 0;
  EXPECT_EQ(map->GetInt64(u"a", &value), 0);
  EXPECT_EQ(value, 1);
  const char16_t* text = nullptr;
  EXPECT_EQ(map->GetString(u"a", &text), 3);
  EXPECT_EQ(map->GetInt64(u"zz", &value), 2);
  EXPECT_EQ(map->SetInt64(nullptr, 5), 2);
  EXPECT_EQ(map->GetInt64(nullptr, &value), 2);
  EXPECT_EQ(map->GetCount(), 5);

  keys = nullptr;
  ASSERT_EQ(map->GetKeys(&keys), 0);
  ASSERT_NE(keys, nullptr);
  // U+1F600 is the surrogate pair D83D DE00, below U+FF01's single unit.
  EXPECT_EQ(textsOf(keys), (std::vector<std::u16string>{u"a", u"ab", u"b", u"\U0001F600", u"\uFF01"}));
  keys->Release();
  map->Release();
}

}  // namespace
