// The two bit readers: Exp-Golomb codes up to their 32-bit edge, byte reads,
// and emulation-prevention bytes seen by each reader.

#include "media/core/demuxer/RkByteStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/core/demuxer/RkRbspBitReader.h"
#include "media/core/testing/RkBitWriter.h"

namespace {

std::vector<uint8_t> bitsOf(const std::string& text) {
  RkBitWriter w;
  w.text(text);
  w.align();
  return w.data();
}

}  // namespace

TEST(RkByteStream, ExpGolombCodesAcrossTheirRange) {
  // ue(v) of every reader against the writer's codes, up to 31 leading zeros.
  const uint64_t values[] = {0, 1, 2, 3, 6, 7, 254, 255, 256, 65535, 65536, (1u << 20) + 5,
                             (1ull << 31) - 2, (1ull << 31) - 1, (1ull << 31), 4294967293ull, 4294967294ull};
  for (uint64_t v : values) {
    RkBitWriter w;
    w.bits(0x42, 8);  // a header byte, as every NAL unit starts with one
    w.ue(v);
    w.bits(0x5, 3);  // something after the code
    w.align();
    const std::vector<uint8_t> data = w.data();

    RkByteStream plain(data.data(), static_cast<int64_t>(data.size()), false);
    EXPECT_EQ(plain.readBits(8), 0x42u);
    EXPECT_EQ(plain.readUE(), v) << v;
    EXPECT_EQ(plain.readBits(3), 5u) << v;
    EXPECT_FALSE(plain.overread()) << v;

    // The emulation-prevention-aware readers see the bytes as a NAL unit
    // stores them: long zero runs escaped.
    const std::vector<uint8_t> escaped = rkEscape(data);
    RkByteStream ep(escaped.data(), static_cast<int64_t>(escaped.size()), false);
    for (int i = 0; i < 8; ++i) ep.readBitSkippingEmulationPrevention();
    EXPECT_EQ(ep.readUEWithEmulationPrevention(), v) << v;

    RkRbspBitReader r;
    rkRbspInit(&r, escaped.data(), static_cast<int64_t>(escaped.size()));
    EXPECT_EQ(rkRbspReadBits(&r, 8), 0x42u);
    if (v < (1ull << 31) - 1) {  // the RBSP reader counts at most 31 zeros
      EXPECT_EQ(rkRbspReadUE(&r), v) << v;
      EXPECT_EQ(rkRbspReadBits(&r, 3), 5u) << v;
    }
  }

  // se(v) mapping, from the examples of the standard and the 32-bit edge.
  const struct {
    const char* bits;
    int32_t value;
  } signedCases[] = {
      {"1", 0}, {"010", 1}, {"011", -1}, {"00100", 2}, {"00101", -2}, {"00110", 3}, {"00111", -3},
  };
  for (const auto& c : signedCases) {
    const std::vector<uint8_t> data = bitsOf(c.bits);
    RkByteStream s(data.data(), static_cast<int64_t>(data.size()), false);
    EXPECT_EQ(s.readSE(), c.value) << c.bits;
  }
  for (int64_t v : {int64_t{INT32_MAX}, int64_t{-INT32_MAX}, int64_t{-1000000}, int64_t{123456}}) {
    RkBitWriter w;
    w.se(v);
    w.align();
    RkByteStream s(w.data().data(), static_cast<int64_t>(w.data().size()), false);
    EXPECT_EQ(s.readSE(), v);
  }

  // Single Exp-Golomb codes: 0x40 is '010', 0x60 '011', 0x80 '1'.
  const struct {
    uint8_t byte;
    uint32_t value;
    int64_t position;  // bits consumed
  } bytes[] = {{0x40, 1, 3}, {0x60, 2, 3}, {0x80, 0, 1}};
  for (const auto& c : bytes) {
    RkByteStream s(&c.byte, 1, false);
    EXPECT_EQ(s.readUE(), c.value);
    EXPECT_EQ(s.bytePosition() * 8 + s.bitOffset(), c.position);
  }
}

