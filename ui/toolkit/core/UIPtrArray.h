// A growable array of untyped pointers on the C heap; the items are not
// owned. The capacity doubles when an addition fills it (an empty array
// takes 11 slots), so a full array always has a spare slot.
#pragma once

namespace UiLib {

class CUIPtrArray {
 public:
  static constexpr int kFirstCapacity = 11;

  // n > 0 allocates n slots at once.
  explicit CUIPtrArray(int initialCapacity = 0);
  // Appends each item of `other`.
  CUIPtrArray(const CUIPtrArray& other);
  CUIPtrArray& operator=(const CUIPtrArray&) = delete;
  ~CUIPtrArray();

  // Frees the storage: count and capacity 0.
  void Empty();
  // Frees the storage, then takes n zeroed slots: count = capacity = n
  // (0 when they cannot be had).
  void Resize(int n);
  bool IsEmpty() const { return count_ == 0; }
  int GetSize() const { return count_; }
  int GetCapacity() const { return capacity_; }
  void** GetData() const { return items_; }

  // False, with nothing changed, when the storage cannot grow.
  bool Add(void* item);
  // index == count appends; an index outside 0..count fails.
  bool InsertAt(int index, void* item);
  // Fails outside 0..count - 1.
  bool Remove(int index);
  // The first index holding `item`, or -1.
  int Find(void* item) const;
  // Null outside 0..count - 1.
  void* GetAt(int index) const;
  // Unchecked, as an array is.
  void* operator[](int index) const { return items_[index]; }

 private:
  // Makes room for one more item; false when the storage cannot grow.
  bool grow();

  void** items_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
};

}  // namespace UiLib
