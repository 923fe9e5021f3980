// The remote player's host half against the Python peer of the pipe channel
// (testing/rk_pipe_peer.py, written from the wire's description) standing in
// for the child's stub: every catalogue row's request decodes as the table
// says and its reply reaches the caller; rows without a peer; a dying peer;
// the callbacks; the held first calls; replies of another form.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/common/RkLog.h"
#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/IRkWindowsPlayerInitConfig.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/video/IRkVideoFrameCallback.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/core/utils/RkMediaTrackInfo.h"
#include "media/multiprocess/RkFrameOps.h"
#include "media/multiprocess/RkFrameTransferBuffer.h"
#include "media/multiprocess/RkIpcChannel.h"
#include "media/multiprocess/RkPlayerProxy.h"
#include "media/multiprocess/RkRemoteCatalogue.h"
#include "media/multiprocess/testing/PipePeer.h"
#include "media/multiprocess/testing/RecordingHostCallbacks.h"
#include "media/multiprocess/testing/RecordingLogLines.h"
#include "media/multiprocess/testing/SevenSectionInitConfig.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/AsyncCall.h"
#include "support/testing/ManualClock.h"

using rkmultiprocess::testing::PipePeer;
using rkmultiprocess::testing::RecordingHostCallbacks;
using rkmultiprocess::testing::RecordingLogLines;
using rkmultiprocess::testing::SevenSectionInitConfig;

namespace {

// The proxy serves this name and the peer opens it as a client, so both ends must be given the
// same string.
const std::string kPlayerPipe = "\\\\.\\Pipe\\Player1";

// One archive's header, as hex: signature length 22, the signature, version
// 17, flags.
const std::string kOneArchive = "0116" + std::string("73657269616c697a6174696f6e3a3a61726368697665") + "011100";

// Gives the peer's spelling of a byte string, two hex digits per byte, so "nm" becomes 6e6d. An
// empty string becomes "-": the peer's lines are split at spaces, and a value of no characters
// would shift the words after it.
std::string textHex(const std::string& bytes) {
  std::string out;
  char digits[3];
  // The loop variable is unsigned so that a byte from 0x80 up is not widened to a negative number,
  // which "%02x" would print with leading f digits and snprintf would then cut to "ff".
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    out += digits;
  }
  return out.empty() ? "-" : out;
}

// Spells a UTF-16 name as four hex digits per unit with dots between, so u"ab" becomes 0061.0062,
// and an empty name as "-". The six bytes of the buffer hold four digits and the terminator, since
// a char16_t ends at ffff.
std::string wideUnits(const std::u16string& text) {
  std::string out;
  char digits[6];
  for (char16_t u : text) {
    std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(u));
    out += (out.empty() ? "" : ".") + std::string(digits);
  }
  return out.empty() ? "-" : out;
}

// One catalogue row as the host drives it: the call (its result as text),
// the request values as the peer decodes them, the peer's reply values and
// the result they give.
class RkPlayerProxyPeerTest;

struct ProxyRow {
  RkPlayerCommand command;
  // Captureless, with the fixture passed in: a std::function per row would
  // generate its own manager and invoker, sanitised, for every row.
  std::string (*call)(RkPlayerProxy&, RkPlayerProxyPeerTest&);
  // Empty for a call without arguments; the test then leaves out the space before it as well.
  std::string request;
  // Words of the form type:value, in the order the proxy reads them back.
  std::string reply;
  std::string result;
};

class RkPlayerProxyPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is one object for the whole process, so the pointer set here has to be taken out
    // again in TearDown before log_ is destroyed.
    RkLog::GetInstance().SetLogCallback(&log_);
    // No peer is connected yet: the proxy owns the serving end, and that end has to exist before a
    // client can open the pipe.
    ASSERT_EQ(proxy_->Init(kPlayerPipe), 0);
  }
  void TearDown() override {
    // The proxy goes first and by hand. Members are destroyed in reverse order of declaration, so
    // left to itself it would outlive callbacks_, which a test may have installed in it.
    proxy_.reset();
    RkLog::GetInstance().SetLogCallback(nullptr);
  }
  // Kept out of SetUp because some tests need the time before a peer connects, or no peer at all.
  void ConnectPeer() {
    peer_ = std::make_unique<PipePeer>("client", kPlayerPipe);
    ASSERT_EQ(peer_->Do("init"), "init 0");
    ASSERT_EQ(peer_->Do("connect"), "sent");
  }
  // Runs `call`, has the peer decode the request as `types` and answer with
  // `reply`; the peer's decoded line (without its id) and the call's result.
  template <class Call>
  std::pair<std::string, decltype(std::declval<Call>()())> Serve(Call call, const std::string& types,
                                                                 const std::string& reply) {
    // The call blocks until its reply arrives, so it runs on another thread while this one plays
    // the child. Only after Answer has sent the reply can result.get() return.
    auto result = vantel::testing::asyncCall(call);
    std::string line = Answer(types, reply);
    return {line, result.get()};
  }
  // Serve's part that does not depend on the call, kept out of the template
  // so that it is compiled once rather than once per call.
  std::string Answer(const std::string& types, const std::string& reply) {
    // The decoded line reads "msg kind id category command values... rest n", where n tells what
    // the types left undecoded. For getTrackCount it is "msg 2 <id> 2 16 rest 0".
    std::string line = peer_->Do("decode " + types);
    std::istringstream words(line);
    std::string msg, kind, id, category, command;
    words >> msg >> kind >> id >> category >> command;
    // A reply is kind 1 and repeats the request's id, category and command. The check is an EXPECT
    // because an ASSERT can only be used in a function returning void.
    EXPECT_EQ(peer_->Do("send 1 " + id + " " + category + " " + command + (reply.empty() ? "" : " " + reply)), "sent");
    std::string rest;
    // What is left of the line starts with its space, so it can be appended as it is. The id is
    // dropped because the proxy chooses it: "msg 2 <id> 2 16 rest 0" comes back as "2 2 16 rest
    // 0".
    std::getline(words, rest);
    return kind + " " + category + " " + command + rest;
  }
  // The catalogue separates types by spaces, but the peer takes them as one word: "i32 u32 u32"
  // becomes "i32,u32,u32", and a request without values becomes "-".
  static std::string TypesOf(const char* request) {
    std::string types = request;
    for (char& c : types) c = c == ' ' ? ',' : c;
    return types.empty() ? "-" : types;
  }

  // The rows must stand in the order of kRkPlayerCalls, leaving out those marked kNotSent: the
  // tests walk both tables with one index. Replies mostly differ from row to row, so that a result
  // delivered to the wrong call shows.
  std::vector<ProxyRow> Rows() {
    // Being static, it can be used inside the row lambdas without a capture; a capture would stop
    // them from converting to plain function pointers.
    static constexpr auto text = [](auto v) { return std::to_string(v); };
    // In the first row each section is a count and its entries. 1{8:6869,~} is one list under key
    // 8 holding "hi" and an empty string, and 2{9:-5;19:-5} is two integers. Floats appear as
    // their little-endian bytes: 1.5 is 3fc00000, so 0000c03f.
    return {
        {RK_PLAYER_CMD_SET_INIT_CONFIG,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest& t) { return text(p.setInitConfig(&t.config_)); },
         "1{7:1,2,3} 1{8:6869,~} 2{9:-5;19:-5} 1{10:8589934592} 1{11:1} 1{12:0000c03f} 1{13:6162}", "i32:0", "0"},
        {RK_PLAYER_CMD_SET_DATA_SOURCE,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.setDataSource("u")); }, "75", "i32:-3", "-3"},
        {RK_PLAYER_CMD_SET_DATA_SOURCE_WITH_HEADERS,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) {
           // Three pairs rather than one, so that a reader which stops after the first pair, or
           // loses its place between pairs, gives another line than 3{61=31,62=32,63=33}.
           return text(p.setDataSourceWithHttpHeader("u", {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
         },
         "75 3{61=31,62=32,63=33}", "i32:1", "1"},
        {RK_PLAYER_CMD_PREPARE_ASYNC, [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.prepareAsync()); },
         "", "i32:2", "2"},
        {RK_PLAYER_CMD_START, [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.start()); }, "", "i32:3",
         "3"},
        {RK_PLAYER_CMD_PAUSE, [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.pause()); }, "", "i32:4",
         "4"},
        {RK_PLAYER_CMD_STOP, [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.stop()); }, "", "i32:5", "5"},
        {RK_PLAYER_CMD_RESET, [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.reset()); }, "", "i32:6",
         "6"},
        {RK_PLAYER_CMD_RELEASE, [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.release()); }, "", "i32:7",
         "7"},
        {RK_PLAYER_CMD_SEEK_TO_ASYNC,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.seekToAsync(5000, 1, -7)); }, "5000 1 -7",
         "i32:8", "8"},
        {RK_PLAYER_CMD_SWITCH_DEFINITION,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.switchDefinitionAsync("d", 2, 9)); }, "64 2 9",
         "i32:9", "9"},
        {RK_PLAYER_CMD_SWITCH_DEFINITION_WITH_HEADERS,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) {
           // The pairs cross in key order, k (6b) before x (78), although written the other way
           // round. The empty value shows as "-", and the 2 and 9 after the map prove that its end
           // was found.
           return text(p.switchDefinitionAsync("d", {{"x", "y"}, {"k", ""}}, 2, 9));
         },
         "64 2{6b=-,78=79} 2 9", "i32:10", "10"},
        {RK_PLAYER_CMD_ADD_SUBTITLE_TRACK_SOURCE,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.addSubtitleTrackSource("s", "n")); }, "73 6e",
         "i32:11", "11"},
        {RK_PLAYER_CMD_ADD_AUDIO_TRACK_SOURCE,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.addAudioTrackSource("a", "m")); }, "61 6d",
         "i32:12", "12"},
        {RK_PLAYER_CMD_SELECT_TRACK_ASYNC,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.selectTrackAsync(2, 11)); }, "2 11", "i32:13",
         "13"},
        {RK_PLAYER_CMD_DESELECT_TRACK_ASYNC,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.deselectTrackAsync(3, 12)); }, "3 12", "i32:14",
         "14"},
        {RK_PLAYER_CMD_GET_TRACK_COUNT,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.getTrackCount()); }, "", "i32:4", "4"},
        {RK_PLAYER_CMD_GET_TRACK_INFO,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest& t) {
           // The flags do not cross in the order printed here. The first bool of the reply is
           // isExclusive, so 0, 1, 1 on the wire reads back as isSelected 1, isExclusive 0 and
           // isInternal 1, printed "101". No language crosses, hence "keep".
           const int32_t r = p.getTrackInfo(1, &t.track_);
           return text(r) + " " + text(t.track_.trackType) + " " + t.track_.name + " " + text(t.track_.isSelected) +
                  text(t.track_.isExclusive) + text(t.track_.isInternal) + " " + t.track_.language;
         },
         "1", "i32:0 bool:0 bool:1 bool:1 str:6e6d i32:2", "0 2 nm 101 keep"},
        {RK_PLAYER_CMD_SELECT_PROGRAM,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.selectProgram(1, 3)); }, "1 3", "i32:15", "15"},
        {RK_PLAYER_CMD_GET_PROGRAM_COUNT,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.getProgramCount()); }, "", "i32:2", "2"},
        {RK_PLAYER_CMD_GET_PROGRAM_INFO,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest& t) {
           // The bandwidth of 5000000000 does not fit 32 bits, so a field read too narrow would
           // show. In the reply it stands before the program id, and 37323070 is "720p".
           const int32_t r = p.getProgramInfo(1, &t.program_);
           return text(r) + " " + text(t.program_.active) + " " + text(t.program_.bandwidth) + " " +
                  text(t.program_.programId) + " " + t.program_.resolution + " " + t.program_.url;
         },
         "1", "i32:0 bool:1 i64:5000000000 i32:7 str:37323070 str:75", "0 1 5000000000 7 720p u"},
        {RK_PLAYER_CMD_SET_OPTION_LONG,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.setOptionLong(3, int64_t{1} << 40, -2)); },
         "3 1099511627776 -2", "i32:16", "16"},
        {RK_PLAYER_CMD_SET_AUDIO_VOLUME,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.setAudioVolume(0.5f)); }, "0000003f", "i32:17",
         "17"},
        {RK_PLAYER_CMD_SET_AUDIO_MUTE,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.setAudioMute(true)); }, "1", "i32:18", "18"},
        {RK_PLAYER_CMD_SET_PLAYBACK_RATE,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.setPlaybackRate(1.5f)); }, "0000c03f", "i32:19",
         "19"},
        {RK_PLAYER_CMD_SET_AUDIO_NORMALIZE_VOLUME_PARAMS,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.setAudioNormalizeVolumeParams("p")); }, "70",
         "i32:20", "20"},
        {RK_PLAYER_CMD_SET_HWND,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) {
           // The handle crosses as a number: 0x12345 is 74565 in decimal.
           return text(p.setHwnd(reinterpret_cast<void*>(intptr_t{0x12345})));
         },
         "74565", "i32:21", "21"},
        {RK_PLAYER_CMD_SET_LOOPBACK,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.setLoopback(true, 1, 2)); }, "1 1 2", "i32:22",
         "22"},
        {RK_PLAYER_CMD_SET_MESSAGE_CALLBACK,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest& t) { return text(p.setMessageCallback(&t.callbacks_)); }, "0",
         "i32:0", "0"},
        {RK_PLAYER_CMD_SET_VIDEO_FRAME_CALLBACK,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.setVideoFrameCallback(nullptr)); }, "1", "i32:23",
         "23"},
        {RK_PLAYER_CMD_SET_AUDIO_FRAME_CALLBACK,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest& t) { return text(p.setAudioFrameCallback(&t.callbacks_)); }, "0",
         "i32:24", "24"},
        {RK_PLAYER_CMD_SET_SUBTITLE_FRAME_CALLBACK,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.setSubtitleFrameCallback(nullptr)); }, "1",
         "i32:0", "0"},
        {RK_PLAYER_CMD_GET_VIDEO_WIDTH,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.getVideoWidth()); }, "", "i32:320", "320"},
        {RK_PLAYER_CMD_GET_VIDEO_HEIGHT,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.getVideoHeight()); }, "", "i32:240", "240"},
        {RK_PLAYER_CMD_GET_PROPERTY_LONG,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.getPropertyLong(7)); }, "7", "i64:3000000000",
         "3000000000"},
        {RK_PLAYER_CMD_GET_PROPERTY_STRING,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest& t) {
           // The row's result is what the out string holds after the call: "abc" from the reply
           // 616263, or the fixture's "unchanged" when no reply came.
           p.getPropertyString(8, &t.property_);
           return t.property_;
         },
         "8", "str:616263", "abc"},
        {RK_PLAYER_CMD_GET_DURATION_MS,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.getDurationMs()); }, "", "i64:4000000000",
         "4000000000"},
        {RK_PLAYER_CMD_GET_CURRENT_POSITION_MS,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.getCurrentPositionMs()); }, "", "i64:1000",
         "1000"},
        {RK_PLAYER_CMD_GET_BUFFERED_DURATION_MS,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.getAvailablePlayDurationMs()); }, "", "i64:2000",
         "2000"},
        {RK_PLAYER_CMD_GET_RUNTIME_PARAM_LONG,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.getBufferedSizeBytes()); }, "", "i64:3000",
         "3000"},
        {RK_PLAYER_CMD_GET_SNAPSHOT,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) {
           // The call takes the format first, but the request carries width, height and then
           // format: 64 32 28. The reply here is a failure code with an empty name and size 0,
           // which must give no frame.
           RkFrame* frame = p.getSnapshot(RK_PIX_FMT_BGRA, 64, 32);
           const std::string out = frame ? "frame" : "null";
           rkmp::rkFrameRelease(frame);
           return out;
         },
         "64 32 28", "i32:11000001 wstr:- u32:0", "null"},
        {RK_PLAYER_CMD_GET_AV_SYNC_CLOCK,
         [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.getAVSyncClock()); }, "", "i64:-5", "-5"},
        {RK_PLAYER_CMD_GET_PLAYER_ID, [](RkPlayerProxy& p, RkPlayerProxyPeerTest&) { return text(p.getPlayerId()); },
         "", "i32:9", "9"},
    };
  }

  platform::runtime::testing::TempRuntimeDir rt_;
  // Stands before proxy_ because that member's initialiser takes the clock, and members are built
  // in order of declaration. Time moves only when a test advances it.
  vantel::testing::ManualClock clock_;
  RecordingLogLines log_;
  std::unique_ptr<RkPlayerProxy> proxy_ = std::make_unique<RkPlayerProxy>(clock_);
  std::unique_ptr<PipePeer> peer_;
  SevenSectionInitConfig config_;
  RecordingHostCallbacks callbacks_;
  RkMediaTrackInfo track_;
  RkProgramInfo program_;
  // Starts with a text no reply contains, so that a call which left it alone can be told from one
  // which wrote an empty string.
  std::string property_ = "unchanged";
};

