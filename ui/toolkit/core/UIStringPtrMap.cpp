/*
 * Maps text keys to caller-owned pointers through an array of doubly linked chains. Find, Insert,
 * Set and Remove go through lookup, which hashes the key, walks one chain and may move the hit to
 * its head. The first item of a chain has a null prev, and the relinking in lookup, Insert and
 * Remove relies on it. Insert copies the key, so the caller's text need not outlive the call.
 */
#include "ui/toolkit/core/UIStringPtrMap.h"

#include <cstdlib>
#include <new>

#include "support/TextConv.h"

namespace UiLib {

CUIStringPtrMap::CUIStringPtrMap(int buckets) { Resize(buckets); }

CUIStringPtrMap::~CUIStringPtrMap() {
  freeItems();
  std::free(buckets_);
}

uint32_t CUIStringPtrMap::HashKey(const char16_t* key) {
  uint32_t h = 0;
  // For "ab" h is 98, then 98 * 33 + 97 = 3331; with 83 buckets that is bucket 11.
  for (size_t i = support::u16len(key); i > 0; --i) h = h * 33 + key[i - 1];
  return h;
}

void CUIStringPtrMap::freeItems() {
  for (int b = 0; b < bucketCount_; ++b) {
    for (Item* item = buckets_[b]; item;) {
      Item* next = item->next;
      delete item;
      item = next;
    }
    buckets_[b] = nullptr;
  }
  count_ = 0;
}

void CUIStringPtrMap::Resize(int buckets) {
  freeItems();
  std::free(buckets_);
  buckets_ = nullptr;
  bucketCount_ = 0;
  if (buckets <= 0) return;
  buckets_ = static_cast<Item**>(std::calloc(static_cast<size_t>(buckets), sizeof(Item*)));
  if (buckets_) bucketCount_ = buckets;
}

CUIStringPtrMap::Item* CUIStringPtrMap::lookup(const char16_t* key, bool moveToFront) {
  if (!key || bucketCount_ == 0 || count_ == 0) return nullptr;
  // A reference, so assigning head below changes the bucket itself.
  Item*& head = buckets_[HashKey(key) % static_cast<uint32_t>(bucketCount_)];
  for (Item* item = head; item; item = item->next) {
    if (item->key != key) continue;
    if (moveToFront && item != head) {
      // The item is not the head here, so its prev is not null.
      item->prev->next = item->next;
      if (item->next) item->next->prev = item->prev;
      item->prev = nullptr;
      item->next = head;
      head->prev = item;
      head = item;
    }
    return item;
  }
  return nullptr;
}

void* CUIStringPtrMap::Find(const char16_t* key, bool moveToFront) {
  Item* item = lookup(key, moveToFront);
  // Data stored as null reads the same as a missing key.
  return item ? item->data : nullptr;
}

bool CUIStringPtrMap::Insert(const char16_t* key, void* data) {
  if (!key || bucketCount_ == 0 || lookup(key, true)) return false;
  Item* item = new (std::nothrow) Item{CUIString(key), data, nullptr, nullptr};
  if (!item) return false;
  Item*& head = buckets_[HashKey(key) % static_cast<uint32_t>(bucketCount_)];
  item->next = head;
  if (head) head->prev = item;
  head = item;
  ++count_;
  return true;
}

void* CUIStringPtrMap::Set(const char16_t* key, void* data) {
  if (Item* item = lookup(key, true)) {
    void* old = item->data;
    item->data = data;
    return old;
  }
  Insert(key, data);
  return nullptr;
}

bool CUIStringPtrMap::Remove(const char16_t* key) {
  // The key may be the text GetAt returned: it is last read by HashKey below, before the item that
  // owns it is deleted.
  Item* item = lookup(key, false);
  if (!item) return false;
  Item*& head = buckets_[HashKey(key) % static_cast<uint32_t>(bucketCount_)];
  if (item->prev)
    item->prev->next = item->next;
  else
    head = item->next;
  if (item->next) item->next->prev = item->prev;
  delete item;
  --count_;
  return true;
}

const char16_t* CUIStringPtrMap::GetAt(int index) const {
  if (index < 0) return nullptr;
  int position = 0;
  for (int b = bucketCount_ - 1; b >= 0; --b)
    for (const Item* item = buckets_[b]; item; item = item->next, ++position)
      if (position == index) return item->key.GetData();
  return nullptr;
}

}  // namespace UiLib
