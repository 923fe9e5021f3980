/*
 * Tests the pointer array through integers cast to pointers, so contents compare as plain number
 * lists and nothing is dereferenced. One test follows the capacity through additions from several
 * starting sizes; the other runs insertions, removals, lookups, copying and resizing, including
 * indexes outside the list.
 */
#include "ui/toolkit/core/UIPtrArray.h"

#include <gtest/gtest.h>

#include <vector>

using UiLib::CUIPtrArray;

namespace {

void* item(intptr_t n) { return reinterpret_cast<void*>(n); }

std::vector<intptr_t> itemsOf(const CUIPtrArray& a) {
  std::vector<intptr_t> out;
  for (int i = 0; i < a.GetSize(); ++i) out.push_back(reinterpret_cast<intptr_t>(a[i]));
  return out;
}

}  // namespace

// The capacity doubles when an addition fills it; an empty array takes 11.
TEST(UiPtrArray, CapacityGrowsWhenAnAdditionFillsIt) {
  struct Case {
    int initial;
    std::vector<int> capacities;  // after each of the additions 1, 2, ...
  };
  // Growth comes when the count reaches the capacity, not when it passes it: starting at 4, the
  // fourth addition already gives 8 and the eighth 16.
  const Case cases[] = {
      {0, {11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 22, 22}},
      {4, {4, 4, 4, 8, 8, 8, 8, 16}},
      {1, {2, 4, 4, 8}},
  };
  for (const Case& c : cases) {
    CUIPtrArray a(c.initial);
    EXPECT_EQ(a.GetCapacity(), c.initial);
    for (size_t i = 0; i < c.capacities.size(); ++i) {
      ASSERT_TRUE(a.Add(item(static_cast<intptr_t>(i + 1))));
      EXPECT_EQ(a.GetCapacity(), c.capacities[i]) << "initial " << c.initial << ", item " << i + 1;
    }
  }
  // From empty the capacity is 11, then doubles at the 11th, 22nd and 44th additions: 22, 44, 88.
  CUIPtrArray big;
  for (int i = 0; i < 44; ++i) big.Add(item(i));
  EXPECT_EQ(big.GetCapacity(), 88);
}

TEST(UiPtrArray, InsertRemoveFindAndBounds) {
  CUIPtrArray a;
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_TRUE(a.InsertAt(0, item(2)));  // index == count appends
  EXPECT_TRUE(a.InsertAt(0, item(1)));
  EXPECT_TRUE(a.InsertAt(2, item(4)));
  EXPECT_TRUE(a.InsertAt(2, item(3)));
  EXPECT_FALSE(a.InsertAt(5, item(9)));
  EXPECT_FALSE(a.InsertAt(-1, item(9)));
  EXPECT_EQ(itemsOf(a), (std::vector<intptr_t>{1, 2, 3, 4}));
  EXPECT_EQ(a.Find(item(3)), 2);
  EXPECT_EQ(a.Find(item(9)), -1);
  EXPECT_EQ(a.GetAt(4), nullptr);
  EXPECT_EQ(a.GetAt(-1), nullptr);
  EXPECT_FALSE(a.Remove(4));
  EXPECT_FALSE(a.Remove(-1));
  EXPECT_TRUE(a.Remove(0));
  EXPECT_TRUE(a.Remove(2));
  EXPECT_EQ(itemsOf(a), (std::vector<intptr_t>{2, 3}));

  CUIPtrArray copy(a);
  EXPECT_EQ(itemsOf(copy), itemsOf(a));
  // Resizing drops the old items and leaves null ones. These count as items, so the next addition
  // finds the array full and doubles 3 to 6.
  copy.Resize(3);
  EXPECT_EQ(itemsOf(copy), (std::vector<intptr_t>{0, 0, 0}));
  EXPECT_EQ(copy.GetCapacity(), 3);
  EXPECT_TRUE(copy.Add(item(7)));
  EXPECT_EQ(copy.GetCapacity(), 6);
  copy.Resize(-2);
  EXPECT_TRUE(copy.IsEmpty());
  a.Empty();
  EXPECT_EQ(a.GetCapacity(), 0);
  EXPECT_EQ(a.GetSize(), 0);
}
