// SAMPLE-AES subsample maps, whole-sample records, HLS timestamp rebasing and
// packet durations on hand-made packets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/demuxer/RkPacketDurationCalculator.h"
#include "media/core/demuxer/RkSampleAesParser.h"
#include "media/core/demuxer/RkTimestampCalculator.h"
#include "media/core/testing/RkTestBytes.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/core/utils/RkSideDataLists.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using rkcore::testing::Bytes;
using rkcore::testing::operator+;

struct PacketDeleter {
  // rkPacketFree takes the address of a packet pointer, so the by-value parameter serves as the
  // variable it is given.
  void operator()(RkPacket* packet) const { rkPacketFree(&packet); }
};
using PacketPtr = std::unique_ptr<RkPacket, PacketDeleter>;

// A packet that owns a copy of the bytes.
PacketPtr packetOf(const Bytes& bytes, int mediaType = RK_MEDIA_TYPE_VIDEO) {
  // malloc leaves the struct uninitialised, so rkPacketInit has to run before any field is set.
  // The write through packet->ownership below relies on it too.
  auto* packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  rkPacketInit(packet);
  // The extra byte keeps the request above zero when the vector is empty; packet->size leaves it
  // out.
  packet->data = static_cast<uint8_t*>(malloc(bytes.size() + 1));
  memcpy(packet->data, bytes.data(), bytes.size());
  packet->size = static_cast<int32_t>(bytes.size());
  packet->ownership->ownsData = 1;
  packet->mediaType = mediaType;
  return PacketPtr(packet);
}

// A NAL unit: start code, header byte, then `body` bytes of 0x55.
Bytes unit(uint8_t header, size_t bodyBytes, bool fourByteStartCode = false) {
  // The result is 4 + bodyBytes long, or 5 + bodyBytes with the long start code. The 0x55 filler
  // can form neither a start code nor an emulation-prevention sequence, so the sizes in the tests
  // stay exact.
  Bytes out = fourByteStartCode ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
  out.push_back(header);
  out.insert(out.end(), bodyBytes, 0x55);
  return out;
}

