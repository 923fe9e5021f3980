// NAL unit splitting and typing, SPS parsing of hand-built parameter sets,
// SEI messages, HDR Vivid metadata, and damaged units of every kind.

#include "media/core/demuxer/RkNaluParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "media/core/demuxer/RkByteStream.h"
#include "media/core/testing/RkBitWriter.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkTestBytes.h"

namespace {

using rkcore::testing::Bytes;
using rkcore::testing::operator+;

// The size is passed apart from the pointer, and callers hand in temporaries. Those live until the
// end of the full expression, so building the stream inside the parse call keeps the bytes valid
// for the whole parse. A stream stored in a variable would need its bytes stored as well.
std::shared_ptr<RkByteStream> streamOf(const Bytes& bytes) {
  return std::make_shared<RkByteStream>(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Goes from fields to bits and back: the fields are written as an SPS unit, then parsed, so a test
// compares what it set with what the parser reports. Returns the parser's own verdict.
bool parseSps(const RkTestAvcSps& fields, RkAvcSps* out) { return parseAvcSps(streamOf(rkMakeAvcSps(fields)), out); }

// An H.265 SPS up to the fields the parser reads, then trailing bits.
Bytes hevcSps(uint64_t chroma, uint64_t width, uint64_t height, bool window, uint64_t l, uint64_t r, uint64_t t,
              uint64_t b, int subLayers = 0) {
  RkBitWriter w;
  // The two-byte NAL header: 0x42 >> 1 is 33, the SPS type, and the low byte 1 is the temporal id
  // plus one.
  w.bits(0x4201, 16);
  w.bits(0, 4);
  // This field holds the sub-layer count minus one, so subLayers = 0 means a single layer and 7 is
  // the largest value its three bits can carry.
  w.bits(subLayers, 3);
  w.bit(1);
  w.bits(0, 2);
  w.bit(0);
  w.bits(1, 5);  // Main
  w.bits(0x60000000, 32);
  w.bits(0, 48);
  w.bits(93, 8);
  // Each lower sub-layer announces both a profile and a level, which forces the parser to step
  // over the blocks written below.
  for (int i = 0; i < subLayers; ++i) w.text("11");
  // With at least one lower sub-layer the syntax pads the flag pairs up to eight entries. For
  // subLayers = 2 that is two "11" pairs and six "00" pairs; leaving the padding out would shift
  // every field after it.
  if (subLayers > 0) {
    for (int i = subLayers; i < 8; ++i) w.text("00");
  }
  for (int i = 0; i < subLayers; ++i) {
    // One sub-layer block: 44 + 44 = 88 bits of profile data and 8 bits of level. A parser that
    // skips any other number than 96 bits reads the picture size from the wrong place.
    w.bits(0, 44);
    w.bits(0, 44);
    w.bits(90, 8);
  }
  w.ue(0);
  w.ue(chroma);
  // The separate-planes flag exists in the stream only for 4:4:4, so writing it for other formats
  // would shift the width by one bit.
  if (chroma == 3) w.bit(0);
  w.ue(width);
  w.ue(height);
  w.bit(window);
  // The four offsets are written only behind a set flag; with window false the arguments l, r, t
  // and b have no effect.
  if (window) {
    w.ue(l);
    w.ue(r);
    w.ue(t);
    w.ue(b);
  }
  w.ue(2);  // 10-bit luma
  w.ue(2);
  w.ue(4);
  w.bit(1);
  w.trailing();
  // Escaping comes last, over the finished bytes, because the emulation prevention bytes depend on
  // the final byte alignment.
  return rkEscape(w.data());
}

// An SEI NAL unit (H.264: one header byte; H.265: two) from raw messages.
Bytes seiUnit(bool hevc, bool prefix, const std::vector<std::pair<int, Bytes>>& messages) {
  Bytes rbsp;
  if (hevc) {
    // The H.265 type sits above the lowest bit of the first byte: 39 << 1 = 0x4E for a prefix
    // unit, 40 << 1 = 0x50 for a suffix unit.
    rbsp.push_back(static_cast<uint8_t>((prefix ? 39 : 40) << 1));
    rbsp.push_back(1);
  } else {
    rbsp.push_back(0x06);
  }
  for (const auto& [type, payload] : messages) {
    int t = type;
    // Type and size share one coding: a 0xFF byte for each full 255, then the remainder. 300
    // becomes 0xFF, 45, and exactly 255 becomes 0xFF, 0, so the closing byte is needed even when
    // it is zero.
    while (t >= 255) {
      rbsp.push_back(0xFF);
      t -= 255;
    }
    rbsp.push_back(static_cast<uint8_t>(t));
    size_t s = payload.size();
    while (s >= 255) {
      rbsp.push_back(0xFF);
      s -= 255;
    }
    rbsp.push_back(static_cast<uint8_t>(s));
    rbsp.insert(rbsp.end(), payload.begin(), payload.end());
  }
  // Messages are whole bytes, so the trailing bits are always a full 0x80 byte. The sizes above
  // count unescaped bytes, which is why rkEscape runs only after they are written.
  rbsp.push_back(0x80);
  return rkEscape(rbsp);
}

int parseSei(bool hevc, const Bytes& unit, RkSeiInfoList** list, const std::vector<int32_t>& spec = {}) {
  // Reads the type back from the unit's own header, as a splitter would: 0x4E gives (0x4E >> 1) &
  // 0x3F = 39, and 0x06 & 0x1F gives 6. The unit must not be empty, since its first byte is read
  // unchecked.
  const int type = hevc ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F;
  const RkNaluInfo info{type, 0, static_cast<int32_t>(unit.size()), false};
  // 172 selects H.265 and 26 selects H.264. The parser's result is returned unchanged, so tests
  // can tell a failed message from one that was merely not kept.
  return parseSeiNalu(hevc ? 172 : 26, unit.data(), info, list, nullptr, spec);
}

Bytes recoveryPoint(uint64_t frames) {
  RkBitWriter w;
  // The frame count is Exp-Golomb coded. The four bits after it are exact match 1, broken link 0
  // and a two-bit slice group field of 0.
  w.ue(frames);
  w.text("1000");
  w.trailing();
  return w.data();
}

}  // namespace

// Units are expected as (offset, size) pairs that exclude start codes. In the first row the
// four-byte start code fills 0 to 3, so the first unit is (4, 2); the three-byte code at 6 to 8
// puts the second at (9, 2). Data must begin with a start code. In the padding row the zeros from
// offset 5 on belong to neither unit, and the two zeros at the end are dropped, leaving (10, 1).
TEST(RkNaluParser, SplitsAnnexBAtStartCodes) {
  const struct {
    Bytes data;
    int result;
    std::vector<std::pair<int, int>> units;
  } cases[] = {
      {{0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB}, 0, {{4, 2}, {9, 2}}},
      {{0, 0, 1, 0x65, 0, 0, 0, 1, 0x41}, 0, {{3, 1}, {8, 1}}},  // the 00 before 00 00 01 is the start code's
      {{0, 0, 1, 0x09, 0, 0, 1}, 0, {{3, 4}}},                   // a start code with nothing behind it is data
      {{0, 0, 1, 0, 0, 1, 5}, 0, {{3, 4}}},                      // the scan resumes behind the unit's first byte
      {{0, 0, 0, 1}, 0, {}},
      // Zero bytes before a start code pad the byte stream; they are not the unit's.
      {{0, 0, 1, 0x44, 0x40, 0, 0, 0, 0, 1, 0x4E, 0, 0}, 0, {{3, 2}, {10, 1}}},
      {{0, 0, 1}, RK_ERROR_GENERAL_INVALID_ARG, {}},
      {{1, 0, 0, 1, 0x67}, RK_ERROR_GENERAL_INVALID_ARG, {}},
  };
  for (size_t n = 0; n < sizeof(cases) / sizeof(cases[0]); ++n) {
    std::vector<RkNaluLocation> units;
    // The cases that return an error expect an empty list too, so both the result and the units
    // are compared for each row.
    EXPECT_EQ(splitAnnexB(cases[n].data.data(), static_cast<int64_t>(cases[n].data.size()), units), cases[n].result)
        << n;
    std::vector<std::pair<int, int>> got;
    for (const auto& u : units) got.emplace_back(u.offset, u.size);
    EXPECT_EQ(got, cases[n].units) << n;
  }
  std::vector<RkNaluLocation> units;
  EXPECT_EQ(splitAnnexB(nullptr, 10, units), RK_ERROR_GENERAL_INVALID_ARG);
}

TEST(RkNaluParser, SplitsLengthPrefixedUnits) {
  RkCoreLogCapture log;
  // The first length covers offsets 4 and 5, the second length starts at 6, and its one-byte unit
  // lies at 10. Reading the prefixes with any width but 4 would not give these offsets.
  const Bytes four = {0, 0, 0, 2, 0x65, 0x88, 0, 0, 0, 1, 0x41};
  std::vector<RkNaluLocation> units;
  for (int size : {4, 3, 0, 7}) {  // anything but 1, 2 and 4 reads as 4
    EXPECT_EQ(RkNaluParser::parserDataToNalus(four.data(), 11, units, size), 0);
    // The same vector is passed on every round and still holds two units, so each call has to
    // replace the earlier contents instead of appending.
    ASSERT_EQ(units.size(), 2u) << size;
    EXPECT_EQ(units[1].offset, 10);
  }
  // Units lie at offsets 2 and 5. The last prefix claims 9 bytes with 1 left: parsing stops there,
  // but the call still returns 0 and keeps what it found.
  const Bytes two = {0, 1, 0x41, 0, 2, 0x41, 0x42, 0, 9, 1};
  EXPECT_EQ(RkNaluParser::parserDataToNalus(two.data(), 10, units, 2), 0);
  ASSERT_EQ(units.size(), 2u);  // the third length runs past the data
  EXPECT_TRUE(log.contains("Failed to parserDataToNaluType avaliable length:9, avaliableBytes:1."));
  // The zero length at offset 2 yields no unit, and the next prefix at 3 puts the second unit at
  // 4.
  const Bytes one = {1, 0x41, 0, 1, 0x65};
  EXPECT_EQ(RkNaluParser::parserDataToNalus(one.data(), 5, units, 1), 0);
  ASSERT_EQ(units.size(), 2u);  // the empty unit is stepped over
  EXPECT_EQ(units[1].offset, 4);
  // This length is 4294967295 unsigned and -1 as a signed 32-bit value. Neither reading may get
  // past the bounds check, so no unit comes out, yet the call still succeeds.
  const Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2};
  EXPECT_EQ(RkNaluParser::parserDataToNalus(huge.data(), 6, units, 4), 0);
  EXPECT_TRUE(units.empty());
}

TEST(RkNaluParser, TypesUnitsAndMarksDisposablePictures) {
  RkCodecParameters* params = rkCodecParametersAlloc();
  params->codecId = 26;
  params->annexB = 1;
  // The H.264 header byte holds the forbidden bit, two bits of nal_ref_idc and five of type. 0x65
  // is idc 3, type 5; 0x01 is idc 0, type 1; 0x21 is idc 1, type 1; 0x81 has the forbidden bit
  // set.
  const Bytes avc = {0, 0, 0, 1, 0x65, 1, 0, 0, 1, 0x01, 2, 0, 0, 1, 0x21, 3, 0, 0, 1, 0x81, 4, 0, 0, 1, 0x06, 5};
  std::vector<RkNaluInfo> infos;
  ASSERT_EQ(RkNaluParser::parserDataToNaluType(avc.data(), static_cast<int64_t>(avc.size()), infos, params), 0);
  ASSERT_EQ(infos.size(), 4u);  // the unit with the forbidden bit is skipped
  EXPECT_EQ(infos[0].nalType, 5);
  EXPECT_FALSE(infos[0].disposable);
  EXPECT_EQ(infos[1].nalType, 1);
  EXPECT_TRUE(infos[1].disposable);  // nal_ref_idc 0
  EXPECT_FALSE(infos[2].disposable);  // nal_ref_idc 1
  EXPECT_EQ(infos[3].nalType, 6);

  params->codecId = 172;
  params->annexB = 0;
  params->nalLengthSize = 2;
  // Each unit is a two-byte length and a two-byte header, with the type shifted up by one. Types 8
  // and 0 are even values below 16, the sub-layer non-reference pictures, so they are disposable;
  // 9 is odd, and 19 and 39 lie above that range.
  const Bytes hevc = {0, 2, 8 << 1, 1, 0, 2, 9 << 1, 1, 0, 2, 19 << 1, 1, 0, 2, 0, 1, 0, 2, 39 << 1, 1};
  ASSERT_EQ(RkNaluParser::parserDataToNaluType(hevc.data(), static_cast<int64_t>(hevc.size()), infos, params), 0);
  // Five, not nine: the four H.264 entries from the call above are gone, so the output vector is
  // rebuilt by each call.
  ASSERT_EQ(infos.size(), 5u);
  const int types[] = {8, 9, 19, 0, 39};
  const bool disposable[] = {true, false, false, true, false};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(infos[i].nalType, types[i]);
    EXPECT_EQ(infos[i].disposable, disposable[i]) << types[i];
  }
  // The first four bytes are still a well-formed length-prefixed unit, so the failure comes from
  // the codec id alone.
  params->codecId = 166;
  EXPECT_EQ(RkNaluParser::parserDataToNaluType(hevc.data(), 4, infos, params), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(RkNaluParser::parserDataToNaluType(hevc.data(), 4, infos, nullptr), RK_ERROR_GENERAL_FAILED);
  rkCodecParametersFree(&params);
}

TEST(RkNaluParser, AvcSpsFieldsAndCropping) {
  // Expected sizes are after cropping. Crop offsets count in units that depend on the chroma
  // format and on frame or field coding: for progressive 4:2:0 a unit is 2 samples each way, so in
  // the first row cropBottom = 4 removes 8 lines and 1088 becomes 1080.
  const struct {
    const char* name;
    RkTestAvcSps fields;
    int width, height, chroma, depth;
  } cases[] = {
      {"1080p 4:2:0", [] { RkTestAvcSps s; s.crop = true; s.cropBottom = 4; return s; }(), 1920, 1080, 1, 8},
      {"interlaced 4:2:0", [] { RkTestAvcSps s; s.frameMbsOnly = 0; s.heightMapUnitsMinus1 = 33; s.crop = true;
                                 // Field coding doubles both figures: 34 map units * 16 * 2 = 1088
                                 // lines, and a vertical crop unit of 4, so an offset of 2 removes
                                 // 8 lines.
                                 s.cropBottom = 2; return s; }(), 1920, 1080, 1, 8},
      {"4:2:2 10-bit", [] { RkTestAvcSps s; s.profile = 122; s.chroma = 2; s.lumaDepthMinus8 = 2;
                             // 4:2:2 halves chroma only horizontally. One unit on the left removes
                             // 2 columns (1918), while vertical units are single lines, so it
                             // takes 8 of them to reach 1080.
                             s.chromaDepthMinus8 = 2; s.crop = true; s.cropLeft = 1; s.cropBottom = 8;
                             return s; }(), 1918, 1080, 2, 10},
      {"4:4:4", [] { RkTestAvcSps s; s.profile = 244; s.chroma = 3; s.crop = true; s.cropRight = 3;
                      // With full-size chroma a unit is one sample: 1920 - 3 = 1917, an odd width
                      // that the other formats here could not produce.
                      return s; }(), 1917, 1088, 3, 8},
      {"monochrome", [] { RkTestAvcSps s; s.chroma = 0; s.crop = true; s.cropTop = 4; s.frameMbsOnly = 0;
                           // Monochrome has a base unit of 1, doubled vertically by field coding:
                           // 4 * 2 = 8 lines off the top.
                           s.heightMapUnitsMinus1 = 33; return s; }(), 1920, 1080, 0, 8},
      {"baseline", [] { RkTestAvcSps s; s.profile = 66; s.chroma = 7; s.widthMbsMinus1 = 21;
                         // Profile 66 carries no chroma format in the stream, so the 7 has no
                         // effect and 4:2:0 is inferred. The size is 22 * 16 by 18 * 16.
                         s.heightMapUnitsMinus1 = 17; s.pocType = 2; return s; }(), 352, 288, 1, 8},
  };
  for (const auto& c : cases) {
    RkAvcSps sps{};
    ASSERT_TRUE(parseSps(c.fields, &sps)) << c.name;
    EXPECT_EQ(sps.width, c.width) << c.name;
    EXPECT_EQ(sps.height, c.height) << c.name;
    EXPECT_EQ(sps.chroma_format_idc, c.chroma) << c.name;
    EXPECT_EQ(sps.bit_depth_luma, c.depth) << c.name;
    EXPECT_EQ(sps.profile_idc, c.fields.profile) << c.name;
    EXPECT_EQ(sps.level_idc, 40) << c.name;
    EXPECT_EQ(sps.max_num_ref_frames, 4) << c.name;
  }

  // Largest accepted values: id 31, 16 reference frames, and 12 + 4 = 16 for both log2 fields.
  // AvcSpsRangeErrorsFail tries the next value up for each of them.
  RkTestAvcSps flags;
  flags.constraints = 0xFC;  // constraint_set0..5
  flags.spsId = 31;
  flags.refs = 16;
  flags.vui = true;
  flags.log2MaxFrameNumMinus4 = 12;
  flags.log2MaxPocLsbMinus4 = 12;
  RkAvcSps sps{};
  ASSERT_TRUE(parseSps(flags, &sps));
  EXPECT_EQ(sps.constraint_set_flags, 0x3F);
  EXPECT_EQ(sps.seq_parameter_set_id, 31u);
  EXPECT_EQ(sps.max_num_ref_frames, 16);
  EXPECT_EQ(sps.log2_max_frame_num, 16);
  EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb, 16);
  EXPECT_EQ(sps.vui_parameters_present_flag, 1);
  // The stream stores set 0 in the top bit, but the result stores set i in bit i, so the order is
  // reversed: 0x50 has set 1 (0x40) and set 3 (0x10), giving 0x02 | 0x08 = 0x0A.
  flags.constraints = 0x50;  // set1 and set3
  ASSERT_TRUE(parseSps(flags, &sps));
  EXPECT_EQ(sps.constraint_set_flags, 0x0A);

