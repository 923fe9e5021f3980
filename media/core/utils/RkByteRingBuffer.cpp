/*
 * Stores bytes in a circular array that is replaced by a larger one when a write does not fit.
 * Both positions wrap to 0 at the capacity, so equal positions can mean empty or full, and the
 * fill count tells which. Growing reuses the read path to straighten the stored bytes, which then
 * start at index 0.
 */
#include "media/core/utils/RkByteRingBuffer.h"

#include "media/core/utils/RkCoreLog.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
constexpr const char* kByteRingBufferTag = "RkByteRingBuffer";
constexpr int kDefaultMaxSize = 104857600;  // 100 MiB
}  // namespace

RkByteRingBuffer::RkByteRingBuffer(int initialSize, int maxSizeArg) {
  maxSize = maxSizeArg <= 0 ? kDefaultMaxSize : maxSizeArg;
  capacity = std::max(0, std::min(initialSize, maxSize));
  if (capacity > 0) {
    data = new (std::nothrow) uint8_t[capacity];
    // A failed allocation leaves an empty buffer of capacity 0; the first write then tries to grow
    // it.
    if (data == nullptr) capacity = 0;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kByteRingBufferTag, "ByteRingBuf: m_nBufSize:%d, m_nMaxBufSize:%d\n", capacity,
              maxSize);
}

RkByteRingBuffer::~RkByteRingBuffer() { delete[] data; }

bool RkByteRingBuffer::expand(int64_t newCapacity) {
  if (newCapacity > maxSize) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kByteRingBufferTag, "Expand: %lld exceed max size:%d\n",
                static_cast<long long>(newCapacity),
                maxSize);
    return false;
  }
  // The new array is allocated before any state changes, so a failure keeps the stored bytes
  // readable.
  auto* grown = new (std::nothrow) uint8_t[static_cast<size_t>(newCapacity)];
  if (grown == nullptr) return false;
  const int stored = fill;
  read(grown, stored);  // moves the bytes in order and empties the old array
  delete[] data;
  data = grown;
  fill = stored;
  capacity = static_cast<int>(newCapacity);
  readPos = 0;
  writePos = stored;  // below the new capacity, which is larger than what is stored
  return true;
}

int RkByteRingBuffer::write(const uint8_t* source, int length) {
  if (source == nullptr || length < 1) return 0;
  if (capacity - fill < length && !expand(static_cast<int64_t>(fill) + length)) return 0;

  // With capacity 8, readPos 3, writePos 6 and 4 bytes to add, room is 2: two bytes go to the end,
  // two to the start, and writePos becomes 2.
  const int room = writePos < readPos ? readPos - writePos : capacity - writePos;
  if (room < length) {
    std::memcpy(data + writePos, source, static_cast<size_t>(room));
    std::memcpy(data, source + room, static_cast<size_t>(length - room));
    writePos = length - room;
  } else {
    std::memcpy(data + writePos, source, static_cast<size_t>(length));
    writePos += length;
    if (writePos == capacity) writePos = 0;
  }
  fill += length;
  return length;
}

int RkByteRingBuffer::read(uint8_t* destination, int size) {
  if (destination == nullptr || size <= 0 || fill <= 0 || data == nullptr) return 0;
  const int n = std::min(fill, size);
  // Data is known to be present here, so equal positions mean a full buffer and the run reaches
  // the end of the array.
  const int contiguous = readPos < writePos ? writePos - readPos : capacity - readPos;
  if (contiguous < n) {
    std::memcpy(destination, data + readPos, static_cast<size_t>(contiguous));
    std::memcpy(destination + contiguous, data, static_cast<size_t>(n - contiguous));
    readPos = n - contiguous;
  } else {
    std::memcpy(destination, data + readPos, static_cast<size_t>(n));
    readPos += n;
    if (readPos == capacity) readPos = 0;
  }
  fill -= n;
  return n;
}