TEST_F(RkPlayerProxyPeerTest, EveryRowDecodesAsTheCatalogueSaysAndItsReplyReachesTheCaller) {
  ConnectPeer();
  track_.language = "keep";  // fields the reply does not carry stay as they were
  const std::vector<ProxyRow> rows = Rows();
  // Counts only the rows that are sent, so it falls behind the catalogue's own position after each
  // kNotSent entry.
  size_t row = 0;
  for (const RkPlayerCallRow& entry : kRkPlayerCalls) {
    if (entry.noReply == RkNoReply::kNotSent) continue;
    ASSERT_LT(row, rows.size());
    const ProxyRow& r = rows[row++];
    // Stops at the first mismatch: from there on each call would be decoded with another row's
    // types.
    ASSERT_EQ(r.command, entry.command) << entry.operation;
    auto [request, result] = Serve([&] { return r.call(*proxy_, *this); }, TypesOf(entry.request), r.reply);
    // Kind 2 is a request and category 2 a player call; "rest 0" means the listed types used up
    // the whole payload. Seeking, command 9, must give "2 2 9 5000 1 -7 rest 0".
    EXPECT_EQ(request, "2 2 " + std::to_string(entry.command) + (r.request.empty() ? "" : " " + r.request) + " rest 0")
        << entry.operation;
    EXPECT_EQ(result, r.result) << entry.operation;
  }
  // Catches rows left over at the end of the table, which the bound check inside the loop cannot
  // see.
  EXPECT_EQ(row, rows.size());
  EXPECT_EQ(log_.Count("cannot be read"), 0);
}