  RkTestAvcSps poc;
  poc.pocType = 1;
  // The cycle mixes signs and reaches both ends of the signed byte range, which exercises the
  // signed Exp-Golomb mapping: 1, -1, 127 and -128 are coded as 1, 2, 253 and 256.
  poc.pocCycle = {1, -1, 127, -128};
  ASSERT_TRUE(parseSps(poc, &sps));
  EXPECT_EQ(sps.pic_order_cnt_type, 1);
  EXPECT_EQ(sps.offset_for_non_ref_pic, -2);
  EXPECT_EQ(sps.offset_for_top_to_bottom_field, 3);
  EXPECT_EQ(sps.num_ref_frames_in_pic_order_cnt_cycle, 4);
  EXPECT_EQ(sps.offset_for_ref_frame[3], -128);
}

TEST(RkNaluParser, AvcSpsScalingMatrices) {
  RkTestAvcSps s;
  s.scalingMatrices = true;
  // List 0: explicit, deltas from 8 (8 -> 9 -> ... -> 24); list 1 absent
  // (falls back to list 0); list 3 "use default" (first next value 0);
  // list 6 (8x8 intra) explicit with a run cut by 0 (repeat the last value).
  std::vector<int> ramp(16, 1);
  ramp[0] = 1;
  // Indexes 0 to 5 are the 4x4 lists, 6 and 7 the 8x8 ones. An entry left empty is sent as absent
  // and takes its fallback.
  s.scalingLists.resize(8);
  s.scalingLists[0] = ramp;
  // Each list starts from a last value of 8, so a first delta of -8 makes the next value 0, which
  // at position 0 selects the default matrix.
  s.scalingLists[3] = {-8};
  // 8 + 8 = 16 is the first value; 16 - 16 = 0 at the second position ends the list, and the
  // remaining 63 entries repeat 16.
  s.scalingLists[6] = {8, -16};
  RkAvcSps sps{};
  ASSERT_TRUE(parseSps(s, &sps));
  EXPECT_EQ(sps.scaling_matrix_present, 1);
  // Values are sent in zigzag order and stored in raster order. Scan position n holds 9 + n, so
  // position 2, stored at raster 4, is 11, and position 15 is 24.
  EXPECT_EQ(sps.scaling_matrix4[0][0], 9);
  EXPECT_EQ(sps.scaling_matrix4[0][1], 10);   // scan position 1 is raster 1
  EXPECT_EQ(sps.scaling_matrix4[0][4], 11);   // scan position 2 is raster 4
  EXPECT_EQ(sps.scaling_matrix4[0][15], 24);
  // Fallback chains: list 1 copies list 0, and list 2 copies list 1, so both end up equal to the
  // ramp.
  EXPECT_EQ(memcmp(sps.scaling_matrix4[1], sps.scaling_matrix4[0], 16), 0);
  EXPECT_EQ(memcmp(sps.scaling_matrix4[2], sps.scaling_matrix4[0], 16), 0);
  EXPECT_EQ(sps.scaling_matrix4[3][0], 10);  // Default_4x4_Inter
  EXPECT_EQ(sps.scaling_matrix4[3][15], 34);
  EXPECT_EQ(sps.scaling_matrix4[4][15], 34);  // falls back to list 3
  EXPECT_EQ(sps.scaling_matrix8[0][0], 16);
  EXPECT_EQ(sps.scaling_matrix8[0][63], 16);
  EXPECT_EQ(sps.scaling_matrix8[1][0], 9);   // absent: Default_8x8_Inter
  EXPECT_EQ(sps.scaling_matrix8[1][63], 35);
  // The fields after the matrices are where they belong.
  EXPECT_EQ(sps.width, 1920);
  EXPECT_EQ(sps.max_num_ref_frames, 4);

  RkTestAvcSps bad = s;
  bad.scalingLists[0] = std::vector<int>(16, 1);
  // Deltas have to fit -128 to 127. The other fifteen deltas stay in range, so the logged message
  // comes from this one.
  bad.scalingLists[0][0] = 200;  // delta out of range: noted, the SPS still parses
  RkCoreLogCapture log;
  ASSERT_TRUE(parseSps(bad, &sps));
  EXPECT_TRUE(log.contains("parse_scaling_list, delta scale 200 is invalid"));
}

