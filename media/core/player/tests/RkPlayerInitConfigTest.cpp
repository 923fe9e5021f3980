// The init configuration: the core configuration's typed maps and dump, and
// the host's configuration object with its public key ids and key lists.
// The expected keys, types, defaults and ranges are written out here from the
// configuration's key list, independently of the code's own table.

#include "media/core/player/RkWindowsPlayerInitConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "media/core/player/RkPlayerInitConfigKeys.h"
#include "media/core/player/RkPlayerOptionNames.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkVtableSlot.h"
#include "support/testing/RunProcess.h"

namespace {

// Drives the host-facing configuration through its setters, getters, dump and clear, and compares
// the answers with the expectation table built by publicKeys. A call carries a public id, which is
// turned into a core key before the inner configuration checks kind and range. The tests therefore
// read results back from both sides and compare the logged warnings, which carry the core key.
// Setters also leave a trace in per-type key lists, so the broad test collects its successful
// calls in Recorded and compares the two at the end. The last tests cover copying of the core
// object, the virtual slot order and the option name lookups.
constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();
// The 32-bit limits are kept as 64-bit values so that a bound plus or minus one can be computed
// and compared without overflow before it is narrowed for setInt.
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kLongMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kLongMax = std::numeric_limits<int64_t>::max();

// The kind decides which setter accepts a key and which getter gives its real value. kObject is
// the odd one: the interface calls used here include no setter for it, so such a key can only be
// checked for refusing the others.
enum class Kind { kInt, kLong, kBool, kFloat, kString, kQueueInt, kQueueString, kObject };

// One public key: the kind of its core key, its default and its range
// (integers in the int64 fields, floats in the float fields).
struct PublicKey {
  // The field order matters because the helpers below fill the struct by position. A new field
  // placed in the middle would silently shift the defaults and ranges of the later ones.
  int32_t key;
  Kind kind;
  // Also holds a boolean default as 0 or 1. For list, string and object keys it stays 0 and is not
  // compared, since a fresh key of those kinds is expected to read as empty or as the wrong kind.
  int64_t def = 0;
  int64_t min = 0;
  int64_t max = 0;
  float fdef = 0, fmin = 0, fmax = 0;
};

// The maximum may be left out because only keys 127 and 413 have one below the 32-bit limit,
// namely 38.
PublicKey intKey(int32_t key, int64_t def, int64_t min, int64_t max = kIntMax) {
  return {key, Kind::kInt, def, min, max};
}
// A long key has no upper bound of its own, which is why exerciseOwnSetter tries no value above
// the maximum for this kind.
PublicKey longKey(int32_t key, int64_t def, int64_t min) { return {key, Kind::kLong, def, min, kLongMax}; }
PublicKey boolKey(int32_t key, bool def) { return {key, Kind::kBool, def ? 1 : 0}; }
// The three zeros skip the integer default, minimum and maximum, so that the float values land in
// fdef, fmin and fmax.
PublicKey floatKey(int32_t key, float def, float min, float max) { return {key, Kind::kFloat, 0, 0, 0, def, min, max}; }
PublicKey kindKey(int32_t key, Kind kind) { return {key, kind}; }

// The 70 public ids that address a core key.
const std::vector<PublicKey>& publicKeys() {
  // Built once on the first call and shared by reference. The order of the entries is also the
  // order in which the broad test calls the setters, and so the order it expects in the key lists.
  static const std::vector<PublicKey> keys = {
      longKey(100, 0, 0),
      boolKey(101, false),
      longKey(102, 6000, 100),
      longKey(103, 200, 0),
      longKey(104, 4000, 100),
      longKey(105, 1000, 0),
      longKey(106, 8000, 0),
      longKey(107, 60000, 0),
      longKey(108, 5000, 0),
      intKey(109, 5, 0),
      boolKey(110, false),
      boolKey(111, false),
      boolKey(112, false),
      kindKey(113, Kind::kQueueString),
      intKey(114, -1, -1),
      boolKey(115, true),
      intKey(116, 0, kIntMin),
      longKey(117, 40000, 5000),
      longKey(118, 60000, 0),
      intKey(119, 0, kIntMin),
      floatKey(120, 1.0f, 1.0f, 5.0f),
      longKey(121, 0, 0),
      intKey(122, -1, -1),
      intKey(123, -1, -1),
      longKey(124, -1, -1),
      intKey(125, -1, -1),
      intKey(127, -1, -1, 38),
      intKey(200, 100, 0),
      boolKey(201, true),
      kindKey(202, Kind::kQueueInt),
      kindKey(203, Kind::kQueueInt),
      boolKey(204, false),
      boolKey(205, false),
      boolKey(206, false),
      longKey(207, 0, 0),
      floatKey(208, 0.0f, 0.0f, 1.0f),
      boolKey(209, false),
      boolKey(210, false),
      boolKey(211, false),
      boolKey(212, true),
      boolKey(213, false),
      intKey(214, 0, 0),
      boolKey(215, true),
      boolKey(216, true),
      intKey(300, -1, kIntMin),
      longKey(301, 0, 0),
      intKey(302, 0, 0),
      intKey(303, 0, 0),
      intKey(310, -1, kIntMin),
      intKey(311, 0, 0),
      intKey(312, 0, 0),
      intKey(313, 0, 0),
      boolKey(400, true),
      boolKey(401, true),
      boolKey(402, false),
      boolKey(403, false),
      intKey(404, -2, kIntMin),
      intKey(405, -2, kIntMin),
      boolKey(406, false),
      boolKey(407, true),
      boolKey(408, true),
      longKey(409, 500, 0),
      kindKey(411, Kind::kQueueInt),
      kindKey(412, Kind::kQueueInt),
      intKey(413, -1, -1, 38),
      kindKey(414, Kind::kObject),
      kindKey(415, Kind::kString),
      boolKey(417, true),
      boolKey(444, false),
      intKey(450, 0, kIntMin),
  };
  return keys;
}

// Public 415 is the one id whose core key has a different number. Core 415 is a separate boolean,
// so the string behind public 415 sits at core 416, and a refused setBool(415, true) is logged
// with key:416.
int32_t coreKeyOf(int32_t publicKey) { return publicKey == 415 ? 416 : publicKey; }

// What a fresh configuration dumps, line by line.
const char* const kFreshDump =
    "startPlayingTimeMs:0\n"
    "bStartPlayingTimeAccurateSeek:0\n"
    "bufferPacketMinTotalDurationMs:6000\n"
    "bufferPacketMaxTotalDurationMs:40000\n"
    "preloadPacketDurationMs:200\n"
    "prepareTimeOutMs:60000\n"
    "minBufferingPacketDurationMs:4000\n"
    "minBufferingTimeMs:1000\n"
    "maxBufferingTimeMs:8000\n"
    "bufferingTimeOutMs:60000\n"
    "tcpTimeoutMs:5000\n"
    "tcpTimeoutRetryCount:5\n"
    "bHlsSwitchBySegment:0\n"
    "bKeepOriginalPts:0\n"
    "bEnableHevcOptimization:1\n"
    "reduceLiveLatencyAction:0\n"
    "reduceLatencySpeedUpRate:1\n"
    "maxAnalyzeDurationMs:0\n"
    "hlsProgramDefaultPlayIndex:-1\n"
    "hlsProgramPreferLumaSamples:-1\n"
    "hlsProgramPreferBandWidth:-1\n"
    "bufferStrategy:-1\n"
    "demuxerType:-1\n"
    "demuxThreadPriority:-1\n"
    "decoderMaxToleratedErrorCount:100\n"
    "bResetDecoderOnParameterChange:1\n"
    "bEnableNativeMediaCodec:0\n"
    "bEnableSetOutputSurfaceApi:0\n"
    "bEnableAsyncMediaCodec:0\n"
    "videoDropFrameTimeUnitMs:0\n"
    "videoDropFrameMinRate:0\n"
    "enableMultiReceiveFrames:0\n"
    "enableOnAudioPassThrough:0\n"
    "releaseMediaCodecWhenSetVideoSurface:0\n"
    "bEnableMediaCodecOperateRate:1\n"
    "bEnableMediaCodecReuse:0\n"
    "maxNumReorderFrames:0\n"
    "bVideoKeepMediaCodecPts:1\n"
    "bVideoEnableDropNonReference:1\n"
    "videoDecodeThreadPriority:-1\n"
    "audioDecodeThreadPriority:-1\n"
    "audioOutputSampleFormat:-1\n"
    "audioOutputChannelLayout:0\n"
    "audioOutputSampleRateHz:0\n"
    "audioOutputFrameSize:0\n"
    "videoOutputPixelFormat:-1\n"
    "videoOutputWidth:0\n"
    "videoOutputHeight:0\n"
    "videoOutputRotation:0\n"
    "audioRendererType:-2\n"
    "videoRendererType:-2\n"
    "bEnableAVSync:1\n"
    "bEnableAudioRendererLatencyCompensation:1\n"
    "bEnableAudioFrameCallback:0\n"
    "bEnableVideoFrameCallback:0\n"
    "bEnableDropFrameByRefreshRate:0\n"
    "bEnableColorManagement:1\n"
    "bEnableRefactorRender:0\n"
    "bResetAudioRendererWhenFlush:1\n"
    "audioDeviceGuid:\n"
    "audioNonBluetoothMaxLimitLatencyMs:500\n"
    "enableViewContentMode:0\n"
    "audioRenderThreadPriority:-1\n"
    "enableAudioSyncFreeRun:0\n"
    "subtitleOutputType:0\n"
    "playerSchedulingThreadPriority:-1\n";

// std::getline drops the newline and yields nothing after a final one, so "a\nb\n" gives two
// lines, not three. The line counts and indexes in the dump tests rely on this.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Taking the lines also empties the capture, so a later call returns only what was logged since. A
// message keeps its own trailing newline and may span many lines.
std::vector<std::string> messages(RkCoreLogCapture& capture) {
  std::vector<std::string> out;
  for (const RkCoreLogLine& line : capture.take()) out.push_back(RkCoreLogCapture::messageOf(line));
  return out;
}

// The messages of the warnings taken from the capture; fails on lines that
// are not warnings of the configuration.
std::vector<std::string> warnings(RkCoreLogCapture& capture) {
  // Collects the message even when the level or tag check fails. Those checks do not stop the
  // test, so the caller still compares the complete list and reports both problems.
  std::vector<std::string> out;
  for (const RkCoreLogLine& line : capture.take()) {
    EXPECT_EQ(line.level, RK_LOG_LEVEL_WARNING) << line.text;
    EXPECT_EQ(RkCoreLogCapture::tagOf(line), "RkPlayerInitConfig") << line.text;
    out.push_back(RkCoreLogCapture::messageOf(line));
  }
  return out;
}

using Keys = std::vector<int32_t>;

TEST(RkPlayerInitConfigDump, FreshConfigurationDumps66NamedValuesAndNoListLine) {
  RkCoreLogCapture capture;
  RkWindowsPlayerInitConfig config;
  config.dump();
  const auto lines = capture.take();
  // All values share one log message, while each list entry gets a message of its own. A single
  // captured line thus also proves that empty lists print nothing.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, RK_LOG_LEVEL_INFO);
  EXPECT_EQ(RkCoreLogCapture::tagOf(lines[0]), "RkPlayerInitConfig");
  const std::string message = RkCoreLogCapture::messageOf(lines[0]);
  EXPECT_EQ(message, std::string("Dump initConfig ====\n") + kFreshDump);
  const auto dumped = splitLines(message);
  // The header takes index 0, so the value lines run from 1 to 66 and an index equals the position
  // in the dump.
  ASSERT_EQ(dumped.size(), 67u);
  EXPECT_EQ(dumped[1], "startPlayingTimeMs:0");
  EXPECT_EQ(dumped[66], "playerSchedulingThreadPriority:-1");
}

// Uses Python's %g as an independent reference for the number format, so the test needs
// /usr/bin/python3 on the machine. The four values are exact in binary, so a float and Python's
// double print the same text.
TEST(RkPlayerInitConfigDump, FloatsPrintAsPythonsPercentG) {
  const auto reference =
      vantel::testing::runProcess({"/usr/bin/python3", "-c", "for v in (1, 5, 0.5, 0.25): print('%g' % v)"});
  ASSERT_EQ(reference.status, 0) << reference.describe();
  const auto expected = splitLines(reference.out);
  ASSERT_EQ(expected.size(), 4u);

  RkCoreLogCapture capture;
  RkWindowsPlayerInitConfig config;
  const struct {
    float speedUp, dropRate;
    // These references point into expected, which must outlive the cases and must not be resized
    // while they are in use.
    const std::string& speedUpText;
    const std::string& dropRateText;
  } cases[] = {{1.0f, 0.5f, expected[0], expected[2]}, {5.0f, 0.25f, expected[1], expected[3]}};
  for (const auto& c : cases) {
    ASSERT_TRUE(config.setFloat(120, c.speedUp));
    ASSERT_TRUE(config.setFloat(208, c.dropRate));
    config.dump();
    // Index 0 is the dump just made, because the previous round's message was already taken from
    // the capture. Without that, the second round would compare against the first dump.
    const auto dumped = splitLines(messages(capture).at(0));
    EXPECT_EQ(dumped.at(17), "reduceLatencySpeedUpRate:" + c.speedUpText);
    EXPECT_EQ(dumped.at(31), "videoDropFrameMinRate:" + c.dropRateText);
  }
}

// Two orders are checked at once. The lists come out in a fixed sequence of keys, 202, 203, 113,
// 411, 412, 128, whatever the order of the calls, while inside one list the entries keep the order
// they were added: 106 stays ahead of 105.
TEST(RkPlayerInitConfigDump, ListsFollowTheValuesOneLinePerEntryInTheirFixedOrder) {
  RkCoreLogCapture capture;
  RkWindowsPlayerInitConfig config;
  // Added out of order; list 128 has no public key, so it is filled on the
  // core side.
  ASSERT_TRUE(config.addQueueInt(412, 106));
  ASSERT_TRUE(config.addQueueInt(412, 105));
  ASSERT_TRUE(config.addQueueString(113, "tagA"));
  ASSERT_TRUE(config.addQueueInt(411, 2));
  ASSERT_TRUE(config.addQueueInt(203, 101));
  ASSERT_TRUE(config.addQueueInt(202, 1));
  ASSERT_TRUE(config.initConfig().addQueueInt(128, 5));
  // A string key is a plain value, so it appears inside the first message as the audioDeviceGuid
  // line and adds no message. That leaves one message for the values and seven for the list
  // entries.
  ASSERT_TRUE(config.setString(415, "guid-1"));
  config.dump();
  const auto lines = messages(capture);
  ASSERT_EQ(lines.size(), 8u);
  // The newline on both sides makes the search match the whole line, not just a part of a longer
  // name or value.
  EXPECT_NE(lines[0].find("\naudioDeviceGuid:guid-1\n"), std::string::npos);
  const std::vector<std::string> lists(lines.begin() + 1, lines.end());
  EXPECT_EQ(lists, (std::vector<std::string>{"Audio decoder type[0]:1\n", "Video decoder type[0]:101\n",
                                             "HLS callback tag[0]:tagA\n", "Audio renderer type[0]:2\n",
                                             "Video renderer type[0]:106\n", "Video renderer type[1]:105\n",
                                             "SEI special callback type[0]:5\n"}));
}

// One call through the host's interface, as the edge-case table gives it.
enum class Op { setInt, setLong, setFloat, setBool, setString, addQueueInt };

// One row holds a call and its four outcomes: the result, the warning and the value seen from each
// side. Only the argument field that belongs to op is read; the others are fillers. The two
// read-back texts differ when the public id is unmapped but the core has a key of the same number.
struct EdgeCase {
  const char* name;
  int32_t publicKey;
  Op op;
  int64_t value;     // setInt, setLong, setBool, addQueueInt
  float floatValue;  // setFloat
  const char* text;  // setString
  bool result;
  const char* warning;  // the whole message, or null for none
  int32_t coreKey;      // where the inner configuration is read
  const char* outer;    // read back through the interface by the public key
  const char* inner;    // read back from the inner configuration by the core key
};

// GoogleTest finds this overload by argument lookup and prints the row's name in reports. Without
// it, it would fall back to dumping the bytes of the struct, pointers included.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

// Takes the interface type so that the call goes through the virtual functions a host would use.
// The narrowing casts lose nothing, as the int rows of the table fit in 32 bits.
bool apply(IRkWindowsPlayerInitConfig& config, const EdgeCase& c) {
  switch (c.op) {
    case Op::setInt: return config.setInt(c.publicKey, static_cast<int32_t>(c.value));
    case Op::setLong: return config.setLong(c.publicKey, c.value);
    case Op::setFloat: return config.setFloat(c.publicKey, c.floatValue);
    case Op::setBool: return config.setBool(c.publicKey, c.value != 0);
    case Op::setString: return config.setString(c.publicKey, c.text);
    case Op::addQueueInt: return config.addQueueInt(c.publicKey, static_cast<int32_t>(c.value));
  }
  // Reached only if op holds a value outside the enumerators. The switch has no default, so a
  // compiler that warns about unhandled enumerators can point out an Op that was added but not
  // handled.
  return false;
}

// Gives "1,2" for {1, 2} and an empty text for an empty list.
std::string join(const std::vector<int32_t>& values) {
  std::string out;
  for (int32_t v : values) out += (out.empty() ? "" : ",") + std::to_string(v);
  return out;
}

// Stream output prints up to six significant digits and drops trailing zeros, so 1.0f reads "1" in
// the table. The warnings use a fixed form instead, as in value:0.500000.
std::string floatText(float value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The value read back through the getters of the operation's type: by the
// public key through the interface, by the core key from the inner object.
std::pair<std::string, std::string> readBoth(RkWindowsPlayerInitConfig& config, const EdgeCase& c) {
  // The const reference limits the inner side to reading, so the check cannot alter what it
  // inspects.
  const RkPlayerInitConfig& inner = config.initConfig();
  switch (c.op) {
    case Op::setInt: return {std::to_string(config.getInt(c.publicKey)), std::to_string(inner.getInt(c.coreKey))};
    case Op::setLong: return {std::to_string(config.getLong(c.publicKey)), std::to_string(inner.getLong(c.coreKey))};
    case Op::setFloat: return {floatText(config.getFloat(c.publicKey)), floatText(inner.getFloat(c.coreKey))};
    // std::to_string has no bool overload; the value is promoted to int, which is why the table
    // writes booleans as "0" and "1".
    case Op::setBool: return {std::to_string(config.getBool(c.publicKey)), std::to_string(inner.getBool(c.coreKey))};
    case Op::setString: return {config.getString(c.publicKey), inner.getString(c.coreKey)};
    case Op::addQueueInt: {
      // The success flags of both calls are ignored, so a refused read and an empty list both come
      // out as an empty text. The row for key 405 relies on this.
      std::vector<int32_t> outer, core;
      config.getQueueInt(c.publicKey, outer);
      inner.getQueueInt(c.coreKey, core);
      return {join(outer), join(core)};
    }
  }
  return {};
}

class RkPlayerInitConfigEdgeCase : public testing::TestWithParam<EdgeCase> {};

// Each row gets a new configuration, so a refused setter is expected to leave the default in
// place. Setting key 127 to 39 fails against its maximum of 38, and both sides still read -1.
TEST_P(RkPlayerInitConfigEdgeCase, ResultWarningAndValueReadBack) {
  const EdgeCase& c = GetParam();
  RkCoreLogCapture capture;
  RkWindowsPlayerInitConfig config;
  EXPECT_EQ(apply(config, c), c.result);
  // Taken before the values are read back, so that only messages from the setter itself are
  // compared.
  const auto logged = warnings(capture);
  if (c.warning == nullptr) {
    // logged.front() is evaluated only when the check fails, and then the list has at least one
    // element. Calling it outside the macro would be undefined for an empty list.
    EXPECT_TRUE(logged.empty()) << logged.front();
  } else {
    EXPECT_EQ(logged, std::vector<std::string>{c.warning});
  }
  const auto [outer, inner] = readBoth(config, c);
  EXPECT_EQ(outer, c.outer);
  EXPECT_EQ(inner, c.inner);
}

// Two kinds of failure must be told apart here. A mapped key of the wrong kind is refused with a
// warning and reads as -1 through the int getter, while an unmapped id is refused silently and
// reads as 0.
const EdgeCase kEdgeCases[] = {
    {"IntAcceptsItsMinimum", 405, Op::setInt, -2, 0, "", true, nullptr, 405, "-2", "-2"},
    {"IntRefusesAboveMaximum", 127, Op::setInt, 39, 0, "", false, "Failed to setInt, key:127, value:39.", 127, "-1",
     "-1"},
    {"LongRefusesBelowMinimum", 102, Op::setLong, 99, 0, "", false, "Failed to setLong, key:102, value:99.", 102,
     "6000", "6000"},
    {"LongAcceptsItsMinimum", 102, Op::setLong, 100, 0, "", true, nullptr, 102, "100", "100"},
    {"FloatRefusesBelowMinimum", 120, Op::setFloat, 0, 0.5f, "", false, "Failed to setFloat, key:120, value:0.500000.",
     120, "1", "1"},
    {"FloatAcceptsItsMaximum", 208, Op::setFloat, 0, 1.0f, "", true, nullptr, 208, "1", "1"},
    {"BoolSets", 101, Op::setBool, 1, 0, "", true, nullptr, 101, "1", "1"},
    {"Public415SetsTheDeviceGuid", 415, Op::setString, 0, 0, "x", true, nullptr, 416, "x", "x"},
    {"Public415IsNoBoolean", 415, Op::setBool, 1, 0, "", false, "Failed to setBool, key:416, value:1.", 416, "0", "0"},
    {"LongSetsMinBufferingPacketDuration", 104, Op::setLong, 5000, 0, "", true, nullptr, 104, "5000", "5000"},
    // 80 is no public key: refused without a word and read as 0, while the
    // core keeps its own key 80 at its default.
    {"UnmappedKeyFailsQuietly", 80, Op::setInt, 1, 0, "", false, nullptr, 80, "0", "-1"},
    {"Public416IsUnmapped", 416, Op::setString, 0, 0, "x", false, nullptr, 416, "", ""},
    {"IntSetterRefusesABoolKey", 101, Op::setInt, 1, 0, "", false, "Failed to setInt, key:101, value:1.", 101, "-1",
     "-1"},
    {"QueueTakesAnEntry", 202, Op::addQueueInt, 101, 0, "", true, nullptr, 202, "101", "101"},
    {"QueueRefusesAValueKey", 405, Op::addQueueInt, 7, 0, "", false, "Failed to addQueueInt, key:405, value:7.", 405,
     "", ""},
};

// The row's name becomes part of the test name, so it must be unique in the table and contain only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, RkPlayerInitConfigEdgeCase, testing::ValuesIn(kEdgeCases),
                         [](const testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

TEST(RkPlayerInitConfigKeys, UnreachableCoreKeysKeepTheirDefaults) {
  RkWindowsPlayerInitConfig config;
  const RkPlayerInitConfig& inner = config.initConfig();
  // Core 415 is a boolean that no public id addresses; public 415 is a string.
  EXPECT_FALSE(config.setBool(415, true));
  // The refused call must not have reached the core key of the same number: public 415 leads to
  // core 416, so the boolean at core 415 stays false.
  EXPECT_FALSE(inner.getBool(415));
  for (int32_t key : {80, 217, 218, 413}) EXPECT_EQ(inner.getInt(key), -1) << key;
  EXPECT_FALSE(inner.getBool(410));
  // Starts with an entry so that the empty result proves the getter clears its output and does not
  // merely leave it untouched.
  std::vector<int32_t> sei{9};
  EXPECT_TRUE(inner.getQueueInt(128, sei));
  EXPECT_TRUE(sei.empty());
  EXPECT_EQ(inner.getObject(126), nullptr);
  EXPECT_EQ(inner.getObject(414), nullptr);
  EXPECT_EQ(inner.getObject(100), nullptr);  // not an object key
  // Core 417 is a boolean, so the int getter gives its wrong-kind answer of -1 while the bool
  // getter gives the default of true.
  EXPECT_EQ(inner.getInt(417), -1);
  EXPECT_TRUE(inner.getBool(417));
  EXPECT_EQ(inner.getInt(116), 0);
}

// The key list is a log of successful calls, not a set of keys in use. Two additions to 202 give
// {202, 202}, and setting 101 to the value it already has is recorded again.
TEST(RkPlayerInitConfigKeys, QueueKeepsDuplicatesAndTheKeyListRecordsEveryCall) {
  RkWindowsPlayerInitConfig config;
  ASSERT_TRUE(config.addQueueInt(202, 101));
  ASSERT_TRUE(config.addQueueInt(202, 101));
  std::vector<int32_t> list;
  EXPECT_TRUE(config.getQueueInt(202, list));
  EXPECT_EQ(list, (std::vector<int32_t>{101, 101}));
  EXPECT_EQ(config.getAllQueueInt(), (Keys{202, 202}));
  ASSERT_TRUE(config.setBool(101, true));
  EXPECT_EQ(config.getAllBool(), (Keys{101}));
  ASSERT_TRUE(config.setBool(101, true));
  EXPECT_EQ(config.getAllBool(), (Keys{101, 101}));
  // An unmapped key leaves the output alone; a mapped key of another kind
  // empties it.
  std::vector<int32_t> untouched{7};
  // List 128 exists in the core but has no public id, so the lookup ends before the output is
  // touched. Key 100 below is mapped but holds a long, so the core clears the vector first and
  // then reports failure.
  EXPECT_FALSE(config.getQueueInt(128, untouched));
  EXPECT_EQ(untouched, (std::vector<int32_t>{7}));
  EXPECT_FALSE(config.getQueueInt(100, untouched));
  EXPECT_TRUE(untouched.empty());
  std::vector<std::string> texts{"kept"};
  EXPECT_FALSE(config.getQueueString(80, texts));
  EXPECT_EQ(texts, std::vector<std::string>{"kept"});
}

// Everything one public key answers, through the interface.
struct Snapshot {
  int32_t i;
  int64_t l;
  bool b;
  float f;
  std::string s;
  bool hasInts, hasStrings;
  std::vector<int32_t> ints;
  std::vector<std::string> strings;
};

Snapshot snapshot(IRkWindowsPlayerInitConfig& config, int32_t key) {
  // The fields are filled by position. The list flags and vectors start empty because the two list
  // getters need the vectors in place as their output; they are called right after.
  Snapshot s{config.getInt(key),
             config.getLong(key),
             config.getBool(key),
             config.getFloat(key),
             config.getString(key),
             false,
             false,
             {},
             {}};
  s.hasInts = config.getQueueInt(key, s.ints);
  s.hasStrings = config.getQueueString(key, s.strings);
  return s;
}

// What a fresh configuration answers for a key of this kind: the kind's own
// getter its default, the others their "wrong kind" answers.
void expectDefaults(IRkWindowsPlayerInitConfig& config, const PublicKey& k) {
  const Snapshot s = snapshot(config, k.key);
  EXPECT_EQ(s.i, k.kind == Kind::kInt ? k.def : -1);
  EXPECT_EQ(s.l, k.kind == Kind::kLong ? k.def : -1);
  EXPECT_EQ(s.b, k.kind == Kind::kBool && k.def != 0);
  EXPECT_EQ(s.f, k.kind == Kind::kFloat ? k.fdef : -1.0f);
  EXPECT_EQ(s.s, "");
  EXPECT_EQ(s.hasInts, k.kind == Kind::kQueueInt);
  EXPECT_EQ(s.hasStrings, k.kind == Kind::kQueueString);
  EXPECT_TRUE(s.ints.empty());
  EXPECT_TRUE(s.strings.empty());
}

// The successful calls of each setter, as its key list must record them.
struct Recorded {
  Keys queueInt, queueString, i, l, b, f, s;
};

void expectKeyLists(IRkWindowsPlayerInitConfig& config, const Recorded& r) {
  EXPECT_EQ(config.getAllQueueInt(), r.queueInt);
  EXPECT_EQ(config.getAllQueueString(), r.queueString);
  EXPECT_EQ(config.getAllInt(), r.i);
  EXPECT_EQ(config.getAllLong(), r.l);
  EXPECT_EQ(config.getAllBool(), r.b);
  EXPECT_EQ(config.getAllFloat(), r.f);
  EXPECT_EQ(config.getAllString(), r.s);
}

// Runs the key's own setter over the default, both range ends and the values
// just outside them (where the type can hold them); each success is recorded
// in `r`.
void exerciseOwnSetter(IRkWindowsPlayerInitConfig& config, const PublicKey& k, Recorded& r) {
  const int32_t key = k.key;
  switch (k.kind) {
    case Kind::kInt:
      // A repeated value still counts: where the default equals the minimum, three calls are made
      // and three entries are expected.
      for (int64_t v : {k.def, k.min, k.max}) {
        EXPECT_TRUE(config.setInt(key, static_cast<int32_t>(v))) << v;
        r.i.push_back(key);
      }
      // Without this guard a key such as 116, whose minimum is the 32-bit limit, would have its
      // minimum minus one wrap to the largest int on narrowing. That value is in range and would
      // be accepted.
      if (k.min > kIntMin) {
        EXPECT_FALSE(config.setInt(key, static_cast<int32_t>(k.min - 1)));
      }
      if (k.max < kIntMax) {
        EXPECT_FALSE(config.setInt(key, static_cast<int32_t>(k.max + 1)));
      }
      EXPECT_EQ(config.getInt(key), k.max);
      break;
    case Kind::kLong:
      for (int64_t v : {k.def, k.min, k.max}) {
        EXPECT_TRUE(config.setLong(key, v)) << v;
        r.l.push_back(key);
      }
      // Subtracting one from the smallest 64-bit value would be signed overflow, so the step below
      // the range is taken only when it exists.
      if (k.min > kLongMin) {
        EXPECT_FALSE(config.setLong(key, k.min - 1));
      }
      EXPECT_EQ(config.getLong(key), k.max);
      break;
    case Kind::kBool:
      for (bool v : {k.def != 0, false, true}) {
        EXPECT_TRUE(config.setBool(key, v));
        r.b.push_back(key);
      }
      EXPECT_TRUE(config.getBool(key));
      break;
    case Kind::kFloat:
      for (float v : {k.fdef, k.fmin, k.fmax}) {
        EXPECT_TRUE(config.setFloat(key, v)) << v;
        r.f.push_back(key);
      }
      // std::nextafter gives the closest float beyond each end; the targets -10 and 10 only set
      // the direction and lie outside both float ranges in the table. NaN compares false with
      // either bound, so a check that merely looks for values below or above the range would let
      // it through.
      for (float v : {std::nextafter(k.fmin, -10.0f), std::nextafter(k.fmax, 10.0f), std::nanf("")}) {
        EXPECT_FALSE(config.setFloat(key, v)) << v;
      }
      EXPECT_EQ(config.getFloat(key), k.fmax);
      break;
    case Kind::kString:
      // An empty string is a valid value and its call is recorded like any other.
      for (const char* v : {"", "x"}) {
        EXPECT_TRUE(config.setString(key, v));
        r.s.push_back(key);
      }
      EXPECT_EQ(config.getString(key), "x");
      break;
    case Kind::kQueueInt: {
      // List entries have no range, so both 32-bit limits must be accepted.
      for (int32_t v : {std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max()}) {
        EXPECT_TRUE(config.addQueueInt(key, v));
        r.queueInt.push_back(key);
      }
      std::vector<int32_t> list;
      EXPECT_TRUE(config.getQueueInt(key, list));
      EXPECT_EQ(list.size(), 3u);
      break;
    }
    case Kind::kQueueString: {
      for (const char* v : {"a", "a"}) {
        EXPECT_TRUE(config.addQueueString(key, v));
        r.queueString.push_back(key);
      }
      std::vector<std::string> list;
      EXPECT_TRUE(config.getQueueString(key, list));
      EXPECT_EQ(list, (std::vector<std::string>{"a", "a"}));
      break;
    }
    case Kind::kObject: break;  // no setter
  }
}

// One configuration serves the whole loop, so checking a key's defaults just before its own turn
// also shows that the writes to earlier keys did not spill over into it.
TEST(RkPlayerInitConfigKeys, EveryPublicKeyTakesItsOwnKindInRangeAndNothingElse) {
  ASSERT_EQ(publicKeys().size(), 70u);
  RkCoreLogCapture capture;
  RkWindowsPlayerInitConfig config;
  Recorded recorded;
  for (const PublicKey& k : publicKeys()) {
    SCOPED_TRACE("public key " + std::to_string(k.key));
    expectDefaults(config, k);
    exerciseOwnSetter(config, k, recorded);
    // The setters of the other kinds refuse it, each with its warning.
    capture.take();
    int refusals = 0;
    const auto refuse = [&](Kind kind, const std::function<bool()>& set) {
      // Skips the key's own kind. That leaves six refusals for an ordinary key and seven for the
      // object key, which matches none of the setters.
      if (kind == k.kind) return;
      EXPECT_FALSE(set()) << static_cast<int>(kind);
      ++refusals;
    };
    refuse(Kind::kInt, [&] { return config.setInt(k.key, 0); });
    refuse(Kind::kLong, [&] { return config.setLong(k.key, 0); });
    refuse(Kind::kBool, [&] { return config.setBool(k.key, false); });
    refuse(Kind::kFloat, [&] { return config.setFloat(k.key, 1.0f); });
    refuse(Kind::kString, [&] { return config.setString(k.key, "s"); });
    refuse(Kind::kQueueInt, [&] { return config.addQueueInt(k.key, 0); });
    refuse(Kind::kQueueString, [&] { return config.addQueueString(k.key, "s"); });
    const auto logged = warnings(capture);
    EXPECT_EQ(static_cast<int>(logged.size()), refusals);
    for (const std::string& w : logged) {
      // The text around the number makes the match exact, so key 10 could not pass for 100. The
      // number is the core key: public 415 must appear as 416.
      EXPECT_NE(w.find(", key:" + std::to_string(coreKeyOf(k.key)) + ", value:"), std::string::npos) << w;
    }
  }
  // Compares the calls in order and with repeats, which proves that the refused calls left no
  // entry in any list.
  expectKeyLists(config, recorded);
  // Empties the capture so that the last check of this test covers only clear and the reads that
  // follow it.
  capture.take();

  // Must restore the default values and also empty the key lists; the two effects are checked
  // separately below.
  config.clear();
  for (const PublicKey& k : publicKeys()) {
    SCOPED_TRACE("after clear, public key " + std::to_string(k.key));
    expectDefaults(config, k);
  }
  expectKeyLists(config, {});
  EXPECT_TRUE(capture.take().empty());
}

TEST(RkPlayerInitConfigKeys, EveryOtherPublicIdAddressesNothing) {
  std::set<int32_t> mapped;
  for (const PublicKey& k : publicKeys()) mapped.insert(k.key);
  RkCoreLogCapture capture;
  RkWindowsPlayerInitConfig config;
  int unmapped = 0;
  for (int32_t key = -2; key <= 1100; ++key) {
    if (mapped.count(key) != 0) continue;
    ++unmapped;
    SCOPED_TRACE("public id " + std::to_string(key));
    // 0 means that the id addresses no core key, which is also the answer for public id 0 itself.
    EXPECT_EQ(RkWindowsPlayerInitConfig::coreKeyOf(key), 0);
    EXPECT_FALSE(config.setInt(key, 0));
    EXPECT_FALSE(config.setLong(key, 0));
    EXPECT_FALSE(config.setBool(key, false));
    EXPECT_FALSE(config.setFloat(key, 1.0f));
    EXPECT_FALSE(config.setString(key, ""));
    EXPECT_FALSE(config.addQueueInt(key, 0));
    EXPECT_FALSE(config.addQueueString(key, ""));
    const Snapshot s = snapshot(config, key);
    // An unmapped id reads as 0, unlike the -1 that a mapped key of another kind gives, so a
    // caller can tell the two apart here.
    EXPECT_EQ(s.i, 0);
    EXPECT_EQ(s.l, 0);
    EXPECT_FALSE(s.b);
    EXPECT_EQ(s.f, 0.0f);
    EXPECT_FALSE(s.hasInts || s.hasStrings);
  }
  // The ids from -2 to 1100 are 1103 in number, which leaves 1033 unmapped. A duplicate in the
  // table would shrink the set and raise the count, as would a table key outside the scanned span.
  EXPECT_EQ(unmapped, 1103 - 70);
  EXPECT_TRUE(capture.take().empty());  // refused without a warning
  expectKeyLists(config, {});
}

// Changes the original after copying and then resets the copy, so sharing in either direction
// would show. The list is checked as well as the int because its contents must be copied, not
// referred to.
TEST(RkPlayerInitConfigCore, CopiesAreIndependentAndResetRestoresDefaults) {
  RkPlayerInitConfig config;
  ASSERT_TRUE(config.setInt(rk_init_config::bufferStrategy, 0));
  ASSERT_TRUE(config.addQueueString(rk_init_config::hlsCallbackTags, "t"));
  RkPlayerInitConfig copy = config;
  ASSERT_TRUE(config.setInt(rk_init_config::bufferStrategy, 3));
  EXPECT_EQ(copy.getInt(rk_init_config::bufferStrategy), 0);
  std::vector<std::string> tags;
  EXPECT_TRUE(copy.getQueueString(rk_init_config::hlsCallbackTags, tags));
  EXPECT_EQ(tags, std::vector<std::string>{"t"});
  copy.resetToDefaults();
  EXPECT_EQ(copy.getInt(rk_init_config::bufferStrategy), -1);
  // The read still succeeds after the reset, since the key keeps its kind, and it replaces the "t"
  // left in the vector with nothing.
  EXPECT_TRUE(copy.getQueueString(rk_init_config::hlsCallbackTags, tags));
  EXPECT_TRUE(tags.empty());
  EXPECT_EQ(config.getInt(rk_init_config::bufferStrategy), 3);
}

TEST(RkPlayerInitConfigSlots, SlotsAreNumberedAsTheRemoteProxyCallsThem) {
  using I = IRkWindowsPlayerInitConfig;
  // The position in this array is the expected slot number. The proxy calls by number, so
  // inserting, removing or reordering a virtual function in the interface would send its calls to
  // the wrong one even though everything compiles.
  const int slots[] = {
      rkVtableSlot(&I::clear),          rkVtableSlot(&I::dump),
      rkVtableSlot(&I::addQueueInt),    rkVtableSlot(&I::getQueueInt),
      rkVtableSlot(&I::getAllQueueInt), rkVtableSlot(&I::addQueueString),
      rkVtableSlot(&I::getQueueString), rkVtableSlot(&I::getAllQueueString),
      rkVtableSlot(&I::setInt),         rkVtableSlot(&I::getInt),
      rkVtableSlot(&I::getAllInt),      rkVtableSlot(&I::setLong),
      rkVtableSlot(&I::getLong),        rkVtableSlot(&I::getAllLong),
      rkVtableSlot(&I::setBool),        rkVtableSlot(&I::getBool),
      rkVtableSlot(&I::getAllBool),     rkVtableSlot(&I::setFloat),
      rkVtableSlot(&I::getFloat),       rkVtableSlot(&I::getAllFloat),
      rkVtableSlot(&I::setString),      rkVtableSlot(&I::getString),
      rkVtableSlot(&I::getAllString),
  };
  // 0 clear, 1 dump, 2 addQueueInt ... 22 getAllString; the destructor last.
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) EXPECT_EQ(slots[i], i) << i;
  // Destroyed through the interface, as DestroyInitConfig does.
  I* config = new RkWindowsPlayerInitConfig();
  ASSERT_TRUE(config->setInt(405, -1));
  // Deleting through the interface pointer needs a virtual destructor there; otherwise the derived
  // object's cleanup would be undefined.
  delete config;
}

// The ids are sparse, so the unknown cases are picked around and between the known ones: -1 below,
// 4 and 101 next to used ids, 700 in a gap and 1001 past the end.
TEST(RkPlayerOptionNames, NamesEveryOptionAndModeAndUnknownOtherwise) {
  const struct {
    int32_t id;
    const char* name;
  } options[] = {{0, "LONG0_CURRENT_PAUSE_FOR_SWITCHING_SURFACE"},
                 {1, "LONG2_ADAPTIVE_LIMIT_BITRATE_RANGE"},
                 {2, "LONG1_ENABLE_ADAPTIVE_SWITCH"},
                 {3, "LONG1_ADAPTIVE_SUPPORT_BITRATE"},
                 {100, "LONG1_CONTINUE_BUFFERING_ON_PAUSE"},
                 {102, "LONG0_RESET_DEMUXER_RETRY_CNT"},
                 {200, "LONG1_DOLBY_OUTPUT_REFERENCE_LEVEL"},
                 {300, "LONG1_AUDIO_KEEP_TONE_ON_SPEED_CHANGE"},
                 {301, "LONG1_ENABLE_AUDIO_PROCESS_CALLBACK"},
                 {400, "LONG1_ENABLE_VIDEO_PROCESS_CALLBACK"},
                 {500, "LONG1_SKIP_END_TIME_MS"},
                 {600, "LONG1_USE_EXTERNAL_AVSYNC_CLOCK"},
                 {800, "LONG1_VIDEO_DEVICE_INTERFACE"},
                 {1000, "OBJECT_DUMMY"},
                 {-1, "Unknown"},
                 {4, "Unknown"},
                 {101, "Unknown"},
                 {700, "Unknown"},
                 {1001, "Unknown"}};
  // EXPECT_STREQ compares the characters; a plain equality check would compare the pointers.
  for (const auto& o : options) EXPECT_STREQ(getRkOptionLongName(o.id), o.name) << o.id;
  // The index is the mode number, so the order of the names here is part of the expectation.
  const char* const modes[] = {"SWITCH_DEF_DEFAULT", "SWITCH_DEF_IMMEDIATELY", "SWITCH_DEF_FAST_WITH_KEEP_NO_BUFFERING",
                               "SWITCH_DEF_AFTER_ALL_RESOURCE_CONSUME"};
  for (int32_t mode = 0; mode < 4; ++mode) EXPECT_STREQ(getRkSwitchDefinitionModeName(mode), modes[mode]);
  // Modes outside 0 to 3 get a fallback of their own, different from the "Unknown" that options
  // return.
  for (int32_t mode : {-1, 4, 100}) EXPECT_STREQ(getRkSwitchDefinitionModeName(mode), "SWITCH_DEF_UNKNOWN");
}

}  // namespace
