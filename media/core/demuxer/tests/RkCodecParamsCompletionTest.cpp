// Completing codec parameters from hand-built extradata: the Annex-B and the
// record paths, the parameter-set tables and their limits, the reorder depth
// rules, and the stream record's release.

#include "media/core/demuxer/RkCodecParamsCompletion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "media/core/demuxer/DecoderConfigurationRecord.h"
#include "media/core/demuxer/RkByteStream.h"
#include "media/core/demuxer/RkStream.h"
#include "media/core/testing/RkBitWriter.h"
#include "media/core/testing/RkTestBytes.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

using rkcore::testing::Bytes;
using rkcore::testing::operator+;

const Bytes kStart = {0, 0, 0, 1};
// The low five bits of 0x68 are 8, the H.264 unit type of a PPS.
const Bytes kPps = {0x68, 0xEE, 0x3C, 0x80};

// A stream of the codec with the extradata.
std::unique_ptr<RkStream> streamWith(int codecId, const Bytes& extradata) {
  // Codec id 26 is H.264, 172 H.265, 166 VP9 and 11 MPEG-4 Part 2. Empty extradata leaves the
  // pointer and size as the allocation made them.
  auto stream = std::make_unique<RkStream>();
  stream->mediaType = 0;
  stream->codecParams = rkCodecParametersAlloc();
  stream->codecParams->codecId = codecId;
  if (!extradata.empty()) {
    // The 32 extra bytes are zero padding behind the data, and extradataSize leaves them out.
    stream->codecParams->extradata = static_cast<uint8_t*>(calloc(1, extradata.size() + 32));
    memcpy(stream->codecParams->extradata, extradata.data(), extradata.size());
    stream->codecParams->extradataSize = static_cast<int32_t>(extradata.size());
  }
  return stream;
}

Bytes avcC(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps, uint8_t lengthSizeMinusOne = 3) {
  // The first four bytes are version, profile, compatibility and level. The length size takes the
  // low two bits of the fifth byte and the SPS count the low five of the sixth, with the reserved
  // bits set to one: a single SPS gives 0xE1, and more than 31 would not fit.
  Bytes out = {1, 100, 0, 40, static_cast<uint8_t>(0xFC | lengthSizeMinusOne),
               static_cast<uint8_t>(0xE0 | sps.size())};
  for (const Bytes& s : sps) out = out + Bytes{uint8_t(s.size() >> 8), uint8_t(s.size())} + s;
  out.push_back(static_cast<uint8_t>(pps.size()));
  for (const Bytes& p : pps) out = out + Bytes{uint8_t(p.size() >> 8), uint8_t(p.size())} + p;
  return out;
}

Bytes table(const uint8_t* data, int32_t size) { return Bytes(data, data + size); }

// An H.265 VPS with the given reorder depths per sub-layer.
// The layer-id flags are written for every set unless `flagsWritten` says
// how many to write (a damaged VPS).
Bytes hevcVps(const std::vector<uint64_t>& reorder, bool orderingInfo = true, uint64_t layerSets = 0,
              int64_t flagsWritten = -1) {
  // The fields follow the order of the H.265 VPS syntax, so a line moved or left out shifts
  // everything the parser reads after it. The reorder list needs one to seven entries, the last
  // being the highest sub-layer.
  RkBitWriter w;
  w.bits(32 << 1, 8);
  w.bits(1, 8);
  w.bits(0, 4);
  w.bits(3, 2);
  w.bits(0, 6);
  const int subLayers = static_cast<int>(reorder.size()) - 1;
  w.bits(subLayers, 3);
  w.bit(1);
  w.bits(0xFFFF, 16);
  w.bits(0x01, 8);
  w.bits(0x60000000, 32);
  w.bits(0x900000000000ull, 48);
  w.bits(93, 8);
  // Two presence flags per lower sub-layer: no profile, but a level. If there are any, the flags
  // are padded to eight pairs: three depths give two pairs here and six below, then two level
  // bytes.
  for (int i = 0; i < subLayers; ++i) w.text("01");  // level only
  if (subLayers > 0) {
    for (int i = subLayers; i < 8; ++i) w.text("00");
  }
  for (int i = 0; i < subLayers; ++i) w.bits(90, 8);
  w.bit(orderingInfo);
  // Without ordering info only the highest sub-layer's entry is stored, so {0, 0, 5} writes just
  // 6, 5, 0: buffer size minus one, reorder depth and latency.
  for (size_t i = orderingInfo ? 0 : reorder.size() - 1; i < reorder.size(); ++i) {
    w.ue(reorder[i] + 1);
    w.ue(reorder[i]);
    w.ue(0);
  }
  w.bits(2, 6);  // vps_max_layer_id
  w.ue(layerSets);
  // Layer ids run from 0 to 2, so each further set has three flags: 2 sets make 6. A negative
  // flagsWritten means all of them.
  const uint64_t flags = flagsWritten < 0 ? layerSets * 3 : static_cast<uint64_t>(flagsWritten);
  for (uint64_t i = 0; i < flags; ++i) w.bit(1);
  w.bit(1);  // timing info
  w.bits(1, 32);
  w.bits(25, 32);
  w.bit(0);
  w.bit(0);
  w.bit(0);
  w.trailing();
  // The timing fields hold long zero runs, so the unit is escaped as in a real stream and can
  // stand between start codes.
  return rkEscape(w.data());
}