// An ADTS frame of `length` bytes (protection_absent 1).
Bytes adtsFrame(int length) {
  // The length must be at least 7, the header bytes written below, and fit the 13-bit frame
  // length, which is spread over bytes 3 to 5. For 60, byte 3 gets 0, byte 4 gets 60 >> 3 = 7, and
  // byte 5 gets the low bits 4 << 5 = 0x80, or 0x9F with the filler bits.
  Bytes out(length, 0x11);
  out[0] = 0xFF;
  out[1] = 0xF1;
  out[2] = 0x50;
  out[3] = static_cast<uint8_t>(0x80 | ((length >> 11) & 0x03));
  out[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
  out[5] = static_cast<uint8_t>(((length & 0x07) << 5) | 0x1F);
  out[6] = 0xFC;
  return out;
}

// Decoded form of the side data that recordOf reads. Each subsample pair is clear bytes first,
// then protected bytes.
struct Record {
  uint32_t scheme = 0, crypt = 0, skip = 0;
  Bytes keyId, iv;
  std::vector<std::pair<uint32_t, uint32_t>> subsamples;
};

uint32_t be32(const uint8_t* p) {
  // Each byte is widened before its shift; a plain uint8_t would promote to int, and a high first
  // byte would shift into the sign bit.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The packet's encryption record, read back from its byte form; nullopt
// when it has none.
std::optional<Record> recordOf(const RkPacket* packet) {
  for (int i = 0; i < packet->sideDataCount; ++i) {
    const RkSideDataEntry& entry = packet->sideData[i];
    if (entry.type != RK_PKT_DATA_ENCRYPTION_INFO) continue;
    const uint8_t* p = entry.data;
    Record r;
    r.scheme = be32(p);
    r.crypt = be32(p + 4);
    r.skip = be32(p + 8);
    // Six big-endian words make a 24-byte head; the last three are the key id size, the IV size
    // and the subsample count. Key id, IV and 8 bytes per subsample follow. With 16-byte ids and
    // IVs and two subsamples, the entry is 24 + 16 + 16 + 16 = 72 bytes.
    const uint32_t k = be32(p + 12), v = be32(p + 16), n = be32(p + 20);
    EXPECT_EQ(static_cast<uint32_t>(entry.size), 24 + k + v + 8 * n);
    r.keyId.assign(p + 24, p + 24 + k);
    r.iv.assign(p + 24 + k, p + 24 + k + v);
    for (uint32_t s = 0; s < n; ++s) {
      const uint8_t* q = p + 24 + k + v + 8 * s;
      r.subsamples.push_back({be32(q), be32(q + 4)});
    }
    return r;
  }
  return std::nullopt;
}

// Private-tag side data carrying one text slot.
void attachTag(RkPacket* packet, const std::string& text) {
  const int32_t size = 4 + RK_PRIVATE_TAG_SLOT_SIZE;
  // Zeroed memory supplies the upper count bytes and the terminator after the text, so the text
  // has to be shorter than one slot.
  auto* bytes = static_cast<uint8_t*>(calloc(1, size));
  bytes[0] = 1;  // count, little-endian
  memcpy(bytes + 4, text.c_str(), text.size());
  // ASSERT_EQ needs a void function, and a failure here leaves this helper but not the test that
  // called it.
  ASSERT_EQ(addRkPacketSideData(packet, RK_PKT_DATA_PRIVATE_TAGS, bytes, size), 0);
}

const char* const kKeyLine =
    "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key\",KEYID=0x00112233445566778899AABBCCDDEEFF,"
    "IV=0x0F0E0D0C0B0A09080706050403020100";

RkExtXKeyInfo sampleAesKey() {
  RkExtXKeyInfo key;
  // EXPECT rather than ASSERT, because the function returns a value.
  EXPECT_TRUE(rkParseExtXKeyLine(kKeyLine, &key));
  return key;
}

TEST(RkSampleAesParser, KeyTagSwitchesTheMethodBeforeThePacketsOwnMap) {
  RkSampleAesParser parser;
  PacketPtr packet = packetOf(unit(0x65, 100));
  // The key line comes second in the slot, so the parser has to find it among other playlist
  // lines.
  attachTag(packet.get(), std::string("#EXTINF:2.0,\n") + kKeyLine + "\n");
  EXPECT_EQ(parser.addEncryptionInfo(RK_SAMPLE_ENCRYPTION_SUBSAMPLE, RK_CODEC_ID_H264, packet.get()), RK_OK);
  EXPECT_EQ(parser.keyInfo().method, RK_EXT_X_KEY_METHOD_SAMPLE_AES);
  EXPECT_EQ(parser.packetCount(), 1);
  const auto record = recordOf(packet.get());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->scheme, 0x63656E63u);
  // One block encrypted, nine skipped: the SAMPLE-AES video pattern.
  EXPECT_EQ(record->crypt, 1u);
  EXPECT_EQ(record->skip, 9u);
  EXPECT_EQ(record->keyId, parser.keyInfo().keyId);
  EXPECT_EQ(record->iv, parser.keyInfo().iv);

  // Later packets keep the key; other encryption types mark nothing.
  PacketPtr next = packetOf(unit(0x41, 60));
  // This packet carries no tag, so its record depends on the key the parser kept. Its 61-byte unit
  // is long enough to be protected.
  EXPECT_EQ(parser.addEncryptionInfo(RK_SAMPLE_ENCRYPTION_SUBSAMPLE, RK_CODEC_ID_H264, next.get()), RK_OK);
  EXPECT_TRUE(recordOf(next.get()));
  PacketPtr plain = packetOf(unit(0x41, 60));
  // The bytes match those of the packet before, so the encryption type alone accounts for the
  // absent record.
  EXPECT_EQ(parser.addEncryptionInfo(0, RK_CODEC_ID_H264, plain.get()), RK_OK);
  EXPECT_FALSE(recordOf(plain.get()));
}

TEST(RkSampleAesParser, ErrorsOfTheParser) {
  RkSampleAesParser parser;
  EXPECT_EQ(parser.addEncryptionInfo(RK_SAMPLE_ENCRYPTION_SUBSAMPLE, RK_CODEC_ID_H264, nullptr),
            RK_ERROR_DEMUX_SAMPLE_AES_NO_PACKET);
  PacketPtr packet = packetOf(unit(0x65, 100));
  attachTag(packet.get(), "#EXT-X-KEY:NOMETHOD");
  EXPECT_EQ(parser.addEncryptionInfo(RK_SAMPLE_ENCRYPTION_SUBSAMPLE, RK_CODEC_ID_H264, packet.get()),
            RK_ERROR_DEMUX_SAMPLE_AES_BAD_KEY_LINE);
  PacketPtr notAdts = packetOf(Bytes{0x12, 0x34, 0x56, 0x78}, RK_MEDIA_TYPE_AUDIO);
  // The first byte is not the 0xFF of an ADTS sync word.
  EXPECT_EQ(addAACPacketEncryptionInfo(notAdts.get(), sampleAesKey()), RK_ERROR_DEMUX_SAMPLE_AES_NOT_ADTS);
  // Called directly, the codec functions report a null packet with their own codes, not the
  // NO_PACKET code of addEncryptionInfo.
  EXPECT_EQ(addAACPacketEncryptionInfo(nullptr, sampleAesKey()), RK_ERROR_DEMUX_SAMPLE_AES_AAC);
  EXPECT_EQ(addAVCPacketEncryptionInfo(nullptr, sampleAesKey()), RK_ERROR_DEMUX_SAMPLE_AES_AVC);
}

TEST(RkSampleAesParser, AvcSubsampleMaps) {
  struct Case {
    const char* name;
    Bytes data;
    std::vector<std::pair<uint32_t, uint32_t>> expected;  // empty: no record
  };
  // A slice unit (types 1 and 5) is protected from its byte 32 on when it is longer than 48 bytes,
  // not counting the start code. Start codes and unprotected units join the clear run before it.
  // For "49-byte slice" the packet has 52 bytes: 3 + 32 = 35 clear and 17 protected.
  const Case cases[] = {
      {"48-byte slice stays clear", unit(0x65, 47), {}},
      {"49-byte slice", unit(0x65, 48), {{3 + 32, 49 - 32}}},
      {"non-slice unit stays clear", unit(0x06, 100), {}},
      {"delimiter then slice, four-byte start codes", Bytes{0, 0, 0, 1, 0x09, 0xF0} + unit(0x41, 99, true),
       {{10 + 32, 100 - 32}}},
      // Runs are consecutive: the second clear run starts where the first
      // protected run ended.
      {"two slices", unit(0x65, 59) + unit(0x06, 5) + unit(0x41, 69), {{35, 28}, {9 + 3 + 32, 70 - 32}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketPtr packet = packetOf(c.data);
    EXPECT_EQ(addAVCPacketEncryptionInfo(packet.get(), sampleAesKey()), RK_OK);
    const auto record = recordOf(packet.get());
    if (c.expected.empty()) {
      EXPECT_FALSE(record);
      continue;
    }
    ASSERT_TRUE(record);
    EXPECT_EQ(record->subsamples, c.expected);
    uint32_t total = 0;
    for (const auto& [clear, prot] : record->subsamples) total += clear + prot;
    // The runs must cover the packet without a gap, which holds here because each mapped case ends
    // in a protected slice. For "two slices" that is 35 + 28 + 44 + 38 = 145.
    EXPECT_EQ(total, static_cast<uint32_t>(packet->size));
  }
}

TEST(RkSampleAesParser, UnescapingRewritesOnlyThePacketsOwnCopy) {
  // A long slice with two emulation-prevention bytes.
  Bytes data = unit(0x65, 40);
  // In each 0, 0, 3 the 3 is dropped. The second 3 in a row is payload and must survive, so these
  // 10 bytes become 8.
  const Bytes escaped = {0, 0, 3, 3, 0x77, 0, 0, 3, 0, 0x88};
  data.insert(data.end(), escaped.begin(), escaped.end());
  data.insert(data.end(), 20, 0x66);

  // The packet shares FFmpeg's buffer with a second holder.
  AVPacket* holder = av_packet_alloc();
  ASSERT_EQ(av_new_packet(holder, static_cast<int>(data.size())), 0);
  memcpy(holder->data, data.data(), data.size());
  RkPacket* packet = RkFFmpegWrapperUtils::AVPacketToRkPacket(holder, AVMEDIA_TYPE_VIDEO, 1, 90000);
  ASSERT_NE(packet, nullptr);
  // Without a shared buffer, the check that the holder's bytes are unchanged would prove nothing.
  ASSERT_EQ(packet->data, holder->data);

  EXPECT_EQ(addAVCPacketEncryptionInfo(packet, sampleAesKey()), RK_OK);
  EXPECT_EQ(Bytes(holder->data, holder->data + holder->size), data);
  Bytes unescaped = unit(0x65, 40) + Bytes{0, 0, 3, 0x77, 0, 0, 0, 0x88};
  unescaped.insert(unescaped.end(), 20, 0x66);
  EXPECT_EQ(Bytes(packet->data, packet->data + packet->size), unescaped);
  const auto record = recordOf(packet);
  ASSERT_TRUE(record);
  // The map is measured after unescaping: 74 bytes shrink to 72, giving 35 clear and 37 protected.
  EXPECT_EQ(record->subsamples, (std::vector<std::pair<uint32_t, uint32_t>>{
                                    {35, static_cast<uint32_t>(unescaped.size()) - 35}}));
  rkPacketFree(&packet);
  av_packet_free(&holder);
}

TEST(RkSampleAesParser, AdtsSubsampleMaps) {
  struct Case {
    const char* name;
    Bytes data;
    std::vector<std::pair<uint32_t, uint32_t>> expected;
  };
  // Each frame keeps its 7-byte header and 16 more bytes clear, and the rest is protected if it
  // has at least 16 bytes. It is not rounded to whole blocks: 60 gives 23 and 37. Short frames and
  // junk are added to the next clear run, as in 30 + 23 = 53.
  const Case cases[] = {
      {"38 bytes: rest below 16", adtsFrame(38), {}},
      {"39 bytes", adtsFrame(39), {{23, 16}}},
      {"two frames", adtsFrame(60) + adtsFrame(39), {{23, 37}, {23, 16}}},
      {"short frame between", adtsFrame(50) + adtsFrame(30) + adtsFrame(45), {{23, 27}, {30 + 23, 22}}},
      {"junk before the second frame", adtsFrame(50) + Bytes{1, 2, 3} + adtsFrame(45), {{23, 27}, {3 + 23, 22}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketPtr packet = packetOf(c.data, RK_MEDIA_TYPE_AUDIO);
    EXPECT_EQ(addAACPacketEncryptionInfo(packet.get(), sampleAesKey()), RK_OK);
    EXPECT_EQ(Bytes(packet->data, packet->data + packet->size), c.data);
    const auto record = recordOf(packet.get());
    if (c.expected.empty()) {
      EXPECT_FALSE(record);
      continue;
    }
    ASSERT_TRUE(record);
    // Audio has no skip pattern, unlike the 1 and 9 of video.
    EXPECT_EQ(record->crypt, 0u);
    EXPECT_EQ(record->skip, 0u);
    EXPECT_EQ(record->subsamples, c.expected);
  }
}

TEST(RkSampleAesParser, WholeSampleRecordsForVideoOnly) {
  RkSampleAesParser parser;
  PacketPtr first = packetOf(unit(0x65, 30));
  attachTag(first.get(), "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key\",IV=0x0F0E0D0C0B0A09080706050403020100");
  EXPECT_EQ(parser.addEncryptionInfo(RK_SAMPLE_ENCRYPTION_WHOLE_SAMPLE, RK_CODEC_ID_H264, first.get()), RK_OK);
  const auto record = recordOf(first.get());
  ASSERT_TRUE(record);
  // The 31-byte unit would stay clear in a subsample map; here all 34 bytes, start code included,
  // are one protected run.
  EXPECT_EQ(record->subsamples, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 34}}));
  EXPECT_EQ(record->keyId.size(), 16u);
  EXPECT_EQ(record->iv.size(), 16u);
  // The key id consists of ASCII digits, and the tag above has no KEYID to take it from.
  for (uint8_t c : record->keyId) EXPECT_TRUE(c >= '0' && c <= '9');
  // The same placeholders on every packet, whatever the key tag says.
  PacketPtr second = packetOf(unit(0x41, 70));
  EXPECT_EQ(parser.addEncryptionInfo(RK_SAMPLE_ENCRYPTION_WHOLE_SAMPLE, RK_CODEC_ID_H264, second.get()), RK_OK);
  EXPECT_EQ(recordOf(second.get())->keyId, record->keyId);
  EXPECT_EQ(recordOf(second.get())->iv, record->iv);
  // The tag's IV is still parsed into keyInfo, but the record does not use it.
  EXPECT_NE(record->iv, parser.keyInfo().iv);

  PacketPtr audio = packetOf(adtsFrame(60), RK_MEDIA_TYPE_AUDIO);
  EXPECT_EQ(parser.addEncryptionInfo(RK_SAMPLE_ENCRYPTION_WHOLE_SAMPLE, RK_CODEC_ID_AAC, audio.get()), RK_OK);
  EXPECT_FALSE(recordOf(audio.get()));
}

TEST(RkTimestampCalculator, RebasesOntoThePassDuration) {
  RkTimestampCalculator calculator;
  calculator.flush();
  PacketPtr unset = packetOf(unit(0x65, 4));
  unset->pts = 5;
  unset->dts = 5;
  calculator.calculateTimestamp(unset.get(), INT64_MIN);  // no anchor yet: unchanged
  EXPECT_EQ(unset->pts, 5);

  PacketPtr first = packetOf(unit(0x65, 4));
  first->pts = 10000000;
  first->dts = 9960000;
  calculator.calculateTimestamp(first.get(), 30000000);
  EXPECT_EQ(first->pts, 30000000);
  // The pts moved by 20000000, which would put this dts at 29960000; it is expected at the passed
  // duration instead.
  EXPECT_EQ(first->dts, 30000000);
  PacketPtr second = packetOf(unit(0x41, 4));
  second->pts = 10040000;
  second->dts = RK_NOPTS;
  // INT64_MIN brings no new anchor, so the earlier shift stays in force: 10040000 + 20000000. An
  // unset dts must stay unset.
  calculator.calculateTimestamp(second.get(), INT64_MIN);
  EXPECT_EQ(second->pts, 30040000);
  EXPECT_EQ(second->dts, RK_NOPTS);
}

TEST(RkPacketDurationCalculator, DurationsFollowTheDtsSteps) {
  RkPacketDurationCalculator calculator;
  // The first packet has no predecessor and gets 40000. The step to 121000 gives 41000, while the
  // jump of 6000000 and the step of 500 are both refused and the last good duration is kept.
  const struct {
    int64_t dts;
    int64_t duration;
  } steps[] = {{0, 40000},       {40000, 40000},    {80000, 40000}, {121000, 41000},
               {6121000, 41000}, {6121500, 41000}};
  for (const auto& step : steps) {
    PacketPtr packet = packetOf(unit(0x41, 4));
    packet->dts = step.dts;
    // A value no step expects, so a duration left untouched would show.
    packet->duration = 7;
    calculator.calculate(packet.get());
    EXPECT_EQ(packet->duration, step.duration) << step.dts;
  }
  // Another stream has its own history; a reset forgets all.
  PacketPtr other = packetOf(unit(0x41, 4));
  other->streamIndex = 1;
  // Measured against the first stream this would be a step of 78500; the expected 40000 is the
  // starting value of a fresh history.
  other->dts = 6200000;
  calculator.calculate(other.get());
  EXPECT_EQ(other->duration, 40000);
  calculator.reset();
  PacketPtr after = packetOf(unit(0x41, 4));
  after->dts = 6161500;
  calculator.calculate(after.get());
  EXPECT_EQ(after->duration, 40000);
}

}  // namespace
