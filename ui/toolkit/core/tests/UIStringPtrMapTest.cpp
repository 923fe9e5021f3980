#include "ui/toolkit/core/UIStringPtrMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using UiLib::CUIStringPtrMap;

namespace {

void* value(intptr_t n) { return reinterpret_cast<void*>(n); }

std::vector<std::u16string> order(const CUIStringPtrMap& map) {
  std::vector<std::u16string> keys;
  for (int i = 0; map.GetAt(i); ++i) keys.push_back(map.GetAt(i));
  return keys;
}

}  // namespace

TEST(UiStringPtrMap, HashRunsFromTheLastUnitToTheFirst) {
  struct Case {
    const char16_t* key;
    uint32_t hash;
  };
  const Case cases[] = {
      {u"", 0},
      {u"a", 97},
      {u"ab", 98 * 33 + 97},  // 3331, bucket 11 of 83
      {u"abc", (99u * 33 + 98) * 33 + 97},
      {u"\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF\xFFFF", 0},  // wraps; worked out below
  };
  uint32_t wrapped = 0;
  for (int i = 0; i < 7; ++i) wrapped = wrapped * 33 + 0xFFFF;
  for (const Case& c : cases) {
    const uint32_t expected = c.key[0] == 0xFFFF ? wrapped : c.hash;
    EXPECT_EQ(CUIStringPtrMap::HashKey(c.key), expected);
  }
  EXPECT_EQ(CUIStringPtrMap::HashKey(u"ab") % 83, 11u);
}

// Enumeration runs from the last bucket to the first and each chain from its
// head; a lookup moves its item to the head, which changes the order.
TEST(UiStringPtrMap, EnumerationOrderFollowsMoveToFront) {
  CUIStringPtrMap map(1);  // one chain: the order is the chain's
  for (const char16_t* key : {u"one", u"two", u"three"}) ASSERT_TRUE(map.Insert(key, value(1)));
  EXPECT_EQ(order(map), (std::vector<std::u16string>{u"three", u"two", u"one"}));
  EXPECT_EQ(map.Find(u"one"), value(1));
  EXPECT_EQ(order(map), (std::vector<std::u16string>{u"one", u"three", u"two"}));
  EXPECT_EQ(map.Find(u"two", false), value(1));
  EXPECT_EQ(order(map), (std::vector<std::u16string>{u"one", u"three", u"two"}));
  EXPECT_FALSE(map.Insert(u"two", value(2)));  // present: moved to the front, not replaced
  EXPECT_EQ(order(map), (std::vector<std::u16string>{u"two", u"one", u"three"}));
  EXPECT_EQ(map.Find(u"two"), value(1));

  // Across buckets: "ab" hashes to 11, "b" to 98 % 83 = 15, "a" to 97 % 83 = 14.
  CUIStringPtrMap spread;
  for (const char16_t* key : {u"ab", u"a", u"b"}) ASSERT_TRUE(spread.Insert(key, value(3)));
  EXPECT_EQ(order(spread), (std::vector<std::u16string>{u"b", u"a", u"ab"}));
  EXPECT_EQ(spread.GetAt(3), nullptr);
  EXPECT_EQ(spread.GetAt(-1), nullptr);
}

TEST(UiStringPtrMap, SetRemoveAndResize) {
  CUIStringPtrMap map;
  EXPECT_EQ(map.Find(u"x"), nullptr);
  EXPECT_EQ(map.Set(u"x", value(1)), nullptr);
  EXPECT_EQ(map.Set(u"x", value(2)), value(1));
  EXPECT_EQ(map.Find(u"x"), value(2));
  EXPECT_EQ(map.Find(u"X"), nullptr);  // keys keep their case
  ASSERT_TRUE(map.Insert(u"y", value(3)));
  EXPECT_EQ(map.GetSize(), 2);
  EXPECT_FALSE(map.Remove(u"z"));
  EXPECT_TRUE(map.Remove(u"x"));
  EXPECT_FALSE(map.Remove(u"x"));
  EXPECT_EQ(map.GetSize(), 1);
  EXPECT_FALSE(map.Insert(nullptr, value(1)));
  EXPECT_EQ(map.Find(nullptr), nullptr);

  // Removing while enumerating: position 0 is read again after each removal.
  for (int i = 0; i < 40; ++i)
    map.Insert((u"key" + std::u16string(1, static_cast<char16_t>(u'A' + i))).c_str(), value(i));
  while (const char16_t* key = map.GetAt(0)) ASSERT_TRUE(map.Remove(std::u16string(key).c_str()));
  EXPECT_EQ(map.GetSize(), 0);

  map.Insert(u"kept", value(1));
  map.Resize(0);
  EXPECT_EQ(map.GetSize(), 0);
  EXPECT_EQ(map.GetBucketCount(), 0);
  EXPECT_FALSE(map.Insert(u"no buckets", value(1)));
  map.Resize(-5);
  EXPECT_EQ(map.GetBucketCount(), 0);
  map.Resize(7);
  EXPECT_TRUE(map.Insert(u"back", value(1)));
  EXPECT_EQ(map.Find(u"back"), value(1));
}
