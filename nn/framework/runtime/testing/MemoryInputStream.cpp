/*
 * Serves reads from a string by moving a position that stays between 0 and its size, which keeps
 * the subtractions from wrapping.
 */
#include "nn/framework/runtime/testing/MemoryInputStream.h"

#include <cstring>

namespace drav::testing {

bool MemoryInputStream::Read(void* buffer, size_t count, size_t& read) {
  const size_t left = mBytes.size() - mPosition;
  read = count < left ? count : left;
  if (read > 0) std::memcpy(buffer, mBytes.data() + mPosition, read);
  mPosition += read;
  // Taking exactly the last byte does not set the end flag; asking for more does.
  if (read < count) mEof = true;
  return read == count;
}

bool MemoryInputStream::Seek(int64_t offset, bool fromCurrent) {
  const int64_t target = (fromCurrent ? static_cast<int64_t>(mPosition) : 0) + offset;
  if (target < 0 || static_cast<uint64_t>(target) > mBytes.size()) return false;
  mPosition = static_cast<size_t>(target);
  mEof = false;
  return true;
}

}  // namespace drav::testing