TEST_F(RkPlayerProxyPeerTest, WithoutAPeerEveryRowGivesItsNoReplyValueAfterTheWait) {
  // The place in the clock's list of waits from which the next search starts, moved past each wait
  // found so that an earlier call's wait is not taken for the current one.
  int from = 0;
  // Each call waits its full wait on the manual clock, then gives up.
  auto waitOut = [&] {
    // The clock may only move once the call is waiting. Advanced too early, the call would count
    // its full wait from the later time, and nothing would move the clock again.
    from = clock_.waitForDeadline(clock_.nowUs() + RkIpcChannel::kReplyWaitUs, from) + 1;
    clock_.advance(RkIpcChannel::kReplyWaitUs);
  };
  // A callback is installed first so that an error report during the waits below would be
  // recorded; the last check of the test wants none.
  auto set = vantel::testing::asyncCall([&] { return proxy_->setMessageCallback(&callbacks_); });
  waitOut();
  EXPECT_EQ(set.get(), kRkNoReplyResult);
  const std::vector<ProxyRow> rows = Rows();
  size_t row = 0;
  for (const RkPlayerCallRow& entry : kRkPlayerCalls) {
    if (entry.noReply == RkNoReply::kNotSent) continue;
    // The index moves on before the skip below, which keeps the two tables in step.
    const ProxyRow& r = rows[row++];
    if (entry.command == RK_PLAYER_CMD_SET_MESSAGE_CALLBACK) continue;  // keeps the callback set
    auto result = vantel::testing::asyncCall([&] { return r.call(*proxy_, *this); });
    waitOut();
    const std::string got = result.get();
    switch (entry.noReply) {
      // Only the first eight characters are compared, because the track and program rows print
      // their record's fields after the result code.
      case RkNoReply::kResult: EXPECT_EQ(got.substr(0, 8), "11090100") << entry.operation; break;
      case RkNoReply::kMinusOne: EXPECT_EQ(got, "-1") << entry.operation; break;
      case RkNoReply::kUnchanged: EXPECT_EQ(got, "unchanged") << entry.operation; break;
      case RkNoReply::kNullFrame: EXPECT_EQ(got, "null") << entry.operation; break;
      // Not reached, as the loop passes over such entries; it is listed so that the switch names
      // this value too.
      case RkNoReply::kNotSent: break;
    }
  }
  // Records untouched, no error callback.
  EXPECT_EQ(track_.trackType, 0);
  EXPECT_TRUE(track_.name.empty());
  // True is what a fresh record holds. The reply in the table would have set it to false, so this
  // shows that nothing was written.
  EXPECT_TRUE(track_.isExclusive);
  EXPECT_EQ(program_.programId, -1);
  EXPECT_TRUE(callbacks_.Calls().empty());
}

