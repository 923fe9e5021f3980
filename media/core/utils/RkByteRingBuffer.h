// A growable byte FIFO with a hard maximum size. The audio frame generator
// collects PCM bytes in it across frames of different sizes. Not synchronised.
#pragma once

#include <cstdint>

class RkByteRingBuffer {
 public:
  // A maximum <= 0 means 100 MiB. The initial size is capped by the maximum.
  RkByteRingBuffer(int initialSize, int maxSize);
  ~RkByteRingBuffer();
  RkByteRingBuffer(const RkByteRingBuffer&) = delete;
  RkByteRingBuffer& operator=(const RkByteRingBuffer&) = delete;

  // Appends all `length` bytes, growing when needed; 0 (nothing written) when
  // the buffer would have to grow beyond its maximum or memory runs out.
  int write(const uint8_t* source, int length);
  // Takes up to `size` bytes in order; returns how many.
  int read(uint8_t* destination, int size);

  int size() const { return fill; }
  int bufferSize() const { return capacity; }
  int maxBufferSize() const { return maxSize; }

 private:
  bool expand(int64_t newCapacity);

  uint8_t* data = nullptr;  // null while capacity is 0
  int fill = 0;
  int capacity = 0;
  int maxSize = 0;
  int readPos = 0;
  int writePos = 0;
};
