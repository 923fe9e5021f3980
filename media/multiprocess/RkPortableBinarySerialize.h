// The output archive of the multi-process wire. Constructing one appends the
// 27-byte archive header to the output; each Save appends one value in the
// portable form (RkArchiveFormat.h): integers of every width as a size byte
// and only the magnitude bytes they need, least significant first, so the
// bytes do not depend on the machine's word size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/multiprocess/RkArchiveRect.h"

class RkPortableBinarySerialize {
 public:
  explicit RkPortableBinarySerialize(std::string& out);

  // Any integer, widened to 64 bits (unsigned sources zero-extended).
  void SaveInteger(int64_t value);

  void SaveBool(bool value) { SaveInteger(value ? 1 : 0); }
  void SaveInt16(int16_t value) { SaveInteger(value); }
  void SaveInt32(int32_t value) { SaveInteger(value); }
  void SaveInt64(int64_t value) { SaveInteger(value); }
  void SaveUInt16(uint16_t value) { SaveInteger(value); }
  void SaveUInt32(uint32_t value) { SaveInteger(value); }
  // A value of 2^63 or more goes out as a negative number with the same bits.
  void SaveUInt64(uint64_t value) { SaveInteger(static_cast<int64_t>(value)); }
  // Four raw little-endian bytes, no size byte.
  void SaveFloat(float value);
  // Length, then the bytes. Throws RkArchiveException for 4 GiB or more,
  // which the 32-bit length of the wire cannot hold.
  void SaveString(std::string_view value);
  // Every UTF-16 unit, then a 0 unit.
  void SaveWString(std::u16string_view value);
  // Count (64-bit), then each element.
  void SaveInt32Sequence(const std::vector<int32_t>& values);
  void SaveStringSequence(const std::vector<std::string>& values);
  void SaveRect(const RkArchiveRect& rect);

 private:
  std::string& out_;
};