TEST_F(RkPlayerProxyPeerTest, AfterThePeerDiesCallsReturnAtOnceAndTheHostHearsItOnce) {
  ConnectPeer();
  EXPECT_EQ(Serve([&] { return proxy_->setMessageCallback(&callbacks_); }, "bool", "i32:0").second, 0);
  peer_->Kill();
  // Waits until the host has been told of the closed pipe. Without this a call below might still
  // go out as if the peer lived, and would then wait on a clock that nobody moves.
  ASSERT_TRUE(callbacks_.WaitCalls(1));
  // The clock never moves: these return only because the channel is closed.
  EXPECT_EQ(proxy_->getTrackCount(), -1);
  track_.name = "before";
  EXPECT_EQ(proxy_->getTrackInfo(0, &track_), kRkNoReplyResult);
  EXPECT_EQ(track_.name, "before");
  EXPECT_EQ(proxy_->getDurationMs(), -1);
  // One report in all, although three calls failed after it: the loss of the peer is told once,
  // not once per call.
  EXPECT_EQ(callbacks_.Calls(), std::vector<std::string>{"onError(1001,11090101)"});
}

TEST_F(RkPlayerProxyPeerTest, CallbacksReachTheHostAndEachGetsAnEmptyReply) {
  ConnectPeer();
  EXPECT_EQ(Serve([&] { return proxy_->setMessageCallback(&callbacks_); }, "bool", "i32:0").second, 0);
  EXPECT_EQ(Serve([&] { return proxy_->setVideoFrameCallback(&callbacks_); }, "bool", "i32:0").second, 0);
  EXPECT_EQ(Serve([&] { return proxy_->setAudioFrameCallback(&callbacks_); }, "bool", "i32:0").second, 0);

  // The blocks, as a child's stub writes them.
  RkFrameTransferBuffer video(u"RK_SHARED_MEMORY_VideoFrame_" + RkFrameTransferBuffer::Number(this),
                              RkSharedMemoryBuffer::MODE_WRITER);
  RkFrame* picture = rkmp::rkFrameAllocVideo(RK_PIX_FMT_YUV420P, 8, 6);
  picture->data[0][5] = 99;
  picture->pts = 40;
  // WritePicture fills this in. The message carries only the block's name and this size, while the
  // picture itself stays in shared memory.
  uint32_t videoSize = 0;
  ASSERT_EQ(video.WritePicture(picture, videoSize), 0);
  RkFrameTransferBuffer audio(u"RK_SHARED_MEMORY_AideoFrame_" + RkFrameTransferBuffer::Number(this),
                              RkSharedMemoryBuffer::MODE_WRITER);
  RkFrame* sound = rkmp::rkFrameAllocAudio(RK_SAMPLE_FMT_FLTP, 16, 2);
  sound->planes[1][3] = 77;  // the second channel crosses too
  sound->pts = 41;
  uint32_t audioSize = 0;
  ASSERT_EQ(audio.WriteAudio(sound, audioSize), 0);

  struct Row {
    std::string send;  // command and values
    std::string call;  // what the host hears; "" for nothing
  };
  // Rows with an empty call are requests the host has to answer without calling anything: object
  // information of type 502, which has no text, a block size of 0 and a command it does not know.
  const Row rows[] = {
      {"0 i32:6 i64:-9 i32:1000 i32:11000001", "onASyncCallResult(6,-9,1000,11000001)"},
      {"1 i32:3 i64:5000000000 i64:-1", "onInfoLong(3,5000000000,-1)"},
      {"2 i32:501 str:" + textHex("#EXT-X-TAG"), "onInfoObject(501,#EXT-X-TAG)"},
      {"2 i32:502", ""},
      {"3 i32:1210 i32:11030001", "onError(1210,11030001)"},
      {"4 wstr:" + wideUnits(video.Name()) + " u32:" + std::to_string(videoSize) + " i32:-1 i32:0",
       "video(0,8x6,40,99,-1,0)"},
      {"4 wstr:" + wideUnits(video.Name()) + " u32:0 i32:-1 i32:0", ""},  // block size 0: nothing
      {"5 wstr:" + wideUnits(audio.Name()) + " u32:" + std::to_string(audioSize) + " i32:3", "audio(2,16,41,77,3)"},
      {"9 i32:1", ""},  // an unknown command
  };
  // Grows along with the rows, since Calls() returns everything heard so far. A row that should be
  // silent is checked by the list staying as it was.
  std::vector<std::string> expected;
  int id = 500;
  for (const Row& row : rows) {
    ++id;
    // Here the peer asks and the host answers: kind 2 is the request and category 3 the callbacks.
    // The id is the peer's own choice and must come back in the reply.
    ASSERT_EQ(peer_->Do("send 2 " + std::to_string(id) + " 3 " + row.send), "sent");
    const std::string command = row.send.substr(0, row.send.find(' '));
    // The reply is kind 1 with an empty payload, shown as "-". Reading it first also orders the
    // test: it is sent after the host's callback has run, so Calls() can be compared without
    // waiting.
    EXPECT_EQ(peer_->Do("recv"), "msg 1 " + std::to_string(id) + " 3 " + command + " 0 -") << row.send;
    if (!row.call.empty()) expected.push_back(row.call);
    EXPECT_EQ(callbacks_.Calls(), expected) << row.send;
  }
  rkmp::rkFrameRelease(picture);
  rkmp::rkFrameRelease(sound);
}

