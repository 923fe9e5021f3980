// The capability helper on the real codec capability registry, with a
// scripted platform probe giving each video decoder type its own maximum
// capabilities; the registry is emptied between cases.

#include "media/core/player/RkWindowsCapabilityHelper.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/core/decoder/capability/RkVideoDecoderCapabilityProbe.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkVtableSlot.h"

namespace {

// The log checks further down spell these numbers out, as in decoderType:105 and codecId:26, so a
// changed constant needs its strings changed too.
constexpr int32_t kH264 = 26;
constexpr int32_t kHevc = 172;
constexpr int32_t kDxva2 = 105;
constexpr int32_t kD3d11 = 106;
constexpr int32_t kFfmpeg = 101;

// Maximum capabilities per decoder type as the tests set them; counts the
// registry's questions.
class ScriptedCapabilityProbe : public IRkVideoDecoderCapabilityProbe {
 public:
  // The count rises before the lookup, so a question about a type without a script is counted as
  // well. Such a type answers with an empty map, which is how the tests express a decoder that has
  // no records.
  RkVideoMaxCapabilityMap getDecoderMaxCapabilityMap(int32_t type) override {
    ++mapCalls;
    const auto it = maps.find(type);
    return it == maps.end() ? RkVideoMaxCapabilityMap{} : it->second;
  }
  // The same 60 whatever the arguments, above the 29 and 30 that the tests ask for, so the
  // outcomes differ only by the scripted maps and the list entries.
  int32_t getHwMaxFrameRate(int32_t, int32_t, int32_t, int32_t) override { return 60; }
  std::map<int32_t, RkVideoMaxCapabilityMap> maps;
  // Starts at 0 with each new probe; nothing else sets it back.
  int mapCalls = 0;
};

class RkWindowsCapabilityHelperTest : public testing::Test {
 protected:
  // The registry is static state shared by the whole process, so entries from an earlier test
  // would otherwise still answer. The fixture keeps its own pointer to the installed probe, which
  // lets a test script more maps after the installation.
  void SetUp() override {
    RkCodecCapability::reset();
    probe = std::make_shared<ScriptedCapabilityProbe>();
    rkSetVideoDecoderCapabilityProbe(probe);
  }
  // Takes the probe out before the registry is emptied, so tests that run later in the same
  // process meet neither this fixture's probe nor its entries.
  void TearDown() override {
    rkSetVideoDecoderCapabilityProbe(nullptr);
    RkCodecCapability::reset();
  }
  // The decoder types the registry was asked about, in order, from its
  // "isVCodecCapabilitySupport enter" lines.
  static std::vector<int> askedTypes(RkCoreLogCapture& capture) {
    std::vector<int> types;
    const std::string enter = "isVCodecCapabilitySupport enter, decoderType:";
    // Callers rely on take() handing over the lines gathered so far and leaving the capture empty:
    // each result then covers only the questions asked since the previous one.
    for (const RkCoreLogLine& line : capture.take()) {
      const size_t at = line.text.find(enter);
      // std::stoi stops at the first character that is no digit, so "105, codecId:26" yields 105.
      if (at != std::string::npos) types.push_back(std::stoi(line.text.substr(at + enter.size())));
    }
    return types;
  }
  std::shared_ptr<ScriptedCapabilityProbe> probe;
  RkWindowsCapabilityHelper helper;
};

// Compares field by field; a field added to the record has to be added here too, or a difference
// in it goes unnoticed.
bool sameRecord(const RkVideoMaxCapability& a, const RkVideoMaxCapability& b) {
  return a.maxPixels == b.maxPixels && a.profile == b.profile && a.level == b.level && a.maxFrameRate == b.maxFrameRate;
}

// Prints the fields in the order of the table's initialisers, so a failure can be held against its
// row directly.
std::string text(const RkVideoMaxCapability& c) {
  return "(" + std::to_string(c.maxPixels) + ", " + std::to_string(c.profile) + ", " + std::to_string(c.level) + ", " +
         std::to_string(c.maxFrameRate) + ")";
}

// The record with the most pixels wins, and on a tie the later of DXVA2, D3D11, FFmpeg. With 100
// pixels for DXVA2 and D3D11 and nothing for FFmpeg, the expected tag is 2; with 100 for all three
// it is 3. A type without a record does not compete.
TEST_F(RkWindowsCapabilityHelperTest, MaxCapabilityPicksAcrossTheThreeDecoderTypes) {
  using Record = std::optional<RkVideoMaxCapability>;  // none: the type has no record for the codec
  // The second value tells the types' records apart.
  const auto rec = [](int32_t pixels, int32_t tag) { return Record(RkVideoMaxCapability{pixels, tag, 0, 24}); };
  // The expected answer when no type has a record: 0 pixels, but a frame rate of 30. The scripted
  // records carry 24, so this default can't be mistaken for one of them.
  const RkVideoMaxCapability missing{0, 0, 0, 30};
  const struct {
    const char* name;
    int32_t codec;
    Record dxva2, d3d11, ffmpeg;
    RkVideoMaxCapability expected;
  } cases[] = {
      {"DXVA2 largest", kH264, rec(300, 1), rec(200, 2), rec(250, 3), {300, 1, 0, 24}},
      {"only DXVA2", kH264, rec(100, 1), std::nullopt, std::nullopt, {100, 1, 0, 24}},
      {"D3D11 equal to DXVA2, FFmpeg missing", kH264, rec(100, 1), rec(100, 2), std::nullopt, {100, 2, 0, 24}},
      {"FFmpeg equal to DXVA2, D3D11 missing", kH264, rec(100, 1), std::nullopt, rec(100, 3), {100, 3, 0, 24}},
      {"all equal: FFmpeg", kH264, rec(100, 1), rec(100, 2), rec(100, 3), {100, 3, 0, 24}},
      {"D3D11 largest", kHevc, rec(100, 1), rec(200, 2), rec(150, 3), {200, 2, 0, 24}},
      {"FFmpeg largest", kHevc, rec(100, 1), rec(150, 2), rec(200, 3), {200, 3, 0, 24}},
      {"DXVA2 missing: D3D11", kHevc, std::nullopt, rec(50, 2), std::nullopt, {50, 2, 0, 24}},
      {"all missing", kH264, std::nullopt, std::nullopt, std::nullopt, missing},
      {"the other codec's records do not count", kHevc, std::nullopt, std::nullopt, std::nullopt, missing},
  };
  for (const auto& c : cases) {
    // Runs the fixture's set-up again for each row: the row before must leave no maps behind, and
    // the check for exactly 3 probe calls needs a counter that starts at 0.
    SetUp();
    const int32_t other = c.codec == kH264 ? kHevc : kH264;
    const std::pair<int32_t, const Record*> types[] = {{kDxva2, &c.dxva2}, {kD3d11, &c.d3d11}, {kFfmpeg, &c.ffmpeg}};
    for (const auto& [type, record] : types) {
      // A decoy for the codec the row does not ask about. Its 1000000 pixels beat every real
      // record in the table, so a helper that mixed up the codecs would return {1000000, 9, 9, 99}
      // and fail.
      probe->maps[type][other] = {1000000, 9, 9, 99};
      // The first star follows the pointer into the row, the second opens the optional. A row's
      // nullopt leaves the type with the decoy alone, so its map is not empty but lacks the codec.
      if (record->has_value()) probe->maps[type][c.codec] = **record;
    }
    const RkVideoMaxCapability got = helper.getVCodecMaxCapability(c.codec);
    EXPECT_TRUE(sameRecord(got, c.expected)) << c.name << ": " << text(got);
    // One question for each decoder type: a skipped type or a repeated question fails here even
    // when the winner is right.
    EXPECT_EQ(probe->mapCalls, 3) << c.name;
  }
}

// Codec ids other than 26 and 172 get INT_MAX pixels, the opposite of the 0 pixels given for a
// known codec without records. A caller that compares sizes therefore sees no limit for them.
TEST_F(RkWindowsCapabilityHelperTest, MaxCapabilityOfOtherCodecsIsFixedAndAsksNobody) {
  RkCoreLogCapture capture;
  for (int32_t codec : {0, 1, 27, 166, 1029, -1}) {
    const RkVideoMaxCapability got = helper.getVCodecMaxCapability(codec);
    EXPECT_TRUE(sameRecord(got, {INT_MAX, 0, 0, 30})) << codec << ": " << text(got);
  }
  // The probe count alone would not show a registry that answered without asking the probe, so the
  // log is checked as well.
  EXPECT_EQ(probe->mapCalls, 0);
  EXPECT_TRUE(capture.take().empty()) << "the registry was not consulted";
}

TEST_F(RkWindowsCapabilityHelperTest, AnyDecoderTriesDxva2ThenFfmpegThenD3d11AndStopsAtTheFirst) {
  RkCoreLogCapture capture;
  // The upper bound is 1920x1080 and the lower one 0x0, so 1280x720 falls inside the range and
  // 3840x2160 outside.
  const RkVideoCodecRange upTo1080p{1920, 1080, 0, 0, 0};
  // Nothing decodes 8K: every type is asked, in order.
  EXPECT_FALSE(helper.isVCodecSupportedByAnyDecoder(kH264, 7680, 4320, 100, 51, 30));
  // The expected order is 105, 101, 106, so it follows neither the numbers nor the order in which
  // the ties above are settled.
  EXPECT_EQ(askedTypes(capture), (std::vector<int>{kDxva2, kFfmpeg, kD3d11}));
  // DXVA2 decodes it: asked alone.
  ASSERT_TRUE(helper.addVCodecWhitelist(kDxva2, kH264, upTo1080p));
  EXPECT_TRUE(helper.isVCodecSupportedByAnyDecoder(kH264, 1280, 720, 100, 41, 30));
  EXPECT_EQ(askedTypes(capture), std::vector<int>{kDxva2});
  // FFmpeg decodes what DXVA2 does not: D3D11 is not asked.
  probe->maps[kFfmpeg][kH264] = {3840 * 2160, 0, 0, 30};
  // The request equals the scripted maximum exactly, so the limit is inclusive. FFmpeg already
  // refused the 8K question when it had no map; the yes here also shows that an early refusal does
  // not stick.
  EXPECT_TRUE(helper.isVCodecSupportedByAnyDecoder(kH264, 3840, 2160, 100, 51, 30));
  EXPECT_EQ(askedTypes(capture), (std::vector<int>{kDxva2, kFfmpeg}));
}

TEST_F(RkWindowsCapabilityHelperTest, ListEntriesReachTheRegistryThatEveryHelperAndDecoderShares) {
  RkWindowsCapabilityHelper second;
  const RkVideoCodecRange upTo1080p{1920, 1080, 0, 0, 0};
  // The baseline: with no map and no entry the answer is no, so the yes after the next step can
  // only come from the white list.
  EXPECT_FALSE(second.isVCodecCapabilitySupport(kDxva2, kH264, 1280, 720, 100, 41, 30));
  ASSERT_TRUE(helper.addVCodecWhitelist(kDxva2, kH264, upTo1080p));
  EXPECT_TRUE(second.isVCodecCapabilitySupport(kDxva2, kH264, 1280, 720, 100, 41, 30));
  // Asks the static registry directly, which shows that the entry lives there and not in the
  // helper that added it.
  EXPECT_TRUE(RkCodecCapability::isVCodecInWhitelist(kDxva2, kH264, 1280, 720, 100, 41));
  EXPECT_TRUE(RkCodecCapability::isVCodecCapabilitySupport(kDxva2, kH264, 1280, 720, 100, 41, 30));
  EXPECT_FALSE(second.isVCodecCapabilitySupport(kDxva2, kH264, 2560, 1440, 100, 41, 30));

  // A black-list entry through the second helper is what the first one's
  // questions meet.
  probe->maps[kD3d11][kHevc] = {3840 * 2160, 0, 0, 30};
  EXPECT_TRUE(helper.isVCodecCapabilitySupport(kD3d11, kHevc, 1920, 1080, 1, 120, 30));
  // Upper and lower bounds are equal, so the entry blocks 1920x1080 alone. It overrides the
  // probe's yes for that size, while 1280x720 is still supported.
  ASSERT_TRUE(second.addVCodecBlacklist(kD3d11, kHevc, RkVideoCodecRange{1920, 1080, 1920, 1080, 0}));
  EXPECT_FALSE(helper.isVCodecCapabilitySupport(kD3d11, kHevc, 1920, 1080, 1, 120, 30));
  EXPECT_TRUE(helper.isVCodecCapabilitySupport(kD3d11, kHevc, 1280, 720, 1, 120, 30));

  // Audio: a white-list entry makes a hardware type answer yes.
  const RkAudioCodecRange stereo44k{48000, 2, 320000, 8000, 1, 0, {0, 0}};
  EXPECT_FALSE(second.isACodecCapabilitySupport(2, 5002, 44100, 2, 128000, 1, 0));
  ASSERT_TRUE(helper.addACodecWhitelist(2, 5002, stereo44k));
  EXPECT_TRUE(second.isACodecCapabilitySupport(2, 5002, 44100, 2, 128000, 1, 0));
  // The registry takes profile 1 and level 0 ahead of the sample rate, whereas the helper takes
  // them last; both calls ask the same question.
  EXPECT_TRUE(RkCodecCapability::isACodecCapabilitySupport(2, 5002, 1, 0, 44100, 2, 128000));
  // 96000 lies above the entry's upper sample rate of 48000.
  EXPECT_FALSE(second.isACodecCapabilitySupport(2, 5002, 96000, 2, 128000, 1, 0));
}

TEST_F(RkWindowsCapabilityHelperTest, PassesEveryArgumentInTheRegistrysOrder) {
  RkCoreLogCapture capture;
  // Each argument has a value of its own, so two swapped ones would show in the log line. The
  // answer itself is not checked.
  helper.isVCodecCapabilitySupport(kDxva2, kH264, 1281, 721, 77, 41, 29);
  EXPECT_TRUE(capture.contains(
      "isVCodecCapabilitySupport enter, decoderType:105, codecId:26, width:1281, height:721, profile:77, level:41, "
      "framerate:29"));
  // The helper takes sample rate, channels and bit rate first; the registry
  // profile and level.
  helper.isACodecCapabilitySupport(2, 5002, 44100, 6, 192000, 4, 3);
  EXPECT_TRUE(capture.contains(
      "isACodecCapabilitySupport enter, decoderType:2, codecId:5002, profile:4, level:3, samplerate:44100, "
      "channels:6, bitrate:192000"));
  // Only the arrival of type and codec counts here, so a default range is enough.
  helper.addACodecBlacklist(3, 5003, RkAudioCodecRange{});
  EXPECT_TRUE(capture.contains("addACodecBlacklist enter, decoderType:3, codecId:5003"));
  helper.addVCodecBlacklist(kFfmpeg, kHevc, RkVideoCodecRange{});
  EXPECT_TRUE(capture.contains("addVCodecBlacklist enter, decoderType:101, codecId:172"));

  probe->maps[kFfmpeg] = {{kH264, {1920 * 1080, 0, 0, 30}}};
  const RkVideoMaxCapabilityMap map = helper.getVCodecDecoderMaxCapabilityMap(kFfmpeg);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at(kH264).maxPixels, 1920 * 1080);
  // Type 102 has no script, so the probe's empty map has to come through as it is.
  EXPECT_TRUE(helper.getVCodecDecoderMaxCapabilityMap(102).empty());
}

