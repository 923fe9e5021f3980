/*
 * Runs the deflate and Zstandard block buffers against the independent reader in logtest. Records
 * go into a memory area owned by the test, flush moves the sealed block into an AutoBuffer, and
 * framesOf and decodeFrame turn that back into text. Because the area outlives the buffer, tests
 * can also inspect it directly, prepare it by hand, or hand it to a second buffer as after a
 * crash. The parameterized tests run once per compression flavour; the edge tests fix the flavour
 * themselves or loop over both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/log/AutoBuffer.h"
#include "base/log/LogCrypt.h"
#include "base/log/LogZlibBuffer.h"
#include "base/log/LogZstdBuffer.h"
#include "base/log/testing/LogTestSupport.h"

using halden::hlog::LogBaseBuffer;
using halden::hlog::LogZlibBuffer;
using halden::hlog::LogZstdBuffer;

namespace {

constexpr size_t kArea = 150 * 1024;

// The buffer works in `area` itself, so the vector must outlive it and must not be resized
// meanwhile. An empty `key` gives an unencrypted buffer.
std::unique_ptr<LogBaseBuffer> makeBuffer(bool zstd, std::vector<uint8_t>& area, const std::string& key,
                                          bool compress = true) {
  if (zstd) return std::make_unique<LogZstdBuffer>(area.data(), area.size(), compress, key.c_str(), 3);
  return std::make_unique<LogZlibBuffer>(area.data(), area.size(), compress, key.c_str());
}

std::vector<logtest::Frame> framesOf(const AutoBuffer& out) {
  std::vector<uint8_t> bytes(out.Ptr(), out.Ptr() + out.Length());
  std::vector<logtest::Frame> frames;
  // A parse failure is recorded without ending the test, so callers assert the number of frames
  // before they index into the result.
  EXPECT_TRUE(logtest::parseFrames(bytes, frames));
  return frames;
}

// The parameter is true for Zstandard and false for deflate. Each test gets a fresh server key
// pair.
class BaseLogBlockBufferTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { server_ = logtest::makeServerKey(); }
  void TearDown() override { logtest::freeServerKey(server_); }
  logtest::ServerKey server_;
};

const std::vector<std::string> kRecords = {
    "[I][first record]\n", "[W][second record, a little longer than the first]\n",
    std::string(3000, 'x') + "\n", "[E][last]\n"};

std::string joined() {
  std::string all;
  for (const auto& r : kRecords) all += r;
  return all;
}

}  // namespace

TEST_P(BaseLogBlockBufferTest, RecordsComeBackFromOneSealedBlock) {
  const bool zstd = GetParam();
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    std::vector<uint8_t> area(kArea);
    auto buf = makeBuffer(zstd, area, encrypted ? server_.publicHex : "");
    for (const auto& r : kRecords) ASSERT_TRUE(buf->write(r.data(), r.size()));
    AutoBuffer out(128);
    buf->flush(out);
    auto frames = framesOf(out);
    ASSERT_EQ(frames.size(), 1u);
    const uint8_t expected = zstd ? (encrypted ? 0x0C : 0x0D) : (encrypted ? 0x07 : 0x09);
    EXPECT_EQ(frames[0].magic, expected);
    // Blocks take a number from 1 upwards; 0 is what synchronous frames carry.
    EXPECT_NE(frames[0].seq, 0);
    // Decoding yields the whole text only if the records were written as one continuous stream, in
    // order.
    EXPECT_EQ(logtest::decodeFrame(frames[0], &server_), joined());
    // The area is cleared, so a later start finds no block.
    for (uint8_t b : area) ASSERT_EQ(b, 0);
  }
}

TEST_P(BaseLogBlockBufferTest, SynchronousFrameUsesTheFlavoursMagic) {
  const bool zstd = GetParam();
  for (const bool encrypted : {false, true}) {
    std::vector<uint8_t> area(kArea);
    auto buf = makeBuffer(zstd, area, encrypted ? server_.publicHex : "");
    AutoBuffer out(128);
    ASSERT_TRUE(buf->write("tip\n", 4, out));
    // Null text is refused and must leave `out` alone, which the single frame below confirms.
    EXPECT_FALSE(buf->write(nullptr, 4, out));
    auto frames = framesOf(out);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].magic, zstd ? (encrypted ? 0x0A : 0x0B) : (encrypted ? 0x06 : 0x08));
    EXPECT_EQ(frames[0].seq, 0);
    // The payload is compared without deciphering: a synchronous frame holds plain text even when
    // a key is set and the magic is that of the encrypted kind.
    EXPECT_EQ(std::string(frames[0].payload.begin(), frames[0].payload.end()), "tip\n");
  }
}

TEST_P(BaseLogBlockBufferTest, ABlockLeftInTheAreaIsTakenOverByTheNextBuffer) {
  const bool zstd = GetParam();
  std::vector<uint8_t> area(kArea);
  uint16_t seq = 0;
  {
    auto first = makeBuffer(zstd, area, server_.publicHex);
    for (const auto& r : kRecords) ASSERT_TRUE(first->write(r.data(), r.size()));
    // Bytes 1 and 2 of the header hold the sequence, low byte first. It is read from the area
    // because the first buffer is about to go away.
    seq = static_cast<uint16_t>(area[1] | area[2] << 8);
    // Gone without a flush, as in a crash: the area keeps the block.
  }
  auto second = makeBuffer(zstd, area, server_.publicHex);
  // The constructor alone takes the block over, with its old number and before any write.
  EXPECT_EQ(second->crypt().sequence(), seq);
  AutoBuffer out(128);
  second->flush(out);
  auto frames = framesOf(out);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].seq, seq);
  // The second buffer has a key pair of its own, but the payload was enciphered under the first
  // one's. Decoding works because the flushed header still carries the first public key.
  EXPECT_EQ(logtest::decodeFrame(frames[0], &server_), joined());
}

INSTANTIATE_TEST_SUITE_P(Flavours, BaseLogBlockBufferTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Zstd" : "Deflate"; });

TEST(BaseLogBlockBufferEdgeTest, ABlockWithoutRecordsIsNeverWritten) {
  std::vector<uint8_t> area(kArea);
  LogZstdBuffer buf(area.data(), area.size(), true, "", 3);
  ASSERT_TRUE(buf.reset());
  // After reset() the area holds a header and no payload. flush drops such a block instead of
  // writing an empty frame.
  EXPECT_EQ(buf.getData().Length(), 73u);
  AutoBuffer out(128);
  buf.flush(out);
  EXPECT_EQ(out.Length(), 0u);
  EXPECT_EQ(buf.getData().Length(), 0u);
  EXPECT_FALSE(buf.write(nullptr, 3));
  EXPECT_FALSE(buf.write("x", 0));
}

TEST(BaseLogBlockBufferEdgeTest, PendingBytesAreEncipheredWithTheNextRecord) {
  logtest::ServerKey server = logtest::makeServerKey();
  std::vector<uint8_t> area(kArea);
  // Without compression a record adds exactly its own bytes: 5, 5 and 6.
  LogZlibBuffer buf(area.data(), area.size(), false, server.publicHex.c_str());
  const std::string text = "abcdeFGHIJklmnop";
  // Five bytes fill no 8-byte group, so they wait in plain form. The next five make ten: the first
  // eight are enciphered and two wait.
  ASSERT_TRUE(buf.write(text.data(), 5));
  ASSERT_TRUE(buf.write(text.data() + 5, 5));
  uint32_t k[4];
  // The writer's public key stands at offsets 9 to 72 of the area, as in a finished frame.
  ASSERT_TRUE(logtest::cipherKey(server, std::vector<uint8_t>(area.begin() + 9, area.begin() + 73), k));
  const uint8_t* payload = area.data() + 73;
  EXPECT_EQ(buf.getData().Length(), 73u + 10);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(payload), 8), text.substr(0, 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload + 8), 2), text.substr(8, 2));
  std::vector<uint8_t> first8(payload, payload + 8);
  logtest::teaDecipher(first8, k);
  EXPECT_EQ(std::string(first8.begin(), first8.end()), text.substr(0, 8));

  // Six more bytes complete the second group, 2 + 6 = 8, so nothing is left in plain form.
  ASSERT_TRUE(buf.write(text.data() + 10, 6));
  EXPECT_EQ(halden::hlog::LogCrypt::payloadLength(area.data(), area.size()), 16u);
  std::vector<uint8_t> all(payload, payload + 16);
  EXPECT_NE(std::string(all.begin() + 8, all.end()), text.substr(8));
  // One pass over both groups restores the text, so the first group was not enciphered again by
  // the later write.
  logtest::teaDecipher(all, k);
  EXPECT_EQ(std::string(all.begin(), all.end()), text);
  logtest::freeServerKey(server);
}

TEST(BaseLogBlockBufferEdgeTest, ALeftOverAreaThatHoldsNoBlockIsEmpty) {
  std::vector<uint8_t> area(kArea, 0x41);  // no start magic
  LogZstdBuffer a(area.data(), area.size(), true, "", 3);
  EXPECT_EQ(a.getData().Length(), 0u);
  AutoBuffer out(128);
  a.flush(out);
  EXPECT_EQ(out.Length(), 0u);

  // One byte less than a header: the magic fits, but the area still counts as empty.
  std::vector<uint8_t> small(72, 0);
  small[0] = 0x0D;
  LogZstdBuffer b(small.data(), small.size(), true, "", 3);
  EXPECT_EQ(b.getData().Length(), 0u);
}

TEST(BaseLogBlockBufferEdgeTest, ALeftOverLengthPastTheAreaIsCutSoTheBlockStaysReadable) {
  std::vector<uint8_t> area(1024, 0);
  area[0] = 0x0D;
  area[5] = 0xFF;
  area[6] = 0xFF;  // 65,535 bytes claimed in a 1,024-byte area
  std::memset(area.data() + 73, 'z', 1024 - 73);
  LogZstdBuffer buf(area.data(), area.size(), true, "", 3);
  // The header's 73 bytes plus 950 of payload make 1,023, which keeps the last byte of the area
  // for the end mark.
  EXPECT_EQ(buf.getData().Length(), 1023u);
  AutoBuffer out(128);
  buf.flush(out);
  auto frames = framesOf(out);
  ASSERT_EQ(frames.size(), 1u);
  // Only the frame's shape is checked, since the 'z' bytes are not a compressed stream.
  EXPECT_EQ(frames[0].payload.size(), 1024u - 74);
}

TEST(BaseLogBlockBufferEdgeTest, EachBlockTakesTheNextSequenceWithoutZero) {
  // The counter is shared by all LogCrypt objects, so the test sets it to make the numbers
  // predictable: 65534 is followed by 65535, then 1.
  halden::hlog::LogCrypt::setLastSequenceForTesting(65534);
  std::vector<uint8_t> area(kArea);
  LogZlibBuffer buf(area.data(), area.size(), true, "");
  std::vector<uint16_t> seqs;
  for (int i = 0; i < 3; ++i) {
    // The same buffer is used for all three rounds; a write after a flush opens a new block.
    ASSERT_TRUE(buf.write("r\n", 2));
    AutoBuffer out(128);
    buf.flush(out);
    auto frames = framesOf(out);
    ASSERT_EQ(frames.size(), 1u);
    seqs.push_back(frames[0].seq);
    EXPECT_EQ(logtest::decodeFrame(frames[0], nullptr), "r\n");
  }
  EXPECT_EQ(seqs, (std::vector<uint16_t>{65535, 1, 2}));
}

TEST(BaseLogBlockBufferEdgeTest, AnAreaTooSmallForAHeaderAndItsEndTakesNoRecordAndIsNeverOverrun) {
  // The area is the front of a larger allocation, so a write past its end
  // shows up in the bytes behind it.
  for (const size_t size : {size_t{1}, size_t{72}, size_t{73}}) {
    for (const bool zstd : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (zstd ? " zstd" : " deflate"));
      std::vector<uint8_t> memory(size + 64, 0x5A);
      std::fill(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(size), 0);
      memory[0] = 0x0D;  // looks like a block left behind
      // With a size of 1, offset 5 would already lie in the guard bytes.
      if (size > 5) memory[5] = 1;
      std::unique_ptr<LogBaseBuffer> buf;
      if (zstd)
        buf = std::make_unique<LogZstdBuffer>(memory.data(), size, true, "", 3);
      else
        buf = std::make_unique<LogZlibBuffer>(memory.data(), size, false, "");
      EXPECT_FALSE(buf->reset());
      // A failed reset() must not be taken as a one-time event: the write has to refuse as well,
      // and flush must not emit the faked block.
      EXPECT_FALSE(buf->write("record\n", 7));
      AutoBuffer out(128);
      buf->flush(out);
      EXPECT_EQ(out.Length(), 0u);
      for (size_t i = size; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0x5A) << "byte " << i;
    }
  }
}