TEST_F(RkPlayerProxyPeerTest, SlotsThatNeverReachTheChildSendNothing) {
  // The peer is connected so that a request sent by mistake would be the first thing it decodes
  // further down.
  ConnectPeer();
  EXPECT_EQ(proxy_->prepare(), 0);
  EXPECT_EQ(proxy_->setOptionObject(5, &config_), 11000001);
  EXPECT_EQ(proxy_->setDemuxerCallback(nullptr), 0);
  EXPECT_EQ(proxy_->setPostProcessFrameCallback(nullptr), 0);
  EXPECT_EQ(proxy_->setExternalAVSyncClockGetter(nullptr), 0);
  // The proxy hands out the same object each time, also after a real call has gone through.
  IRkWindowsPresenter* presenter = proxy_->getPresenter();
  ASSERT_NE(presenter, nullptr);
  EXPECT_EQ(proxy_->getPresenter(), presenter);
  // The next request the peer sees is the next real call.
  EXPECT_EQ(Serve([&] { return proxy_->getTrackCount(); }, "-", "i32:2"),
            std::make_pair(std::string("2 2 16 rest 0"), 2));
  EXPECT_EQ(proxy_->getPresenter(), presenter);
}

// The child's stub may connect after CreatePlayer has returned: the first
// calls are held until it does.
TEST_F(RkPlayerProxyPeerTest, CallsMadeBeforeTheChildConnectsAreHeldUntilItDoes) {
  // Only the peer's init is done here; its connect comes after both calls are under way.
  peer_ = std::make_unique<PipePeer>("client", kPlayerPipe);
  ASSERT_EQ(peer_->Do("init"), "init 0");
  auto config = vantel::testing::asyncCall([&] { return proxy_->setInitConfig(&config_); });
  clock_.waitForDeadline(clock_.nowUs() + RkIpcChannel::kReplyWaitUs);  // waiting for its reply
  auto callback = vantel::testing::asyncCall([&] { return proxy_->setMessageCallback(&callbacks_); });
  // The clock has not moved, so both calls wait for the same moment. Starting the search at 1
  // passes over the first call's wait; otherwise it would be found again and the second call might
  // not have been made yet.
  clock_.waitForDeadline(clock_.nowUs() + RkIpcChannel::kReplyWaitUs, 1);
  ASSERT_EQ(peer_->Do("connect"), "sent");
  std::string first = peer_->Do("decode config");
  std::string second = peer_->Do("decode bool");
  // The two were written in the order of their calls.
  ASSERT_EQ(first.substr(0, 6), "msg 2 ");
  std::istringstream a(first), b(second);
  // The five words are msg, kind, id, category and command, so index 2 is the id needed for the
  // reply and index 4 the command: 0 for the configuration, 29 for the callback.
  std::string w[5], v[5];
  for (auto& x : w) a >> x;
  for (auto& x : v) b >> x;
  EXPECT_EQ(w[4], "0");
  EXPECT_EQ(v[4], "29");
  // Finding the last section followed by "rest 0" shows that the whole configuration was held, not
  // just its beginning.
  EXPECT_NE(first.find("1{13:6162} rest 0"), std::string::npos) << first;
  EXPECT_NE(second.find(" 0 rest 0"), std::string::npos) << second;
  ASSERT_EQ(peer_->Do("send 1 " + w[2] + " 2 0 i32:0"), "sent");
  ASSERT_EQ(peer_->Do("send 1 " + v[2] + " 2 29 i32:0"), "sent");
  EXPECT_EQ(config.get(), 0);
  EXPECT_EQ(callback.get(), 0);
}