TEST(RkByteStream, CodesThatRunOffTheDataAreBoundedAndNoticed) {
  // Zero bits and no terminating 1: every reader stops at the end.
  const std::vector<uint8_t> zeros(5, 0);
  RkByteStream plain(zeros.data(), 5, false);
  plain.readUE();
  EXPECT_TRUE(plain.overread());
  RkByteStream ep(zeros.data(), 4, false);
  EXPECT_EQ(ep.readUEWithEmulationPrevention(), 0u);  // more than 32 zeros
  EXPECT_TRUE(ep.overread());
  RkRbspBitReader r;
  rkRbspInit(&r, zeros.data(), 5);
  rkRbspReadUE(&r);
  EXPECT_EQ(rkRbspBitsLeft(&r), 0);

  // An empty stream reads nothing and says so.
  RkByteStream empty(nullptr, 0, false);
  EXPECT_EQ(empty.readBits(8), 0u);
  EXPECT_EQ(empty.readUE(), 0u);
  EXPECT_FALSE(empty.readBitSkippingEmulationPrevention());
  EXPECT_EQ(empty.bitsLeft(), 0);
}

TEST(RkByteStream, BitAndByteReads) {
  const uint8_t data[] = {0x12, 0x34, 0xF0};
  RkByteStream s(data, 3);  // a copy
  EXPECT_NE(s.data(), data);
  EXPECT_EQ(s.readBits(0), 0u);
  EXPECT_EQ(s.readBits(4), 0x1u);
  EXPECT_EQ(s.readUInt(2), 0x1234u);  // from the byte position, bit offset kept
  EXPECT_EQ(s.bitOffset(), 4);
  EXPECT_EQ(s.readUInt(2), 0u);  // one byte left: nothing consumed
  EXPECT_EQ(s.bytePosition(), 2);
  // Past the end the low bits stay 0.
  EXPECT_EQ(s.readBits(8), 0x00u);  // low nibble of 0xF0 then the end
  RkByteStream t(data, 3);
  t.skipBits(16);
  EXPECT_EQ(t.readBits(8), 0xF0u);
  RkByteStream u(data, 3);
  u.skipBits(20);
  EXPECT_EQ(u.readBits(8), 0x00u);
  EXPECT_TRUE(u.overread());

  RkByteStream le(data, 3, false);
  le.setByteOrder(0);
  EXPECT_EQ(le.readUInt(2), 0x3412u);
  RkByteStream wide(data, 3, false);
  EXPECT_EQ(wide.readUInt(5), 0u);
  RkByteStream three(data, 3, false);
  EXPECT_EQ(three.readUInt(3), 0x1234F0u);

  // skipBits: the very end is inside; past it nothing moves.
  RkByteStream k(data, 3, false);
  EXPECT_TRUE(k.skipBits(0));
  EXPECT_TRUE(k.skipBits(24));
  EXPECT_EQ(k.bytePosition(), 3);
  RkByteStream j(data, 3, false);
  j.skipBits(3);
  EXPECT_TRUE(j.skipBits(22));  // byte position 3: the end itself
  RkByteStream m(data, 3, false);
  m.skipBits(3);
  EXPECT_FALSE(m.skipBits(30));
  EXPECT_EQ(m.bytePosition(), 0);
  EXPECT_EQ(m.bitOffset(), 3);

  uint8_t out[3] = {};
  RkByteStream b(data, 3, false);
  EXPECT_FALSE(b.readBytes(nullptr, 1));
  EXPECT_FALSE(b.readBytes(out, 4));
  EXPECT_TRUE(b.readBytes(out, 3));
  EXPECT_EQ(out[2], 0xF0);

  auto shared = RkByteStream::createShared(4);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->size(), 4);
  EXPECT_EQ(shared->readUInt(4), 0u);
}

