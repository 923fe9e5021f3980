/*
 * Exercises a byte FIFO that grows on demand up to a fixed maximum. Small hand-worked sequences
 * cover growth, wrapping and refused arguments; a long random run then compares each result with a
 * std::deque. Throughout, a write stores the whole chunk or nothing, while a read returns as many
 * bytes as are there.
 */
#include "media/core/utils/RkByteRingBuffer.h"

#include "media/core/testing/RkCoreLogCapture.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace {

// Callers use data() on the temporary directly; it lives until the end of the full expression, so
// the pointer stays valid during the write.
std::vector<uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

TEST(RkCoreByteRingBuffer, GrowsUpToItsMaximumAndKeepsOrder) {
  RkCoreLogCapture capture;
  RkByteRingBuffer ring(0, 8);
  EXPECT_TRUE(capture.contains("ByteRingBuf: m_nBufSize:0, m_nMaxBufSize:8"));
  EXPECT_EQ(ring.write(bytes({1, 2, 3, 4, 5}).data(), 5), 5);
  EXPECT_EQ(ring.write(bytes({6, 7, 8}).data(), 3), 3);
  // 8 stored bytes plus 1 would need 9, over the maximum of 8, so nothing is stored and the log
  // names the 9.
  EXPECT_EQ(ring.write(bytes({9}).data(), 1), 0);
  EXPECT_TRUE(capture.contains("Expand: 9 exceed max size:8"));
  std::vector<uint8_t> out(16, 0);
  EXPECT_EQ(ring.read(out.data(), 16), 8);
  out.resize(8);
  EXPECT_EQ(out, bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(ring.size(), 0);
}

TEST(RkCoreByteRingBuffer, WritesAndReadsWrapAround) {
  RkByteRingBuffer ring(8, 8);
  EXPECT_EQ(ring.write(bytes({1, 2, 3, 4}).data(), 4), 4);
  std::vector<uint8_t> out(3);
  EXPECT_EQ(ring.read(out.data(), 3), 3);
  EXPECT_EQ(out, bytes({1, 2, 3}));
  // One unread byte plus 6 new ones make 7, which fits in 8 without growth. With writing resumed
  // at index 4, 10 to 13 fill the end and 14, 15 land at the start.
  EXPECT_EQ(ring.write(bytes({10, 11, 12, 13, 14, 15}).data(), 6), 6);  // wraps past the end
  EXPECT_EQ(ring.bufferSize(), 8);
  out.assign(7, 0);
  EXPECT_EQ(ring.read(out.data(), 7), 7);  // wraps as well
  EXPECT_EQ(out, bytes({4, 10, 11, 12, 13, 14, 15}));
}

TEST(RkCoreByteRingBuffer, RefusesBadArguments) {
  RkByteRingBuffer ring(-5, 0);  // maximum <= 0 means 100 MiB
  EXPECT_EQ(ring.maxBufferSize(), 104857600);
  EXPECT_EQ(ring.bufferSize(), 0);
  uint8_t b = 7;
  EXPECT_EQ(ring.write(nullptr, 3), 0);
  EXPECT_EQ(ring.write(&b, 0), 0);
  EXPECT_EQ(ring.read(&b, 1), 0);  // empty, no array yet
  EXPECT_EQ(ring.write(&b, 1), 1);
  EXPECT_EQ(ring.read(nullptr, 1), 0);
  EXPECT_EQ(ring.read(&b, 0), 0);
  // The one byte written is still there: neither refused read consumed it.
  EXPECT_EQ(ring.size(), 1);
}

// A model FIFO checks long mixed sequences, growth in the middle of a wrap
// included.
TEST(RkCoreByteRingBuffer, BehavesLikeAFifoUnderRandomTraffic) {
  // The fixed seed makes each run replay the same traffic, so a failing round can be reproduced.
  std::mt19937 random(7);
  RkByteRingBuffer ring(3, 4096);
  std::deque<uint8_t> model;
  uint8_t next = 0;
  for (int round = 0; round < 5000; ++round) {
    if (random() % 2 == 0) {
      std::vector<uint8_t> chunk(random() % 97 + 1);
      for (auto& v : chunk) v = next++;
      const int written = ring.write(chunk.data(), static_cast<int>(chunk.size()));
      if (model.size() + chunk.size() <= 4096) {
        ASSERT_EQ(written, static_cast<int>(chunk.size()));
        model.insert(model.end(), chunk.begin(), chunk.end());
      } else {
        ASSERT_EQ(written, 0);
        // Takes back the values of a refused chunk so the stored bytes keep counting up modulo
        // 256. For example, 20 bytes from 246 leave next at 10, and 10 - 20 wraps back to 246.
        next = static_cast<uint8_t>(next - chunk.size());
      }
    } else {
      std::vector<uint8_t> out(random() % 131 + 1);
      const int read = ring.read(out.data(), static_cast<int>(out.size()));
      ASSERT_EQ(read, static_cast<int>(std::min(out.size(), model.size())));
      for (int i = 0; i < read; ++i) {
        ASSERT_EQ(out[i], model.front());
        model.pop_front();
      }
    }
    ASSERT_EQ(ring.size(), static_cast<int>(model.size()));
  }
}

}  // namespace