TEST_F(RkPlayerProxyPeerTest, RepliesThatCannotBeReadGiveTheNoReplyValueLoggedOnce) {
  ConnectPeer();
  // A value too wide for its field, missing values, a record cut short.
  EXPECT_EQ(Serve([&] { return proxy_->getTrackCount(); }, "-", "i64:5000000000").second, -1);
  // An empty reply carries no result, so it counts as unreadable rather than as 0.
  EXPECT_EQ(Serve([&] { return proxy_->prepareAsync(); }, "-", "").second, kRkNoReplyResult);
  track_.name = "before";
  // The reply's result of 0 can be read, but the record ends after its first flag. The caller must
  // get neither the 0 nor a half-filled record, which is why the name is checked next.
  EXPECT_EQ(Serve([&] { return proxy_->getTrackInfo(2, &track_); }, "i32", "i32:0 bool:1").second, kRkNoReplyResult);
  EXPECT_EQ(track_.name, "before");
  EXPECT_EQ(Serve([&] { return proxy_->getPropertyLong(1); }, "i32", "").second, kRkNoReplyResult);
  // Four replies failed above, yet the line was written once.
  EXPECT_EQ(log_.Count("cannot be read"), 1);
  // A good reply still reads.
  EXPECT_EQ(Serve([&] { return proxy_->getTrackCount(); }, "-", "i32:3").second, 3);
}

TEST_F(RkPlayerProxyPeerTest, ASnapshotComesBackAsAFrame) {
  ConnectPeer();
  RkFrameTransferBuffer snapshot(u"RK_SHARED_MEMORY_GetSnapshot_" + RkFrameTransferBuffer::Number(this),
                                 RkSharedMemoryBuffer::MODE_WRITER);
  RkFrame* picture = rkmp::rkFrameAllocVideo(RK_PIX_FMT_BGRA, 6, 4);
  picture->data[0][5] = 123;
  uint32_t size = 0;
  ASSERT_EQ(snapshot.WritePicture(picture, size), 0);
  // Released before the call, so the pixel checked below can only come from the shared block.
  rkmp::rkFrameRelease(picture);
  auto [request, frame] = Serve([&] { return proxy_->getSnapshot(RK_PIX_FMT_BGRA, 6, 4); }, "i32,u32,u32",
                                "i32:0 wstr:" + wideUnits(snapshot.Name()) + " u32:" + std::to_string(size));
  // Width 6 and height 4 cross ahead of the format, 28, though the call names the format first.
  EXPECT_EQ(request, "2 2 41 6 4 28 rest 0");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 6);
  EXPECT_EQ(frame->format, RK_PIX_FMT_BGRA);
  EXPECT_EQ(frame->data[0][5], 123);
  // The frame belongs to the caller, who has to release it.
  rkmp::rkFrameRelease(frame);
  // A failed snapshot names no buffer: no frame.
  EXPECT_EQ(
      Serve([&] { return proxy_->getSnapshot(RK_PIX_FMT_BGRA, 6, 4); }, "i32,u32,u32", "i32:11090010 wstr:- u32:0"),
      std::make_pair(std::string("2 2 41 6 4 28 rest 0"), static_cast<RkFrame*>(nullptr)));
}

