// A big-endian bit and byte reader over a memory buffer that it owns (a copy)
// or borrows, for NAL units and decoder configuration records. Reads past the
// end give 0 bits; overread() tells a parser that it ran out of data.
//
// Two cursors share the byte position: the plain one (byte position, bit
// offset from the most significant bit) and a single-bit cursor that steps
// over emulation-prevention bytes (00 00 03) of NAL payloads. Read a stream
// with one kind of read at a time, or switch at byte boundaries.
#pragma once

#include <cstdint>
#include <memory>

class RkByteStream {
 public:
  // With `copy` a buffer of `size` bytes is allocated and, when data is
  // given, filled from it (an allocation failure leaves the stream empty);
  // without it the caller's buffer is read in place and must outlive the
  // stream.
  RkByteStream(const uint8_t* data, int64_t size, bool copy);
  // Always copies.
  RkByteStream(const uint8_t* data, int64_t size);
  ~RkByteStream();
  RkByteStream(const RkByteStream&) = delete;
  RkByteStream& operator=(const RkByteStream&) = delete;

  // An owned, zeroed buffer of `size` bytes that the caller fills.
  static std::shared_ptr<RkByteStream> createShared(int64_t size);

  // Up to n bits, the first read one most significant (bit positions taken
  // modulo 32); bits past the end are 0. 0 for n <= 0 or no data.
  uint32_t readBits(int n);
  // Moves n bits when the new byte position is not past the end; else false
  // and nothing moves.
  bool skipBits(int64_t n);
  // Zero bits up to the first 1 (which stays unread), plus one; a 1 (or the
  // end) at the cursor is consumed and counts 1.
  int countLeadingZeroBits();
  uint32_t readUE();  // ue(v)
  int32_t readSE();   // se(v)
  // n whole bytes from the byte position (bit offset ignored and kept),
  // big-endian with byte order 1, else little-endian; 0 and nothing consumed
  // when fewer than n remain; consumed and 0 for n above 4.
  uint32_t readUInt(int n);
  bool readBytes(uint8_t* destination, int64_t n);

  // The emulation-prevention-aware cursor.
  bool readBitSkippingEmulationPrevention();
  uint32_t readUEWithEmulationPrevention();

  const uint8_t* data() const { return data_; }
  int64_t size() const { return size_; }
  int64_t bytePosition() const { return bytePos_; }
  int bitOffset() const { return bitOffset_; }
  // Bits from the plain cursor to the end (0 past it).
  int64_t bitsLeft() const;
  void setByteOrder(int order) { byteOrder_ = order; }
  // True once a read asked for bits beyond the end of the data.
  bool overread() const { return overread_; }

 private:
  int readBit();

  uint8_t epBitIndex_ = 7;
  bool ownsBuffer_ = false;
  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
  int64_t bytePos_ = 0;
  int bitOffset_ = 0;
  int byteOrder_ = 1;
  bool overread_ = false;
};