TEST_F(RkWindowsCapabilityHelperTest, FixedAnswers) {
  EXPECT_FALSE(helper.queryFalse1());
  EXPECT_FALSE(helper.queryFalse2());
  EXPECT_FALSE(helper.queryFalse3());
  EXPECT_FALSE(helper.queryFalse4(1, 2, 3));
  EXPECT_TRUE(helper.queryTrue(0, 0, 0, 0));
  EXPECT_TRUE(helper.getIntList().empty());
  // The list is empty, so no value may be found in it, including both ends of the integer range.
  for (int32_t value : {INT_MIN, -1, 0, 1, INT_MAX}) EXPECT_FALSE(helper.isInIntList(value)) << value;
}

// Callers compiled against the interface reach its methods by position, so inserting or moving a
// virtual method would send them to the wrong one.
TEST(RkWindowsCapabilityHelperSlots, SlotOrderFollowsTheDestructor) {
  using I = IRkWindowsCapabilityHelper;
  // Slots 0 and 1 are the destructor's two entries.
  const int slots[] = {rkVtableSlot(&I::isVCodecCapabilitySupport),
                       rkVtableSlot(&I::isVCodecSupportedByAnyDecoder),
                       rkVtableSlot(&I::addVCodecBlacklist),
                       rkVtableSlot(&I::addVCodecWhitelist),
                       rkVtableSlot(&I::getVCodecDecoderMaxCapabilityMap),
                       rkVtableSlot(&I::getVCodecMaxCapability),
                       rkVtableSlot(&I::queryFalse1),
                       rkVtableSlot(&I::queryFalse2),
                       rkVtableSlot(&I::queryFalse3),
                       rkVtableSlot(&I::getIntList),
                       rkVtableSlot(&I::isInIntList),
                       rkVtableSlot(&I::queryFalse4),
                       rkVtableSlot(&I::isACodecCapabilitySupport),
                       rkVtableSlot(&I::queryTrue),
                       rkVtableSlot(&I::addACodecBlacklist),
                       rkVtableSlot(&I::addACodecWhitelist)};
  // The 16 methods have to fill slots 2 to 17 without a gap; the index in the message tells which
  // entry of the array moved.
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) EXPECT_EQ(slots[i], 2 + i) << i;
}

}  // namespace