TEST(RkNaluParser, AvcSpsRangeErrorsFail) {
  const struct {
    const char* name;
    RkTestAvcSps fields;
    // A fragment of the expected log line. Since several checks can reject an SPS, it proves that
    // the intended one did.
    const char* line;
  } cases[] = {
      {"sps id", [] { RkTestAvcSps s; s.spsId = 32; return s; }(), "sps_id 32 out of range"},
      {"chroma", [] { RkTestAvcSps s; s.chroma = 4; return s; }(), "chroma_format_idc : 4"},
      {"separate planes", [] { RkTestAvcSps s; s.chroma = 3; s.separatePlanes = 1; return s; }(),
       "separate color planes are not supported"},
      {"depths differ", [] { RkTestAvcSps s; s.lumaDepthMinus8 = 2; return s; }(), "Different chroma and luma"},
      {"depth", [] { RkTestAvcSps s; s.lumaDepthMinus8 = 7; s.chromaDepthMinus8 = 7; return s; }(),
       "illegal bit depth value : (15, 15)"},
      {"frame num", [] { RkTestAvcSps s; s.log2MaxFrameNumMinus4 = 13; return s; }(), "log2MaxFrameNumMinus4"},
      {"poc lsb", [] { RkTestAvcSps s; s.log2MaxPocLsbMinus4 = 13; return s; }(), "logMmaxPocLsb"},
      {"poc type", [] { RkTestAvcSps s; s.pocType = 3; return s; }(), "illegal POC type : 3"},
      {"poc cycle", [] { RkTestAvcSps s; s.pocType = 1; s.pocCycle.assign(256, 0); return s; }(),
       "pocCycleLength overflow : 256"},
      {"refs", [] { RkTestAvcSps s; s.refs = 17; return s; }(), "too many reference frames : 17"},
      {"width", [] { RkTestAvcSps s; s.widthMbsMinus1 = 0x7FFFFFE; return s; }(), "mb_width/height overflow"},
      {"crop", [] { RkTestAvcSps s; s.crop = true; s.cropLeft = 960; return s; }(), "crop out of range"},
  };
  for (const auto& c : cases) {
    // A fresh capture per case, so a message logged for an earlier row cannot satisfy this one.
    RkCoreLogCapture log;
    RkAvcSps sps{};
    // The width row asks for 0x7FFFFFF macroblocks, or 2147483632 samples, which still fits a
    // signed 32-bit int; a check for that product wrapping would miss it. In the crop row 960
    // units of 2 samples remove all 1920 columns, and an empty picture is refused.
    EXPECT_FALSE(parseSps(c.fields, &sps)) << c.name;
    EXPECT_TRUE(log.contains(c.line)) << c.name;
  }
  // MBAFF is only logged.
  RkTestAvcSps mbaff;
  mbaff.frameMbsOnly = 0;
  mbaff.mbaff = 1;
  RkCoreLogCapture log;
  RkAvcSps sps{};
  EXPECT_TRUE(parseSps(mbaff, &sps));
  EXPECT_TRUE(log.contains("MBAFF support not included"));
}