// The type is shifted past the top bit of the layer id, so 33 gives 0x42. The body is taken as it
// is, without escaping.
Bytes hevcUnit(int type, const Bytes& body) { return Bytes{uint8_t(type << 1), 1} + body; }

Bytes hvcC(const std::vector<std::pair<int, std::vector<Bytes>>>& arrays, uint8_t lengthSizeMinusOne = 3) {
  // Of the 21 leading bytes only the version is set. Profile and level stay zero, since the tests
  // read the parameter-set tables and not these fields; the length size and the array count follow
  // at offsets 21 and 22.
  Bytes out(21, 0);
  out[0] = 1;
  out.push_back(static_cast<uint8_t>(0xFC | lengthSizeMinusOne));
  out.push_back(static_cast<uint8_t>(arrays.size()));
  for (const auto& [type, units] : arrays) {
    out.push_back(static_cast<uint8_t>(0x80 | type));
    out = out + Bytes{uint8_t(units.size() >> 8), uint8_t(units.size())};
    for (const Bytes& u : units) out = out + Bytes{uint8_t(u.size() >> 8), uint8_t(u.size())} + u;
  }
  return out;
}

uint8_t depthOf(const RkTestAvcSps& fields) {
  auto stream = streamWith(26, kStart + rkMakeAvcSps(fields) + kStart + kPps);
  // The parse has to come first, because the depth is computed from the parameter sets it stores.
  EXPECT_EQ(parseExtradataParameterSets(stream.get()), 0);
  computeMaxReorderDepth(stream.get());
  return stream->codecParams->maxReorderDepth;
}

}  // namespace

TEST(RkCodecParamsCompletion, AnnexBAndRecordPathsFillTheSameTables) {
  RkTestAvcSps fields;
  fields.refs = 3;
  fields.crop = true;
  // Four crop units of two lines each take the coded 1088 lines down to 1080.
  fields.cropBottom = 4;
  const Bytes sps = rkMakeAvcSps(fields);
  auto annexB = streamWith(26, kStart + sps + Bytes{0, 0, 1} + kPps);
  ASSERT_EQ(parseExtradataParameterSets(annexB.get()), 0);
  const RkCodecParameters* a = annexB->codecParams;
  EXPECT_EQ(a->annexB, 1);
  ASSERT_EQ(a->spsCount, 1);
  ASSERT_EQ(a->ppsCount, 1);
  EXPECT_EQ(table(a->spsData[0], a->spsSize[0]), sps);
  EXPECT_EQ(table(a->spsData[0] - 4, 4), kStart);  // stored behind a start code
  EXPECT_EQ(table(a->ppsData[0], a->ppsSize[0]), kPps);
  EXPECT_EQ(a->refFrameCount, 3);
  EXPECT_EQ(annexB->avcSps.width, 1920);
  EXPECT_EQ(annexB->avcSps.height, 1080);

  for (uint8_t lengthSizeMinusOne : {0, 1, 2, 3}) {
    auto record = streamWith(26, avcC({sps}, {kPps}, lengthSizeMinusOne));
    ASSERT_EQ(parseExtradataParameterSets(record.get()), 0);
    const RkCodecParameters* r = record->codecParams;
    EXPECT_EQ(r->annexB, 0);
    // A stored 2 would mean three-byte lengths, and the parser reports 4 for it; 0, 1 and 3 give
    // 1, 2 and 4.
    EXPECT_EQ(r->nalLengthSize, lengthSizeMinusOne == 2 ? 4 : lengthSizeMinusOne + 1);
    ASSERT_EQ(r->spsCount, 1);
    EXPECT_EQ(table(r->spsData[0], r->spsSize[0]), sps);
    EXPECT_EQ(table(r->ppsData[0], r->ppsSize[0]), kPps);
    EXPECT_EQ(r->refFrameCount, 3);
    ASSERT_NE(record->decoderConfigurationRecord, nullptr);
    EXPECT_EQ(record->decoderConfigurationRecord->profile, 100);
    EXPECT_EQ(record->decoderConfigurationRecord->height, 1080);
    EXPECT_EQ(record->avcSps.height, 1080);
  }
}