TEST(RkByteStream, EmulationPreventionTable) {
  // Bytes as stored -> bytes each reader delivers.
  const struct {
    std::vector<uint8_t> stored;
    std::vector<uint8_t> epCursor;  // RkByteStream's emulation-prevention cursor
    std::vector<uint8_t> rbsp;      // the RBSP reader
  } cases[] = {
      {{0x67, 0, 0, 3, 1}, {0x67, 0, 0, 1}, {0x67, 0, 0, 1}},
      {{0, 0, 3, 1}, {0, 0, 3, 1}, {0, 0, 3, 1}},  // a 03 at index 2 is data
      {{0x42, 0, 0, 3, 3, 9}, {0x42, 0, 0, 3, 9}, {0x42, 0, 0, 3, 9}},  // only the first 03 escapes
      {{0x42, 0, 0, 3, 0, 0, 3, 2}, {0x42, 0, 0, 0, 0, 2}, {0x42, 0, 0, 0, 0, 2}},
      {{0x42, 0, 0, 0, 3, 1}, {0x42, 0, 0, 0, 1}, {0x42, 0, 0, 0, 1}},
      {{0x42, 5, 0, 0, 3}, {0x42, 5, 0, 0}, {0x42, 5, 0, 0, 3}},  // a final 03 is data to the RBSP reader
      {{0x40, 0, 3, 0, 0, 3, 1}, {0x40, 0, 3, 0, 0, 1}, {0x40, 0, 3, 0, 0, 1}},
  };
  for (size_t n = 0; n < sizeof(cases) / sizeof(cases[0]); ++n) {
    const auto& c = cases[n];
    RkByteStream s(c.stored.data(), static_cast<int64_t>(c.stored.size()), false);
    std::vector<uint8_t> got;
    while (s.bytePosition() < s.size()) {
      uint32_t byte = 0;
      for (int i = 0; i < 8; ++i) byte = (byte << 1) | (s.readBitSkippingEmulationPrevention() ? 1 : 0);
      got.push_back(static_cast<uint8_t>(byte));
    }
    EXPECT_EQ(got, c.epCursor) << "case " << n;

    RkRbspBitReader r;
    rkRbspInit(&r, c.stored.data(), static_cast<int64_t>(c.stored.size()));
    EXPECT_EQ(rkRbspBytesLeft(&r), static_cast<int64_t>(c.rbsp.size())) << "case " << n;
    got.clear();
    while (rkRbspBitsLeft(&r) >= 8) got.push_back(static_cast<uint8_t>(rkRbspReadBits(&r, 8)));
    EXPECT_EQ(got, c.rbsp) << "case " << n;
    EXPECT_EQ(rkRbspPosition(&r), static_cast<int64_t>(c.rbsp.size())) << "case " << n;
  }
}

TEST(RkRbspBitReader, SkipsAndLongReads) {
  const uint8_t data[] = {0xAB, 0x00, 0x00, 0x03, 0xCD, 0xEF, 0x12, 0x34, 0x56};
  RkRbspBitReader r;
  rkRbspInit(&r, data, sizeof(data));
  EXPECT_EQ(rkRbspEnsureByte(&r), 0);
  rkRbspSkipBits(&r, 4);
  EXPECT_EQ(rkRbspReadBits(&r, 4), 0xBu);
  rkRbspSkipBits(&r, 16);  // the two zero bytes; the escape is stepped over
  EXPECT_EQ(rkRbspReadBits(&r, 8), 0xCDu);
  rkRbspSkipBits(&r, 12);
  EXPECT_EQ(rkRbspReadBits(&r, 4), 0x2u);
  // A request beyond 32 bits keeps the first 32 and skips the rest.
  RkRbspBitReader l;
  rkRbspInit(&l, data, sizeof(data));
  EXPECT_EQ(rkRbspReadBits(&l, 36), 0xAB0000CDu);
  EXPECT_EQ(rkRbspReadBits(&l, 4), 0xFu);
  // At the end the bits read so far come back; then the reader stays empty.
  EXPECT_EQ(rkRbspReadBits(&l, 32), 0x123456u);
  EXPECT_EQ(rkRbspEnsureByte(&l), -1);
  RkRbspBitReader none;
  rkRbspInit(&none, nullptr, 0);
  EXPECT_EQ(rkRbspEnsureByte(&none), -1);
  EXPECT_EQ(rkRbspReadUE(&none), 0u);
}