TEST(RkNaluParser, HevcSpsConformanceWindow) {
  // Offsets are scaled by the chroma subsampling. In the second row 1 + 2 units take 6 columns off
  // 208 (202) and 5 units take 10 lines off 128 (118); the same offsets in 4:2:2 take only 5 lines
  // (123), and in 4:4:4 only 3 columns (205).
  const struct {
    uint64_t chroma, width, height;
    bool window;
    uint64_t l, r, t, b;
    // Varied so that the sub-layer blocks before the picture size get skipped in different
    // amounts: none, two, and the maximum of seven.
    int subLayers;
    int outWidth, outHeight;
  } cases[] = {
      {1, 1920, 1088, true, 0, 0, 0, 4, 0, 1920, 1080},
      {1, 208, 128, true, 1, 2, 0, 5, 2, 202, 118},
      {2, 208, 128, true, 1, 2, 0, 5, 0, 202, 123},  // 4:2:2: SubHeightC 1
      {3, 208, 128, true, 1, 2, 0, 5, 7, 205, 123},  // 4:4:4: both 1
      {0, 64, 64, false, 9, 9, 9, 9, 0, 64, 64},
  };
  for (const auto& c : cases) {
    RkHevcSps sps{};
    ASSERT_TRUE(parseHevcSps(streamOf(hevcSps(c.chroma, c.width, c.height, c.window, c.l, c.r, c.t, c.b,
                                              c.subLayers)),
                             &sps))
        << c.chroma << " " << c.subLayers;
    EXPECT_EQ(sps.width, c.outWidth);
    EXPECT_EQ(sps.height, c.outHeight);
    // The coded size stays as sent; only width and height have the window taken off.
    EXPECT_EQ(sps.pic_width_in_luma_samples, c.width);
    EXPECT_EQ(sps.sps_max_sub_layers_minus1, c.subLayers);
    EXPECT_EQ(sps.bit_depth_luma_minus8, 2u);
    EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb_minus4, 4u);
    EXPECT_EQ(sps.sps_sub_layer_ordering_info_present_flag, 1);
  }
  RkHevcSps sps{};
  // A left offset of 8 is 16 samples, the whole width. The next line fails for another reason:
  // chroma format 5 does not exist.
  EXPECT_FALSE(parseHevcSps(streamOf(hevcSps(1, 16, 16, true, 8, 0, 0, 0)), &sps));  // nothing left
  EXPECT_FALSE(parseHevcSps(streamOf(hevcSps(5, 16, 16, false, 0, 0, 0, 0)), &sps));
  EXPECT_FALSE(parseHevcSps(nullptr, &sps));
}

