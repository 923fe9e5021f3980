// A chained hash map from wide strings to untyped pointers (not owned). A
// lookup moves the item it finds to the head of its chain, so enumeration
// order (buckets from the last to the first, each chain from its head)
// changes with use: code that removes while enumerating re-reads position i.
#pragma once

#include <cstdint>

#include "ui/toolkit/core/UIString.h"

namespace UiLib {

class CUIStringPtrMap {
 public:
  static constexpr int kDefaultBuckets = 83;

  explicit CUIStringPtrMap(int buckets = kDefaultBuckets);
  CUIStringPtrMap(const CUIStringPtrMap&) = delete;
  CUIStringPtrMap& operator=(const CUIStringPtrMap&) = delete;
  ~CUIStringPtrMap();

  // h = h x 33 + unit over the units from the last to the first (unsigned
  // 32-bit); the bucket is h mod the bucket count.
  static uint32_t HashKey(const char16_t* key);

  // Frees every item and takes a new bucket count (below 1: no buckets, and
  // nothing can be inserted).
  void Resize(int buckets);
  // The data of `key`, or null; a hit moves to the head of its chain when asked.
  void* Find(const char16_t* key, bool moveToFront = true);
  // False when there are no buckets, the key is null or already present (that
  // lookup moves it to the front), or the item cannot be made.
  bool Insert(const char16_t* key, void* data);
  // Replaces the data of an existing key and answers the old data; otherwise
  // inserts and answers null.
  void* Set(const char16_t* key, void* data);
  bool Remove(const char16_t* key);
  int GetSize() const { return count_; }
  int GetBucketCount() const { return bucketCount_; }
  // The key of the index-th item in enumeration order, null past the end.
  const char16_t* GetAt(int index) const;
  const char16_t* operator[](int index) const { return GetAt(index); }

 private:
  struct Item {
    CUIString key;
    void* data;
    Item* prev;
    Item* next;
  };

  void freeItems();
  Item* lookup(const char16_t* key, bool moveToFront);

  Item** buckets_ = nullptr;
  int bucketCount_ = 0;
  int count_ = 0;
};

}  // namespace UiLib
