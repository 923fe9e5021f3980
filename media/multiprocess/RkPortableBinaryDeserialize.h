// The input archive of the multi-process wire. Constructing one reads and
// checks the archive header at the front of the input; each Load reads one
// value and leaves the input after it. Every failure throws (RkArchiveException
// or RkPortableBinaryDeserializeException).
//
// The input comes from another process, so every count is checked against the
// bytes that are left before anything is allocated for it: a lying length or
// count fails as a short stream does, with nothing allocated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/multiprocess/RkArchiveRect.h"

class RkPortableBinaryDeserialize {
 public:
  // Consumes from the front of `in` as values are read.
  explicit RkPortableBinaryDeserialize(std::string_view& in);

  // The flags of the header (its flags byte shifted left by 8).
  unsigned Flags() const { return flags_; }

  // One integer for a target `width` bytes wide (1, 2, 4 or 8): more
  // magnitude bytes than that fail. The value comes back sign-extended to 64
  // bits; the typed loads below truncate it to their type.
  void LoadInteger(int64_t& value, int width);

  bool LoadBool();  // any nonzero value is true
  int16_t LoadInt16() { return static_cast<int16_t>(Load(2)); }
  int32_t LoadInt32() { return static_cast<int32_t>(Load(4)); }
  int64_t LoadInt64() { return Load(8); }
  uint16_t LoadUInt16() { return static_cast<uint16_t>(Load(2)); }
  uint32_t LoadUInt32() { return static_cast<uint32_t>(Load(4)); }
  uint64_t LoadUInt64() { return static_cast<uint64_t>(Load(8)); }
  float LoadFloat();
  // The length is read as the 32-bit size type it was written as.
  std::string LoadString();
  // Units up to the first 0 unit.
  std::u16string LoadWString();
  // More than `maxCount` values throw RkArchiveSequenceTooLong.
  std::vector<int32_t> LoadInt32Sequence(uint64_t maxCount = UINT64_MAX);
  std::vector<std::string> LoadStringSequence(uint64_t maxCount = UINT64_MAX);
  RkArchiveRect LoadRect();

 private:
  int64_t Load(int width) {
    int64_t value;
    LoadInteger(value, width);
    return value;
  }
  // Takes `size` bytes off the input; "input stream error" when fewer are left.
  const char* Take(size_t size);
  // A sequence count, no larger than the bytes left (each element needs one)
  // nor than `maxCount`.
  uint64_t LoadCount(uint64_t maxCount);

  std::string_view& in_;
  unsigned flags_ = 0;
};