TEST(RkNaluParser, TruncatedAndGarbageParameterSetsFailWithoutOverreading) {
  RkTestAvcSps full;
  full.crop = true;
  full.cropBottom = 4;
  full.scalingMatrices = true;
  full.scalingLists = {{1, 2, 3}, {}, {}, {-8}};
  full.vui = true;
  const Bytes avc = rkMakeAvcSps(full);
  const Bytes hevc = hevcSps(1, 1920, 1088, true, 0, 0, 0, 4, 1);
  // Every cut before the last field read fails; no cut reads outside its copy
  // (each prefix lives in a buffer of exactly its size, watched by ASan).
  for (size_t cut = 0; cut + 1 < avc.size(); ++cut) {
    const Bytes prefix(avc.begin(), avc.begin() + static_cast<long>(cut));
    RkAvcSps sps{};
    const bool ok = parseAvcSps(streamOf(prefix), &sps);
    if (ok) {
      EXPECT_EQ(sps.width, 1920) << cut;  // only when everything needed was there
    }
  }
  int hevcFailures = 0;
  for (size_t cut = 0; cut + 1 < hevc.size(); ++cut) {
    const Bytes prefix(hevc.begin(), hevc.begin() + static_cast<long>(cut));
    RkHevcSps sps{};
    if (!parseHevcSps(streamOf(prefix), &sps)) ++hevcFailures;
  }
  // The loop makes size - 1 attempts and at least size - 3 must fail, which leaves room for two
  // late cuts that still hold every field read.
  EXPECT_GE(hevcFailures, static_cast<int>(hevc.size()) - 3);
  RkAvcSps sps{};
  EXPECT_FALSE(parseAvcSps(streamOf(Bytes(avc.begin(), avc.begin() + 12)), &sps));

  // A fixed seed makes a failing round repeatable: mt19937 gives the same sequence with every
  // standard library.
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    // Lengths run from 1 to 64. Results are ignored here, because random bytes may happen to
    // parse; the loop looks for crashes and bad reads.
    Bytes garbage(1 + random() % 64);
    for (uint8_t& b : garbage) b = static_cast<uint8_t>(random());
    RkAvcSps a{};
    RkHevcSps h{};
    parseAvcSps(streamOf(garbage), &a);
    parseHevcSps(streamOf(garbage), &h);
    RkSeiInfoList* list = nullptr;
    // A valid header goes in front of the garbage, so that the bytes reach the message loop
    // instead of being turned away by unit type. The three calls share one list, which is freed at
    // the end of the round.
    parseSei(false, Bytes(1, 6) + garbage, &list);
    parseSei(true, Bytes{39 << 1, 1} + garbage, &list);
    parseSei(true, Bytes{40 << 1, 1} + garbage, &list);
    if (list) {
      for (int k = 0; k < list->count; ++k) {
        RkHDRVividDynamicMetadata m{};
        parseHdrVividDynamicMetadata(&list->entries[k], &m);
      }
    }
    rkSeiInfoListFree(&list);
  }
  // All ones: every Exp-Golomb value 0, a valid-looking SPS of 16x16 would be
  // garbage; the profile makes it a short one that runs out before the VUI flag.
  const Bytes ones(4, 0xFF);
  EXPECT_FALSE(parseAvcSps(streamOf(ones), &sps));
}

