/*
 * Decodes what RkPortableBinarySerialize writes, straight from the caller's bytes. Every byte
 * leaves the input through Take, which checks the length, and LoadInteger decodes integers, bools,
 * lengths and counts on top of it. Values carry no type or name, so they must be loaded in the
 * order they were saved. A throw may leave a value half consumed.
 */
#include "media/multiprocess/RkPortableBinaryDeserialize.h"

#include <algorithm>
#include <bit>

#include "media/multiprocess/RkArchiveException.h"
#include "media/multiprocess/RkArchiveFormat.h"

RkPortableBinaryDeserialize::RkPortableBinaryDeserialize(std::string_view& in) : in_(in) {
  // The signature's length first: a wrong one is a wrong signature, whatever
  // bytes follow.
  if (LoadUInt32() != kRkArchiveSignature.size()) throw RkArchiveException("invalid signature");
  if (std::string_view(Take(kRkArchiveSignature.size()), kRkArchiveSignature.size()) != kRkArchiveSignature)
    throw RkArchiveException("invalid signature");
  if (LoadUInt16() > kRkArchiveVersion) throw RkArchiveException("unsupported version");
  // flags_ is still 0 while the signature length and the version load, so these are read least
  // significant byte first in any archive. The unsigned char cast stops a byte of 0x80 or more
  // from being sign-extended.
  flags_ = static_cast<unsigned>(static_cast<unsigned char>(*Take(1))) << 8;
}

const char* RkPortableBinaryDeserialize::Take(size_t size) {
  if (in_.size() < size) throw RkArchiveException("input stream error");
  const char* data = in_.data();
  in_.remove_prefix(size);
  return data;
}

void RkPortableBinaryDeserialize::LoadInteger(int64_t& value, int width) {
  const auto sizeByte = static_cast<unsigned char>(*Take(1));
  if (sizeByte == 0) {
    value = 0;
    return;
  }
  const bool negative = (sizeByte & 0x80) != 0;
  const int size = negative ? 256 - sizeByte : sizeByte;
  // Must come before the copy, since bytes holds only 8. The limit is on magnitude bytes, so a
  // small value saved as 64 bits still loads into a narrower type.
  if (size > width || size > 8) throw RkPortableBinaryDeserializeException();
  unsigned char bytes[8];
  std::copy_n(Take(static_cast<size_t>(size)), size, bytes);
  if (flags_ & kRkArchiveBigEndianFlag) std::reverse(bytes, bytes + size);
  uint64_t magnitude = 0;
  for (int i = 0; i < size; ++i) magnitude |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  // Size byte 0xFE means 256 - 254 = 2 bytes; 2C 01 make 300, so the value is -300.
  value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

bool RkPortableBinaryDeserialize::LoadBool() { return Load(1) != 0; }

float RkPortableBinaryDeserialize::LoadFloat() {
  const auto* bytes = reinterpret_cast<const unsigned char*>(Take(4));
  uint32_t bits = 0;
  // The big-endian flag plays no part here: floats are least significant byte first whatever
  // flags_ holds.
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return std::bit_cast<float>(bits);
}

std::string RkPortableBinaryDeserialize::LoadString() {
  const uint32_t length = LoadUInt32();
  return std::string(Take(length), length);  // Take checks the length first
}

std::u16string RkPortableBinaryDeserialize::LoadWString() {
  // Each unit takes at least one byte, so the text never outgrows the input.
  std::u16string text;
  for (uint16_t unit = LoadUInt16(); unit != 0; unit = LoadUInt16()) text += static_cast<char16_t>(unit);
  return text;
}

uint64_t RkPortableBinaryDeserialize::LoadCount(uint64_t maxCount) {
  const uint64_t count = LoadUInt64();
  // With 10 bytes left and maxCount 5, a count of 11 fails here and a count of 8 fails below. A
  // count sent as -1 becomes 2^64 - 1 and fails here.
  if (count > in_.size()) throw RkArchiveException("input stream error");
  if (count > maxCount) throw RkArchiveSequenceTooLong();
  return count;
}

namespace {

// Reserved up front at most: an element takes one wire byte but 32 bytes
// here, so a count that the input only just holds must not size the vector
// before its values are really read.
constexpr uint64_t kSequenceReserve = 1024;

}  // namespace

std::vector<int32_t> RkPortableBinaryDeserialize::LoadInt32Sequence(uint64_t maxCount) {
  const uint64_t count = LoadCount(maxCount);
  std::vector<int32_t> values;
  values.reserve(std::min(count, kSequenceReserve));
  for (uint64_t i = 0; i < count; ++i) values.push_back(LoadInt32());
  return values;
}

std::vector<std::string> RkPortableBinaryDeserialize::LoadStringSequence(uint64_t maxCount) {
  const uint64_t count = LoadCount(maxCount);
  std::vector<std::string> values;
  values.reserve(std::min(count, kSequenceReserve));
  for (uint64_t i = 0; i < count; ++i) values.push_back(LoadString());
  return values;
}

RkArchiveRect RkPortableBinaryDeserialize::LoadRect() {
  RkArchiveRect rect;
  rect.left = LoadInt32();
  rect.top = LoadInt32();
  rect.right = LoadInt32();
  rect.bottom = LoadInt32();
  return rect;
}
