/*
 * Appends values to the caller's string in the form RkPortableBinaryDeserialize reads back.
 * Everything but floats, string bytes and the flags byte goes through SaveInteger. No type marks
 * are written, so the order of the Save calls is the format.
 */
#include "media/multiprocess/RkPortableBinarySerialize.h"

#include <bit>

#include "media/multiprocess/RkArchiveException.h"
#include "media/multiprocess/RkArchiveFormat.h"

RkPortableBinarySerialize::RkPortableBinarySerialize(std::string& out) : out_(out) {
  SaveString(kRkArchiveSignature);
  SaveUInt16(kRkArchiveVersion);
  out_ += '\0';  // flags: writers use none
}

void RkPortableBinarySerialize::SaveInteger(int64_t value) {
  if (value == 0) {
    out_ += '\0';
    return;
  }
  // The magnitude as an unsigned number, so that -2^63 has one too.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Bits in use, rounded up to whole bytes: 300 needs 9 bits, so (9 + 7) / 8 = 2. It goes out as
  // 02 2C 01, and -300 as FE 2C 01.
  const int size = (64 - std::countl_zero(magnitude) + 7) / 8;
  out_ += static_cast<char>(value < 0 ? 256 - size : size);
  for (int i = 0; i < size; ++i) out_ += static_cast<char>(magnitude >> (8 * i));
}

void RkPortableBinarySerialize::SaveFloat(float value) {
  const auto bits = std::bit_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out_ += static_cast<char>(bits >> (8 * i));
}

void RkPortableBinarySerialize::SaveString(std::string_view value) {
  // Tested before the first append, so a refused string leaves the output as it was.
  if (value.size() > UINT32_MAX) throw RkArchiveException("output stream error");
  SaveUInt32(static_cast<uint32_t>(value.size()));
  out_.append(value);
}

void RkPortableBinarySerialize::SaveWString(std::u16string_view value) {
  // The text must hold no 0 unit: LoadWString would stop there and leave the rest to be read as
  // the next value.
  for (char16_t unit : value) SaveUInt16(unit);
  SaveUInt16(0);
}

void RkPortableBinarySerialize::SaveInt32Sequence(const std::vector<int32_t>& values) {
  SaveUInt64(values.size());
  for (int32_t v : values) SaveInt32(v);
}

void RkPortableBinarySerialize::SaveStringSequence(const std::vector<std::string>& values) {
  SaveUInt64(values.size());
  for (const auto& v : values) SaveString(v);
}

void RkPortableBinarySerialize::SaveRect(const RkArchiveRect& rect) {
  SaveInt32(rect.left);
  SaveInt32(rect.top);
  SaveInt32(rect.right);
  SaveInt32(rect.bottom);
}