TEST(RkCodecParamsCompletion, HvcCKeepsParameterSetsAndDropsOtherArrays) {
  const Bytes vps = hevcVps({2});
  const Bytes sps = hevcUnit(33, {0x01, 0x02});  // not parseable: the tables still take it
  const Bytes pps = hevcUnit(34, {0xC1, 0x72});
  const Bytes sei = hevcUnit(39, {0x05, 0x01, 0x00, 0x80});
  auto stream = streamWith(172, hvcC({{32, {vps}}, {33, {sps}}, {34, {pps}}, {39, {sei, sei}}}, 1));
  ASSERT_EQ(parseExtradataParameterSets(stream.get()), 0);
  const RkCodecParameters* p = stream->codecParams;
  EXPECT_EQ(p->nalLengthSize, 2);
  ASSERT_EQ(p->vpsCount, 1);
  ASSERT_EQ(p->spsCount, 1);
  ASSERT_EQ(p->ppsCount, 1);
  EXPECT_EQ(p->naluCount, 3);
  EXPECT_EQ(table(p->vpsData[0], p->vpsSize[0]), vps);
  EXPECT_EQ(p->refFrameCount, 0);
  computeMaxReorderDepth(stream.get());
  // The SPS cannot be parsed, so this 2 comes from the VPS.
  EXPECT_EQ(p->maxReorderDepth, 2);

  // The same sets as Annex-B extradata.
  auto annexB = streamWith(172, kStart + vps + kStart + sps + kStart + pps + kStart + sei);
  ASSERT_EQ(parseExtradataParameterSets(annexB.get()), 0);
  EXPECT_EQ(annexB->codecParams->annexB, 1);
  EXPECT_EQ(annexB->codecParams->naluCount, 3);
  computeMaxReorderDepth(annexB.get());
  EXPECT_EQ(annexB->codecParams->maxReorderDepth, 2);
}