TEST(RkNaluParser, AvcSeiMessagesKeptAndChecked) {
  const Bytes uuid = {0xDC, 0x45, 0xE9, 0xBD, 0xE6, 0xD9, 0x48, 0xB7, 0x96, 0x2C, 0xD8, 0x20, 0xD9, 0x23, 0xEE, 0xEF,
                      'x', '2', '6', '4', 0};
  RkSeiInfoList* list = nullptr;
  // A recovery point and unregistered user data: one record, the user data.
  ASSERT_EQ(parseSei(false, seiUnit(false, true, {{6, recoveryPoint(3)}, {5, uuid}}), &list), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(list->entries[0].codecId, 26);
  EXPECT_EQ(list->entries[0].payloadType, 5);
  EXPECT_EQ(list->entries[0].payloadSize, static_cast<int32_t>(uuid.size()));
  EXPECT_EQ(list->entries[0].bFlag, 0);
  EXPECT_EQ(memcmp(list->entries[0].payload, uuid.data(), uuid.size()), 0);

  // Listed types are kept with bFlag; types needing more than one size byte;
  // a payload with zero bytes that needs escaping comes back unescaped.
  const Bytes zeros = {0, 0, 0, 1, 0, 0, 2};
  Bytes big(300, 0x5A);
  // The list from the first call is passed in again and grows: the user data stays at index 0 and
  // three records join it, making 4. Type 1 is kept although it is not listed.
  ASSERT_EQ(parseSei(false, seiUnit(false, true, {{100, zeros}, {300, big}, {47, {1}}, {1, {0x10, 0x20}}}), &list,
                     {100, 300, 47}),
            0);
  ASSERT_EQ(list->count, 4);
  EXPECT_EQ(list->entries[1].payloadType, 100);
  EXPECT_EQ(list->entries[1].bFlag, 1);
  // The payload holds two zeros followed by a small byte, which the unit must escape. Getting the
  // 7 original bytes back shows that sizes and contents are both taken after unescaping.
  EXPECT_EQ(Bytes(list->entries[1].payload, list->entries[1].payload + 7), zeros);
  EXPECT_EQ(list->entries[2].payloadType, 300);
  EXPECT_EQ(list->entries[2].payloadSize, 300);
  EXPECT_EQ(list->entries[3].payloadType, 1);  // 47 is read, never kept
  rkSeiInfoListFree(&list);

  // Messages that are read for their checks.
  RkBitWriter bp;
  bp.ue(31);
  bp.trailing();
  RkBitWriter badBp;
  badBp.ue(32);
  badBp.trailing();
  // After seven bytes of country, provider and identifier, bit 0x40 of the 0x41 flags announces
  // one more byte. afdCut leaves that byte out, hence "size:1" in its expected line.
  Bytes afd = {0xB5, 0x00, 0x31, 'D', 'T', 'G', '1', 0x41, 0xF8};
  Bytes afdCut = {0xB5, 0x00, 0x31, 'D', 'T', 'G', '1', 0x41};
  // The low five bits of 0xC2 count caption triples: 2 * 3 = 6 bytes, the values 1 to 6, framed by
  // an 0xFF on each side.
  Bytes captions = {0xB5, 0x00, 0x31, 'G', 'A', '9', '4', 3, 0xC2, 0xFF, 1, 2, 3, 4, 5, 6, 0xFF};
  RkBitWriter packing;
  packing.ue(0);
  packing.bit(0);
  packing.bits(3, 7);
  packing.bit(0);
  packing.bits(1, 6);
  packing.bits(0, 6);
  // Four 4-bit grid positions, present because the quincunx flag above is 0 and the arrangement
  // type is not 5.
  packing.bits(0, 16);
  packing.bits(0, 8);
  packing.ue(1);
  packing.bit(0);
  packing.trailing();
  const struct {
    const char* name;
    int type;
    Bytes payload;
    int result;
    const char* line;
  } checks[] = {
      {"buffering period", 0, bp.data(), 0, nullptr},
      {"buffering period sps", 0, badBp.data(), RK_ERROR_GENERAL_FAILED, "non-existing SPS 32 referenced"},
      {"recovery point max", 6, recoveryPoint(65535), 0, nullptr},
      {"recovery point range", 6, recoveryPoint(65536), RK_ERROR_GENERAL_FAILED,
       "recovery_frame_cnt(65536) is out of range"},
      {"registered short", 4, {0xB5, 0, 0x31, 'G', 'A', '9'}, RK_ERROR_GENERAL_FAILED, "size:6 error."},
      {"afd", 4, afd, 0, nullptr},
      {"afd cut", 4, afdCut, RK_ERROR_GENERAL_FAILED, "afd: size:1 error 2."},
      {"captions", 4, captions, 0, nullptr},
      {"frame packing", 45, packing.data(), 0, nullptr},
  };
  for (const auto& c : checks) {
    RkCoreLogCapture log;
    // The user data message behind each checked one works as a probe: it is recorded only if
    // parsing got past the first message.
    EXPECT_EQ(parseSei(false, seiUnit(false, true, {{c.type, c.payload}, {5, uuid}}), &list), c.result) << c.name;
    if (c.line) {
      EXPECT_TRUE(log.contains(c.line)) << c.name;
    }
    // The message after a failed one is not reached.
    EXPECT_EQ(list != nullptr, c.result == 0) << c.name;
    // Must reset the pointer to null as well as release the list, since the next round compares it
    // with null and passes it in again.
    rkSeiInfoListFree(&list);
  }
}

TEST(RkNaluParser, HevcSeiMessages) {
  RkSeiInfoList* list = nullptr;
  RkBitWriter orientation;
  orientation.bit(0);
  orientation.bit(1);
  orientation.bit(0);
  // Rotation is in units of 360/65536 degrees, so 16384 is a quarter turn. The kept record carries
  // the raw number.
  orientation.bits(16384, 16);
  orientation.ue(0);
  orientation.bit(0);
  orientation.trailing();
  const Bytes mastering(24, 0x11);
  ASSERT_EQ(parseSei(true, seiUnit(true, true, {{47, orientation.data()}, {137, mastering}, {144, {0, 1, 0, 2}},
                                               {200, {9}}}),
                     &list, {200}),
            0);
  ASSERT_NE(list, nullptr);
  // Four messages go in and three records come out: type 144 is read but leaves no record.
  ASSERT_EQ(list->count, 3);
  EXPECT_EQ(list->entries[0].payloadType, 47);
  const std::string text = "HevcSeiDisplayOrientationInfo: hflip:1,vflip:0,anticlockwise_rotation:16384.";
  // An orientation record holds readable text in place of the original payload, and its size
  // counts the terminating zero.
  EXPECT_EQ(list->entries[0].payloadSize, static_cast<int32_t>(text.size() + 1));
  EXPECT_STREQ(reinterpret_cast<const char*>(list->entries[0].payload), text.c_str());
  EXPECT_EQ(list->entries[1].payloadType, 137);
  EXPECT_EQ(list->entries[1].codecId, 172);
  EXPECT_EQ(list->entries[2].payloadType, 200);
  EXPECT_EQ(list->entries[2].bFlag, 1);
  rkSeiInfoListFree(&list);

  // A cancelled orientation keeps nothing; active parameter sets are checked.
  RkBitWriter aps;
  // Six bits of id and flags, then the count minus one. The format allows at most 15 there, so 16
  // is the first invalid value.
  aps.bits(0, 6);
  aps.ue(16);
  aps.trailing();
  RkCoreLogCapture log;
  // 0x80 sets the cancel bit of the orientation message. It adds no record, so when the second
  // message fails the list is still null.
  EXPECT_EQ(parseSei(true, seiUnit(true, true, {{47, {0x80}}, {129, aps.data()}}), &list), RK_ERROR_GENERAL_FAILED);
  EXPECT_TRUE(log.contains("num_sps_ids_minus1(16) is invalid!"));
  EXPECT_EQ(list, nullptr);

  // Suffix units: the picture hash is read, listed types kept, prefix-only
  // types ignored.
  Bytes hash(1 + 48, 0xAB);
  hash[0] = 0;
  ASSERT_EQ(parseSei(true, seiUnit(true, false, {{132, hash}, {5, {1, 2}}, {201, {3}}}), &list, {201}), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(list->entries[0].payloadType, 201);
  rkSeiInfoListFree(&list);

  // A size beyond the unit is an error; a zero-size message of a kept type too.
  Bytes cut = seiUnit(true, true, {{5, {1, 2, 3, 4}}});
  // The unit is nine bytes: two of header, type, size, four of payload and the trailing byte.
  // Dropping three leaves two payload bytes where the size says four.
  cut.resize(cut.size() - 3);
  EXPECT_EQ(parseSei(true, cut, &list), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(parseSei(true, seiUnit(true, true, {{5, {}}}), &list), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(list, nullptr);
  // Other codecs and other unit types carry no SEI.
  const Bytes unit = seiUnit(false, true, {{5, {1}}});
  // An unsupported codec counts as success with nothing kept here, unlike parserDataToNaluType,
  // which fails for the same id 166.
  EXPECT_EQ(parseSeiNalu(166, unit.data(), RkNaluInfo{6, 0, static_cast<int32_t>(unit.size()), false}, &list,
                         nullptr, {}),
            0);
  EXPECT_EQ(list, nullptr);
}

TEST(RkNaluParser, HdrVividDynamicMetadata) {
  RkBitWriter w;
  // Country code 0x26, then the two 16-bit provider codes 0x0004 and 0x0005. The parser requires
  // this prefix, as the wrongPrefix case below shows.
  for (uint8_t b : {0x26, 0x00, 0x04, 0x00, 0x05}) w.bits(b, 8);
  w.bits(1, 8);  // system_start_code
  w.bits(100, 12);
  w.bits(200, 12);
  w.bits(300, 12);
  w.bits(4000, 12);
  w.bit(1);  // tone mapping
  w.bit(1);  // two parameter sets
  // Several values depend on k or j, so a value stored under the wrong set or curve shows up in
  // the checks.
  for (int k = 0; k < 2; ++k) {
    w.bits(1000 + k, 12);
    w.bit(1);
    w.bits(16000 + k, 14);
    w.bits(33, 6);
    w.bits(500, 10);
    w.bits(600, 10);
    w.bits(20, 6);
    w.bits(1, 2);
    w.bits(2, 2);
    w.bits(9, 4);
    w.bits(5, 3);
    w.bits(77, 7);
    w.bit(1);  // 3Spline
    w.bit(k);  // k + 1 curves
    for (int j = 0; j <= k; ++j) {
      w.bits(j == 0 ? 2 : 1, 2);
      // Only curve 0, written with mode 2, carries this extra byte; curve 1 with mode 1 goes
      // straight on to the 12-bit field. Getting this condition wrong shifts everything behind it.
      if (j == 0) w.bits(200, 8);
      w.bits(3000 + j, 12);
      w.bits(900, 10);
      w.bits(901, 10);
      w.bits(128 + j, 8);
    }
  }
  w.bit(1);
  w.bits(7, 3);
  for (int i = 0; i < 7; ++i) w.bits(10 + i, 8);
  w.align();
  Bytes payload = w.data();
  // The record only points at payload, so the vector must outlive it and must not be resized while
  // the record or its copies are in use.
  RkSeiInfo record{172, 4, static_cast<int32_t>(payload.size()), 0, payload.data()};
  RkHDRVividDynamicMetadata m{};
  ASSERT_EQ(parseHdrVividDynamicMetadata(&record, &m), 0);
  EXPECT_EQ(m.system_start_code, 1);
  EXPECT_EQ(m.num_windows, 1);
  EXPECT_EQ(m.minimum_maxrgb[0], 100);
  EXPECT_EQ(m.maximum_maxrgb[0], 4000);
  EXPECT_EQ(m.tone_mapping_param_num[0], 1);
  // The arrays are flat with two slots per window dimension, so [set][window] is set * 2 + window.
  // A curve adds curve * 4, giving 2 + 4 for curve 1 of set 1, and gain 6 sits at 6 * 2 = 12.
  EXPECT_EQ(m.targeted_system_display_maximum_luminance[2], 1001);  // [set 1][window 0]
  EXPECT_EQ(m.base_param_m_p[0], 16000);
  EXPECT_EQ(m.base_param_enable_Delta[2], 77);
  EXPECT_EQ(m.three_Spline_num[2], 1);
  EXPECT_EQ(m.three_Spline_TH_enable_MB[0], 200);
  EXPECT_EQ(m.three_Spline_TH_mode[2 + 4], 1);     // [curve 1][set 1][window 0]
  EXPECT_EQ(m.three_Spline_TH_enable[2 + 4], 3001);
  EXPECT_EQ(m.three_Spline_enable_Strength[2 + 4], 129);
  EXPECT_EQ(m.color_saturation_num[0], 7);
  EXPECT_EQ(m.color_saturation_gain[12], 16);  // [6][window 0]

  // Cut short, of another kind, or another start code.
  RkSeiInfo cut = record;
  // Four bytes off the end fall inside the seven saturation gains, so everything before them is
  // intact and the parser has to notice the shortage at the very end.
  cut.payloadSize -= 4;
  RkHDRVividDynamicMetadata n{};
  EXPECT_EQ(parseHdrVividDynamicMetadata(&cut, &n), RK_ERROR_GENERAL_INVALID_ARG);
  RkSeiInfo other = record;
  other.codecId = 26;
  EXPECT_EQ(parseHdrVividDynamicMetadata(&other, &n), RK_ERROR_GENERAL_INVALID_ARG);
  other = record;
  other.payloadType = 5;
  EXPECT_EQ(parseHdrVividDynamicMetadata(&other, &n), RK_ERROR_GENERAL_INVALID_ARG);
  Bytes wrongPrefix = payload;
  wrongPrefix[2] = 5;
  other = record;
  other.payload = wrongPrefix.data();
  EXPECT_EQ(parseHdrVividDynamicMetadata(&other, &n), RK_ERROR_GENERAL_INVALID_ARG);
  Bytes version2 = payload;
  // Byte 5 is the start code, right behind the five prefix bytes. An unknown code is not an error:
  // it is reported, and the windows are left unread.
  version2[5] = 2;
  other.payload = version2.data();
  // A fresh struct, because the failed calls above may have filled part of n, and the zero window
  // count has to come from this call.
  RkHDRVividDynamicMetadata v{};
  EXPECT_EQ(parseHdrVividDynamicMetadata(&other, &v), 0);
  EXPECT_EQ(v.system_start_code, 2);
  EXPECT_EQ(v.num_windows, 0);
  EXPECT_EQ(parseHdrVividDynamicMetadata(nullptr, &v), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(parseHdrVividDynamicMetadata(&record, nullptr), RK_ERROR_GENERAL_INVALID_ARG);
}