// Once a setter returns, no handler is still in a call of the callback it
// replaced: the host may free that listener at once.
TEST_F(RkPlayerProxyPeerTest, ASetterWaitsForTheRunningCallOfTheOldCallback) {
  ConnectPeer();
  // Info 1 blocks until released; any other info is a probe that only counts.
  struct BlockingCallback : RecordingHostCallbacks {
    // The test waits on entered to know that the old callback is running, and sets release to let
    // it go on. Each promise can be set only once, so info 1 may be sent only once.
    std::promise<void> entered, release;
    std::atomic<bool> returned{false};
    std::atomic<int> probes{0};
    void onInfoLong(int32_t type, int64_t, int64_t) override {
      if (type != 1) {
        ++probes;
        return;
      }
      entered.set_value();
      release.get_future().wait();
      // Set as the last step, so whoever sees it true knows that the call has done all its work.
      returned = true;
    }
  } blocking;
  EXPECT_EQ(Serve([&] { return proxy_->setMessageCallback(&blocking); }, "bool", "i32:0").second, 0);
  ASSERT_EQ(peer_->Do("send 2 900 3 1 i32:1 i64:2 i64:3"), "sent");
  blocking.entered.get_future().wait();
  std::atomic<bool> setterReturned{false};
  // A plain bool is enough: the setter's thread writes it, and the test reads it only after
  // setter.get(), which orders the two.
  bool oldCallReturnedFirst = false;
  auto setter = vantel::testing::asyncCall([&] {
    const int32_t r = proxy_->setMessageCallback(nullptr);
    // Read directly after the setter returns. If the setter did not wait for the running call,
    // this would be false, as that call stays blocked until the test releases it.
    oldCallReturnedFirst = blocking.returned;
    setterReturned = true;
    return r;
  });
  // On every way out, also when a check below stops the test, the blocked
  // call is released and has returned before the callback goes, and a
  // setter whose request went unanswered loses its peer: else the setter,
  // the blocked call and the test would wait for ever.
  struct Unblock {
    // Declared after the callback and the setter's result, this object is destroyed before them,
    // so both still exist while its destructor runs.
    BlockingCallback& blocking;
    PipePeer& peer;
    bool released = false, answered = false;
    void Release() {
      // The flag lets the test release the call itself and the destructor repeat the request;
      // setting the promise twice would throw.
      if (!released) blocking.release.set_value();
      released = true;
    }
    ~Unblock() {
      Release();
      while (!blocking.returned) std::this_thread::yield();
      if (!answered) peer.Kill();
    }
  } unblock{blocking, *peer_};
  // The setter takes the old callback out before it waits: once a probe
  // calls nothing, the setter is waiting for the blocked call. Each probe's
  // reply goes after its call, and the setter's request cannot come first.
  for (int id = 901;; ++id) {
    // A probe that leaves the count as it was reached no callback. Probes are answered while info
    // 1 is still blocked, so handlers run side by side.
    const int before = blocking.probes;
    ASSERT_EQ(peer_->Do("send 2 " + std::to_string(id) + " 3 1 i32:2 i64:0 i64:0"), "sent");
    ASSERT_EQ(peer_->Do("recv"), "msg 1 " + std::to_string(id) + " 3 1 0 -");
    if (blocking.probes == before) break;
  }
  EXPECT_FALSE(setterReturned);
  unblock.Release();
  // The blocked call's reply and the setter's request both follow the old
  // call's return, on two threads: they may reach the peer in either order.
  std::vector<std::string> lines = {peer_->Do("recv"), peer_->Do("recv")};
  // Sorting puts the reply, "msg 1 ...", ahead of the request, "msg 2 ...", whichever arrived
  // first.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines[0], "msg 1 900 3 1 0 -");
  std::istringstream words(lines[1]);
  std::string w[7];
  for (auto& x : w) words >> x;
  // The id, word 2, is left out because the proxy chose it; it is used for the reply below.
  EXPECT_EQ(w[0] + " " + w[1] + " " + w[3] + " " + w[4], "msg 2 2 29") << lines[1];
  EXPECT_EQ(w[6], kOneArchive + "0101") << "the clear flag, true";
  ASSERT_EQ(peer_->Do("send 1 " + w[2] + " 2 29 i32:0"), "sent");
  // Set only once the reply is out. From here on the destructor must not kill the peer, as the
  // setter can finish by itself.
  unblock.answered = true;
  EXPECT_EQ(setter.get(), 0);
  EXPECT_TRUE(oldCallReturnedFirst);
}

}  // namespace

namespace {

TEST_F(RkPlayerProxyPeerTest, APipeThatCannotBeServedFailsInitWithItsLogLine) {
  // The fixture's proxy serves the pipe already: a second owner is refused.
  RkPlayerProxy second(clock_);
  // The object stays usable after the failure: the calls below answer instead of waiting, though
  // this clock is never advanced.
  EXPECT_EQ(second.Init(kPlayerPipe), 11090014);
  EXPECT_EQ(log_.Count("Player proxy channel Init failed:5"), 1);
  EXPECT_EQ(second.getPresenter(), nullptr);
  EXPECT_EQ(second.getTrackCount(), -1) << "no channel: the no-reply value at once";
}

}  // namespace