TEST(RkCodecParamsCompletion, RecordsAtTheirLimits) {
  // An empty record: length size 1 and no sets.
  auto empty = streamWith(26, {});
  ASSERT_EQ(parseExtradataParameterSets(empty.get()), 0);
  EXPECT_EQ(empty->codecParams->nalLengthSize, 1);
  EXPECT_EQ(empty->codecParams->spsCount + empty->codecParams->ppsCount, 0);

  // Only 20 sets per table; the 21st and later are dropped.
  std::vector<Bytes> many(25, kPps);
  auto full = streamWith(26, avcC({}, many));
  ASSERT_EQ(parseExtradataParameterSets(full.get()), 0);
  EXPECT_EQ(full->codecParams->ppsCount, 20);
  auto fullAnnexB = streamWith(172, [] {
    Bytes b;
    for (int i = 0; i < 22; ++i) b = b + kStart + hevcUnit(34, {uint8_t(i)});
    return b;
  }());
  ASSERT_EQ(parseExtradataParameterSets(fullAnnexB.get()), 0);
  EXPECT_EQ(fullAnnexB->codecParams->ppsCount, 20);
  // Byte 2 follows the two header bytes and holds the unit's index, so 19 shows that the first
  // twenty are kept in order and the last two dropped.
  EXPECT_EQ(fullAnnexB->codecParams->ppsData[19][2], 19);

  // A set whose length runs past the record is dropped, and what follows too.
  Bytes cut = avcC({rkMakeAvcSps(RkTestAvcSps())}, {kPps});
  // The PPS is the last thing in the record: its length says 4 while 2 bytes remain. The SPS
  // before it is kept, and the parse still succeeds.
  cut.resize(cut.size() - 2);
  auto truncated = streamWith(26, cut);
  ASSERT_EQ(parseExtradataParameterSets(truncated.get()), 0);
  EXPECT_EQ(truncated->codecParams->spsCount, 1);
  EXPECT_EQ(truncated->codecParams->ppsCount, 0);
  Bytes cutSps = avcC({rkMakeAvcSps(RkTestAvcSps())}, {});
  // Six header bytes and two length bytes leave only four bytes of the SPS.
  cutSps.resize(12);
  auto noSps = streamWith(26, cutSps);
  ASSERT_EQ(parseExtradataParameterSets(noSps.get()), 0);
  EXPECT_EQ(noSps->codecParams->spsCount, 0);
  EXPECT_EQ(noSps->codecParams->refFrameCount, 0);

  // Other codecs: VP9 is Annex-B without sets; MPEG-4 Part 2 gets nothing.
  auto vp9 = streamWith(166, {});
  EXPECT_EQ(parseExtradataParameterSets(vp9.get()), 0);
  EXPECT_EQ(vp9->codecParams->annexB, 1);
  EXPECT_EQ(vp9->codecParams->paramSetBuffer, nullptr);
  auto mpeg4 = streamWith(11, {});
  EXPECT_EQ(parseExtradataParameterSets(mpeg4.get()), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(mpeg4->codecParams->annexB, 0);
  computeMaxReorderDepth(mpeg4.get());
  EXPECT_EQ(mpeg4->codecParams->maxReorderDepth, 0);
}

TEST(RkCodecParamsCompletion, AvcReorderDepthRules) {
  // Without a bitstream restriction the depth is the level's picture buffer in macroblocks divided
  // by the picture's size, at most 16. Level 40 allows 32768 and 1920x1088 has 120 x 68 = 8160, so
  // 4; level 51 would give 22 and is cut to 16. The baseline and intra rows give 0, as nothing is
  // reordered there, and a level outside the table falls back to 16.
  const struct {
    const char* name;
    RkTestAvcSps fields;
    int depth;
  } cases[] = {
      {"baseline without VUI", [] { RkTestAvcSps s; s.profile = 66; s.pocType = 2; return s; }(), 0},
      {"high 1920x1088 level 40", RkTestAvcSps(), 4},
      {"level outside the table", [] { RkTestAvcSps s; s.level = 15; return s; }(), 16},
      {"8x8 macroblocks", [] { RkTestAvcSps s; s.widthMbsMinus1 = 7; s.heightMapUnitsMinus1 = 7; return s; }(), 16},
      {"interlaced counts both fields", [] { RkTestAvcSps s; s.frameMbsOnly = 0; s.heightMapUnitsMinus1 = 33;
                                              return s; }(), 4},
      {"level 51 at 1080p", [] { RkTestAvcSps s; s.level = 51; return s; }(), 16},
      {"level 31 at 720p", [] { RkTestAvcSps s; s.level = 31; s.widthMbsMinus1 = 79; s.heightMapUnitsMinus1 = 44;
                                 return s; }(), 5},
      {"level 1b", [] { RkTestAvcSps s; s.profile = 77; s.level = 11; s.constraints = 0x10;
                         // 11 x 9 = 99 macroblocks. The constraint bit turns level 11 into 1b,
                         // whose 396 give 4; plain 1.1 in the next row has 900 and gives 9.
                         s.widthMbsMinus1 = 10; s.heightMapUnitsMinus1 = 8; return s; }(), 4},
      {"level 1.1", [] { RkTestAvcSps s; s.profile = 77; s.level = 11; s.widthMbsMinus1 = 10;
                          s.heightMapUnitsMinus1 = 8; return s; }(), 9},
      {"intra profile", [] { RkTestAvcSps s; s.profile = 110; s.constraints = 0x10; return s; }(), 0},
      {"bitstream restriction", [] { RkTestAvcSps s; s.vui = true; s.restriction = true; s.reorderFrames = 2;
                                      return s; }(), 2},
      {"restriction wins over baseline", [] { RkTestAvcSps s; s.profile = 66; s.vui = true; s.restriction = true;
                                               s.reorderFrames = 1; return s; }(), 1},
      {"timing and HRD before the restriction", [] { RkTestAvcSps s; s.vui = true; s.timing = true;
                                                      s.hrdCpbCount = 31; s.restriction = true;
                                                      s.reorderFrames = 3; return s; }(), 3},
      {"32 CPB specifications fail", [] { RkTestAvcSps s; s.vui = true; s.hrdCpbCount = 32; s.restriction = true;
                                           // 31 specifications pass in the row above, while 32
                                           // make the depth parse fail; the answer is then 0, not
                                           // the 4 the level would allow.
                                           s.reorderFrames = 3; return s; }(), 0},
      {"scaling lists are skipped", [] { RkTestAvcSps s; s.scalingMatrices = true;
                                          // Each number is a delta on a running scale that starts
                                          // at 8, and a scale of 0 ends the list: 1, 1, 1, -11
                                          // goes 9, 10, 11, 0, and -8 ends at once. Reading one
                                          // delta too many or too few would misplace the VUI
                                          // behind the lists.
                                          s.scalingLists = {{1, 1, 1, -11}, {}, {-8}, {}, {}, {}, {2, -10}};
                                          s.vui = true; s.restriction = true; s.reorderFrames = 1; return s; }(), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(depthOf(c.fields), c.depth) << c.name;

  // The largest depth over every SPS of the table.
  RkTestAvcSps low;
  low.vui = true;
  low.restriction = true;
  low.reorderFrames = 1;
  RkTestAvcSps high = low;
  high.spsId = 1;
  high.reorderFrames = 3;
  auto two = streamWith(26, kStart + rkMakeAvcSps(low) + kStart + rkMakeAvcSps(high));
  parseExtradataParameterSets(two.get());
  computeMaxReorderDepth(two.get());
  EXPECT_EQ(two->codecParams->maxReorderDepth, 3);
  // Every cut of an SPS fails the depth parse or parses it completely.
  const Bytes full = rkMakeAvcSps(high);
  for (size_t cut = 1; cut + 1 < full.size(); ++cut) {
    // No SPS here has a depth of 99, so a success that left the output unset would be caught.
    uint32_t depth = 99;
    if (rkAvcSpsReorderDepth(full.data(), static_cast<int64_t>(cut), &depth)) {
      EXPECT_EQ(depth, 3u) << cut;
    }
  }
}

TEST(RkCodecParamsCompletion, HevcReorderDepthFromTheHighestSubLayer) {
  uint32_t depth = 0;
  const Bytes three = hevcVps({0, 1, 3});
  ASSERT_TRUE(rkHevcVpsReorderDepth(three.data(), static_cast<int64_t>(three.size()), &depth));
  EXPECT_EQ(depth, 3u);
  const Bytes highestOnly = hevcVps({0, 0, 5}, false, 2);
  ASSERT_TRUE(rkHevcVpsReorderDepth(highestOnly.data(), static_cast<int64_t>(highestOnly.size()), &depth));
  EXPECT_EQ(depth, 5u);
  Bytes layer63 = hevcVps({1});
  layer63[0] |= 1;  // nuh_layer_id 32 + ...
  // The low five id bits add 31 to the 32 above, making layer 63, which the depth parse refuses.
  layer63[1] |= 0xF8;
  EXPECT_FALSE(rkHevcVpsReorderDepth(layer63.data(), static_cast<int64_t>(layer63.size()), &depth));
  for (size_t cut = 0; cut + 1 < three.size(); ++cut) {
    uint32_t d = 99;
    if (rkHevcVpsReorderDepth(three.data(), static_cast<int64_t>(cut), &d)) {
      EXPECT_EQ(d, 3u) << cut;
    }
  }
  // A count of layer sets far beyond the data fails instead of looping.
  const Bytes huge = hevcVps({1}, true, 4000000000ull, 64);
  // The VPS announces 4000000000 further sets but holds only 64 flags, so the parser has to notice
  // the end of the data while skipping them.
  EXPECT_FALSE(rkHevcVpsReorderDepth(huge.data(), static_cast<int64_t>(huge.size()), &depth));
}

TEST(RkStream, ReleaseFreesWhatTheRecordOwns) {
  auto stream = streamWith(26, avcC({rkMakeAvcSps(RkTestAvcSps())}, {kPps}));
  // The tag comes from new and the extra block from malloc, so release must free each in its own
  // way.
  stream->hlsTag = new RkStreamHlsTag();
  stream->description = "video_0";
  stream->language = "en";
  stream->extra = malloc(8);
  parseExtradataParameterSets(stream.get());
  ASSERT_NE(stream->decoderConfigurationRecord, nullptr);
  stream->release();
  // The pointers are null afterwards, which lets the second call below find nothing left to free.
  EXPECT_EQ(stream->codecParams, nullptr);
  EXPECT_EQ(stream->decoderConfigurationRecord, nullptr);
  EXPECT_EQ(stream->hlsTag, nullptr);
  EXPECT_EQ(stream->extra, nullptr);
  EXPECT_TRUE(stream->description.empty());
  EXPECT_TRUE(stream->language.empty());
  stream->release();  // twice is harmless

  RkStreamHlsTag tag;
  EXPECT_TRUE(tag.selectDefault);
  EXPECT_TRUE(tag.autoSelect);
  EXPECT_EQ(tag.channels, -1);
  EXPECT_EQ(tag.bandwidth, -1);
  EXPECT_FLOAT_EQ(tag.frameRate, -1.0f);
}
