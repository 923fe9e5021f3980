/*
 * Keeps raw pointers in order in one heap block, copying the pointer values and leaving what they
 * point to alone. Additions go through grow() before anything is written or shifted, so a failed
 * allocation leaves the items as they were. Removal closes the gap but keeps the capacity; Empty
 * gives the block back.
 */
#include "ui/toolkit/core/UIPtrArray.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace UiLib {

CUIPtrArray::CUIPtrArray(int initialCapacity) {
  if (initialCapacity > 0) {
    items_ = static_cast<void**>(std::malloc(static_cast<size_t>(initialCapacity) * sizeof(void*)));
    if (items_) capacity_ = initialCapacity;
  }
}

CUIPtrArray::CUIPtrArray(const CUIPtrArray& other) {
  for (int i = 0; i < other.count_; ++i) Add(other.items_[i]);
}

CUIPtrArray::~CUIPtrArray() { std::free(items_); }

void CUIPtrArray::Empty() {
  std::free(items_);
  items_ = nullptr;
  count_ = capacity_ = 0;
}

void CUIPtrArray::Resize(int n) {
  Empty();
  if (n <= 0) return;
  items_ = static_cast<void**>(std::calloc(static_cast<size_t>(n), sizeof(void*)));
  if (items_) count_ = capacity_ = n;
}

bool CUIPtrArray::grow() {
  // The test leaves one slot unused: with capacity 11 and 10 items, 10 + 1 < 11 fails and the
  // block grows to 22 before the eleventh item goes in.
  if (count_ + 1 < capacity_) return true;
  if (capacity_ > INT_MAX / 2) return false;
  const int capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
  auto* items = static_cast<void**>(std::realloc(items_, static_cast<size_t>(capacity) * sizeof(void*)));
  // realloc leaves the old block alive on failure, so items_ is overwritten only after this check.
  if (!items) return false;
  items_ = items;
  capacity_ = capacity;
  return true;
}

bool CUIPtrArray::Add(void* item) {
  if (!grow()) return false;
  items_[count_++] = item;
  return true;
}

bool CUIPtrArray::InsertAt(int index, void* item) {
  if (index == count_) return Add(item);
  if (index < 0 || index > count_) return false;
  if (!grow()) return false;
  // The two ranges overlap, which memmove allows and memcpy does not.
  std::memmove(items_ + index + 1, items_ + index, static_cast<size_t>(count_ - index) * sizeof(void*));
  items_[index] = item;
  ++count_;
  return true;
}

bool CUIPtrArray::Remove(int index) {
  if (index < 0 || index >= count_) return false;
  std::memmove(items_ + index, items_ + index + 1, static_cast<size_t>(count_ - index - 1) * sizeof(void*));
  --count_;
  return true;
}

int CUIPtrArray::Find(void* item) const {
  for (int i = 0; i < count_; ++i)
    if (items_[i] == item) return i;
  return -1;
}

void* CUIPtrArray::GetAt(int index) const { return index >= 0 && index < count_ ? items_[index] : nullptr; }

}  // namespace UiLib
