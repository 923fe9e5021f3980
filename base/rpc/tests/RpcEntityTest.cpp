// Dispatch, calls and the watchdog of the RPC entity. Requests and expected
// replies are built with cereal, independently of the entity's own archive.
#include "base/rpc/RpcEntity.h"

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/rpc/Base64.h"
#include "base/rpc/testing/RecordingLogger.h"
#include "base/rpc/testing/ServerRoutines.h"
#include "support/testing/AsyncCall.h"
#include "support/testing/ManualClock.h"
#include "support/TextConv.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcTypes.h"

namespace {

using rpc::RpcEntity;
using rpc::RpcResult;
using rpc::testing::RecordingLogger;
using rpc::testing::echo;
using rpc::testing::mallocCopy;

// Writes the values one after another in cereal's binary form, with no header. A string is a
// 64-bit length and its characters, so "hi" takes 8 + 2 = 10 bytes.
template <class... T>
std::string cer(const T&... v) {
  std::ostringstream os;
  {
    // The archive ends before the text is taken, as cereal advises, because some of its archives
    // finish their output only on destruction.
    cereal::BinaryOutputArchive ar(os);
    ar(v...);
  }
  return os.str();
}

// Success reply of a value, as cereal writes it.
template <class T>
std::string okReply(const T& value) {
  // A reply is a 16-bit code, a message and the value. For an int32 that makes 2 + 8 + 4 = 14
  // bytes, the 8 being the length of the empty message.
  return cer(int16_t{0}, std::string(), value);
}
// A void result still carries one zero byte in place of a value, so this reply has 2 + 8 + 1 = 11
// bytes.
const std::string kVoidReply = cer(int16_t{0}, std::string(), int8_t{0});

std::string decode(const std::string& text) { return rpc::base64_decode(text); }

struct ScanItem {
  std::string data;
  int32_t format = 0;
  double x = 0, y = 0;
  template <class A>
  void serialize(A& ar) {
    // This order is the wire order. Cereal and the entity's archive both go through this template,
    // so the tests compare how the two write the fields, not which order is right.
    ar(data, format, x, y);
  }
};
struct ScanResult {
  std::vector<ScanItem> items;
  template <class A>
  void serialize(A& ar) {
    // Cereal writes a 64-bit count and then the items, so an empty result is eight zero bytes.
    ar(items);
  }
};
struct Param {
  int32_t id = -1;
  std::u16string path;
  float volume = 100;
  template <class A>
  void serialize(A& ar) {
    ar(id, path, volume);
  }
};

// Global because free functions and Host methods both write it. It has no lock: in the dispatch
// tests the handler has run by the time dispatch returns.
std::string g_seen;  // what the last handler was called with

std::string u8(const std::u16string& s) { return support::utf16ToUtf8(s); }

struct Host {
  // The comma operator records the call first and then yields the right-hand value as the result.
  // Other handlers with a result use the same form.
  std::string hi() { return g_seen = "hi()", "hello"; }
  void exitProcess() { g_seen = "exitProcess()"; }
  void initPlayer(const Param& p) {
    g_seen = "initPlayer(" + std::to_string(p.id) + "," + u8(p.path) + "," + std::to_string(p.volume) + ")";
  }
  // The result depends on the argument, so the reply also proves that the bool arrived: true gives
  // 7, false 8.
  int createPlayerCore(bool b) { return g_seen = "createPlayerCore(" + std::to_string(b) + ")", b ? 7 : 8; }
  void start(int id) { g_seen = "start(" + std::to_string(id) + ")"; }
  void setAudioMute(int id, bool m) { g_seen = "setAudioMute(" + std::to_string(id) + "," + std::to_string(m) + ")"; }
  void seekToAsync(int id, int64_t pos, int mode, int64_t x) {
    g_seen = "seek(" + std::to_string(id) + "," + std::to_string(pos) + "," + std::to_string(mode) + "," +
             std::to_string(x) + ")";
  }
  // For id 2 this is 2000000000001, which does not fit in 32 bits, so a shortened result would be
  // noticed.
  int64_t getDurationMs(int id) { return g_seen = "dur(" + std::to_string(id) + ")", id * 1000000000000LL + 1; }
  // The request carries the handle as a uint32; 0x10203 is recorded as 66051.
  void setVideoSurface(int id, rpc::WindowHandle h) {
    g_seen = "surface(" + std::to_string(id) + "," + std::to_string(h) + ")";
  }
  void setAudioVolume(int id, float v) { g_seen = "volume(" + std::to_string(id) + "," + std::to_string(v) + ")"; }
  void setDataSource(int id, const std::u16string& media, const std::u16string& path, bool b) {
    g_seen = "ds(" + std::to_string(id) + "," + u8(media) + "," + u8(path) + "," + std::to_string(b) + ")";
  }
  // Takes its strings by value where setDataSource takes them by const reference; bind must accept
  // both forms.
  void setLoaderSource(int id, std::u16string media, std::u16string path, int64_t size, bool b) {
    g_seen = "ls(" + std::to_string(id) + "," + u8(media) + "," + u8(path) + "," + std::to_string(size) + "," +
             std::to_string(b) + ")";
  }
  void resize(int id, int w, int h) {
    g_seen = "resize(" + std::to_string(id) + "," + std::to_string(w) + "," + std::to_string(h) + ")";
  }
};

// A free function, bound without an object. Its test value 4000000000 is above the int32 range, so
// a signed reading would show.
void setUin(uint32_t uin) { g_seen = "setUin(" + std::to_string(uin) + ")"; }
int resampleImage(const std::u16string& in, const std::u16string& out, rpc::SizePair size) {
  g_seen = "resample(" + u8(in) + "," + u8(out) + "," + std::to_string(size.width) + "x" +
           std::to_string(size.height) + ")";
  return 0;
}
// Returns its last argument, so the reply shows that n was read correctly after two strings of
// variable length.
int decodeImage(std::u16string in, std::u16string out, int n) { return g_seen = "decode(" + u8(in) + "," + u8(out) + ")", n; }
ScanResult scanQRCode(const std::u16string& path) {
  g_seen = "scan(" + u8(path) + ")";
  // Two items, one filled and one with an empty text and zeros, so both kinds pass through the
  // nested vector.
  return {{{"hello", 11, 1.5, 2.5}, {"", 0, 0, 0}}};
}
ScanResult scanBuffer(const std::vector<uint8_t>& grey, int w, int h) {
  g_seen = "scanBuffer(" + std::to_string(grey.size()) + "," + std::to_string(w) + "," + std::to_string(h) + ")";
  return {};
}

class RpcEntityDispatchTest : public ::testing::Test {
 protected:
  // Methods are bound together with a pointer to host, free functions alone. The bound set covers
  // results of void, text, numbers and structures.
  void SetUp() override {
    server.as_server();
    server.bind("hi", &Host::hi, &host);
    server.bind("exitprocess", &Host::exitProcess, &host);
    server.bind("setUin", &setUin);
    server.bind("ipc_initPlayer", &Host::initPlayer, &host);
    server.bind("ipc_createPlayerCore", &Host::createPlayerCore, &host);
    server.bind("ipc_start", &Host::start, &host);
    server.bind("ipc_setAudioMute", &Host::setAudioMute, &host);
    server.bind("ipc_seekToAsync", &Host::seekToAsync, &host);
    server.bind("ipc_getDurationMs", &Host::getDurationMs, &host);
    server.bind("ipc_setVideoSurface", &Host::setVideoSurface, &host);
    server.bind("ipc_setAudioVolume", &Host::setAudioVolume, &host);
    server.bind("ipc_setDataSource", &Host::setDataSource, &host);
    server.bind("ipc_setLoaderSource", &Host::setLoaderSource, &host);
    server.bind("ipc_resize", &Host::resize, &host);
    server.bind("ipc_resampleImage", &resampleImage);
    server.bind("ipc_decodeImage", &decodeImage);
    server.bind("ipc_scanQRCode", &scanQRCode);
    server.bind("IpcScanQRCode", &scanBuffer);
  }
  std::string dispatch(const std::string& request) {
    // Clearing first means that a record left by an earlier request cannot pass for this one, and
    // an empty record proves that no handler ran.
    g_seen.clear();
    return decode(server.dispatch(request.data(), static_cast<uint32_t>(request.size())));
  }

  // The order of the members matters: the logger is there before the entity logs its first line,
  // and host outlives the server that keeps pointers to it.
  RecordingLogger log;
  Host host;
  RpcEntity server;
};

TEST_F(RpcEntityDispatchTest, EverySignatureOfTheHostRoundTrips) {
  using S = std::string;
  using W = std::u16string;
  // Building the table calls scanQRCode for its expected reply and so writes g_seen; dispatch
  // clears that before the first request is checked.
  struct Case {
    std::string request, reply, seen;
  } cases[] = {
      {cer(S("hi")), okReply(S("hello")), "hi()"},
      {cer(S("exitprocess")), kVoidReply, "exitProcess()"},
      {cer(S("setUin"), uint32_t{4000000000u}), kVoidReply, "setUin(4000000000)"},
      {cer(S("ipc_initPlayer"), Param{5, u"/a.mp4", 50.0f}), kVoidReply, "initPlayer(5,/a.mp4,50.000000)"},
      {cer(S("ipc_createPlayerCore"), true), okReply(int32_t{7}), "createPlayerCore(1)"},
      {cer(S("ipc_start"), int32_t{-1}), kVoidReply, "start(-1)"},
      {cer(S("ipc_setAudioMute"), int32_t{3}, true), kVoidReply, "setAudioMute(3,1)"},
      {cer(S("ipc_seekToAsync"), int32_t{1}, int64_t{90000}, int32_t{2}, int64_t{-1}), kVoidReply,
       "seek(1,90000,2,-1)"},
      {cer(S("ipc_getDurationMs"), int32_t{2}), okReply(int64_t{2000000000001}), "dur(2)"},
      {cer(S("ipc_setVideoSurface"), int32_t{1}, uint32_t{0x10203}), kVoidReply, "surface(1,66051)"},
      {cer(S("ipc_setAudioVolume"), int32_t{1}, 0.5f), kVoidReply, "volume(1,0.500000)"},
      {cer(S("ipc_setDataSource"), int32_t{1}, W(u"m1"), W(u"/v.mkv"), false), kVoidReply, "ds(1,m1,/v.mkv,0)"},
      {cer(S("ipc_setLoaderSource"), int32_t{1}, W(u"m"), W(u"p"), int64_t{1} << 40, true), kVoidReply,
       "ls(1,m,p,1099511627776,1)"},
      {cer(S("ipc_resize"), int32_t{1}, int32_t{640}, int32_t{360}), kVoidReply, "resize(1,640,360)"},
      {cer(S("ipc_resampleImage"), W(u"i"), W(u"o"), rpc::SizePair{320, 240}), okReply(int32_t{0}),
       "resample(i,o,320x240)"},
      {cer(S("ipc_decodeImage"), W(u"i"), W(u"o"), int32_t{9}), okReply(int32_t{9}), "decode(i,o)"},
      {cer(S("ipc_scanQRCode"), W(u"/qr.png")), okReply(scanQRCode(u"/qr.png")), "scan(/qr.png)"},
      {cer(S("IpcScanQRCode"), std::vector<uint8_t>(12, 0x80), int32_t{4}, int32_t{3}), okReply(ScanResult{}),
       "scanBuffer(12,4,3)"},
      // Bytes after the last argument are ignored.
      {cer(S("ipc_start"), int32_t{4}, S("trailing")), kVoidReply, "start(4)"},
  };
  // The reply shows what was sent back and g_seen what the handler received, so an argument
  // misread by a void function is caught as well.
  for (const auto& c : cases) {
    EXPECT_EQ(dispatch(c.request), c.reply) << c.seen;
    EXPECT_EQ(g_seen, c.seen);
  }
}

TEST_F(RpcEntityDispatchTest, UnknownNamesGetCodeOneAndNothingElse) {
  // A failure reply ends after the message, with no value: 2 + 8 + 25 = 35 bytes for "nosuch". The
  // int32 argument in the request is not looked at.
  EXPECT_EQ(dispatch(cer(std::string("nosuch"), int32_t{1})), cer(int16_t{1}, std::string("function not bind: nosuch")));
  EXPECT_TRUE(log.has("E RpcEntity: function not bind: nosuch"));
  // Names compare byte for byte.
  EXPECT_EQ(dispatch(cer(std::string("Hi"))), cer(int16_t{1}, std::string("function not bind: Hi")));
  EXPECT_EQ(g_seen, "");
}

TEST_F(RpcEntityDispatchTest, TheLaterBindingOfANameWins) {
  // The setUp binding of this name takes an int and this one a uint32. Both are four bytes, so
  // only the record tells which function ran.
  server.bind("ipc_start", &setUin);  // same argument bytes, other function
  EXPECT_EQ(dispatch(cer(std::string("ipc_start"), uint32_t{8})), kVoidReply);
  EXPECT_EQ(g_seen, "setUin(8)");
}

// An unreadable request gets no reply text: dispatch logs it and throws, and the caller has to
// handle the exception.
TEST_F(RpcEntityDispatchTest, UnreadableRequestsThrowAndTheServerServesOn) {
  // The name claims 2^62 characters but only nine follow, so the length must be checked against
  // what is left before memory is taken for it.
  std::string lyingName = cer(uint64_t{1} << 62) + "ipc_start";
  std::string cutArgs = cer(std::string("ipc_setAudioMute"), int32_t{3});  // the bool is missing
  // The name and the id are readable; then a UTF-16 text claims 2^61 units, which is 2^62 bytes,
  // and nothing follows.
  std::string lyingArg = cer(std::string("ipc_setDataSource"), int32_t{1}, uint64_t{1} << 61);
  // The first two requests fail at the name: one is empty, the other holds only two of the eight
  // length bytes.
  for (const std::string& bad : {std::string(), std::string("\x05\x00", 2), lyingName, cutArgs, lyingArg}) {
    EXPECT_THROW(server.dispatch(bad.data(), static_cast<uint32_t>(bad.size())), rpc::ArchiveError);
  }
  EXPECT_EQ(log.countPrefix("E RpcEntity: dispatch func["), 5u);
  // Name and id have been read when the one-byte bool is found missing, so the line can name the
  // function and give 1 wanted and 0 left.
  EXPECT_TRUE(log.has("E RpcEntity: dispatch func[ipc_setAudioMute] request unreadable: archive read wanted 1 bytes, 0 left"));
  EXPECT_EQ(dispatch(cer(std::string("ipc_start"), int32_t{1})), kVoidReply);
}

TEST(RpcEntityTest, OnlyTheServerEntityDispatches) {
  RecordingLogger log;
  RpcEntity e;
  // The unary plus turns the lambda into a plain function pointer, the same kind of argument as
  // &setUin.
  e.bind("hi", +[]() -> std::string { return "hello"; });
  const std::string req = cer(std::string("hi"));
  // The function is bound, yet an entity without a role answers with empty text and does not
  // throw. The binding made before as_server still holds afterwards.
  EXPECT_EQ(e.dispatch(req.data(), static_cast<uint32_t>(req.size())), "");
  EXPECT_EQ(e.mode(), 0);
  e.as_server();
  EXPECT_EQ(e.name(), "__rpc_server");
  EXPECT_EQ(decode(e.dispatch(req.data(), static_cast<uint32_t>(req.size()))), okReply(std::string("hello")));
  EXPECT_TRUE(log.has("I RpcEntity: RpcEntity()"));
  EXPECT_TRUE(log.has("I RpcEntity: as_server()"));
}

// ---- calls ---------------------------------------------------------------------

// The transport of the calling tests: a script of what the next call does.
std::mutex g_mu;
std::condition_variable g_cv;
// Loop hands the request to g_peer in this process and Block holds the call until release(). The
// other modes each produce one kind of failed or scripted reply.
enum class Mode { Loop, Throw, Null, Empty, Text, Block } g_mode = Mode::Loop;
// The transport reads this and g_text without g_mu, so they may change only while no other thread
// is in a call.
int32_t g_throwCode = 0;
std::string g_text;
int g_blocked = 0;
// Stays set once release() has run, so later calls in Block mode pass straight through until SetUp
// resets it.
bool g_release = false;
std::vector<std::string> g_requests;
// Not owned; it points to the fixture's peer between SetUp and TearDown.
RpcEntity* g_peer = nullptr;

char* scriptedTransport(const unsigned char* data, int32_t len) {
  std::string req(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
  Mode mode;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_requests.push_back(req);
    // The mode is copied so that the switch runs without the lock. Block locks g_mu again, which
    // would deadlock if it were still held, and a call keeps the mode it began with.
    mode = g_mode;
  }
  switch (mode) {
    case Mode::Loop:
      return mallocCopy(g_peer->dispatch(req.data(), static_cast<uint32_t>(req.size())));
    case Mode::Throw:
      throw platform::rpc::RpcException(g_throwCode);
    case Mode::Null:
      return nullptr;
    case Mode::Empty:
      return mallocCopy("");
    case Mode::Text:
      return mallocCopy(g_text);
    case Mode::Block: {
      std::unique_lock<std::mutex> lock(g_mu);
      // Counted before the wait and under the same lock, so when waitBlocked(n) returns true, n
      // calls have really entered the transport.
      ++g_blocked;
      g_cv.notify_all();
      g_cv.wait(lock, [] { return g_release; });
      --g_blocked;
      // A blocked call ends with a void success whatever its name, so it need not be bound at the
      // peer.
      return mallocCopy(rpc::base64_encode(reinterpret_cast<const unsigned char*>(kVoidReply.data()), kVoidReply.size()));
    }
  }
  return nullptr;
}

int add(int a, int b) { return a + b; }
void nothing() {}

class RpcEntityCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer.as_server();
    peer.bind("add", &add);
    peer.bind("echo", &echo);
    peer.bind("hi", +[]() -> std::string { return "hello"; });
    peer.bind("onConnect", +[](std::string, std::string) {});
    peer.bind("nothing", &nothing);
    g_peer = &peer;
    g_mode = Mode::Loop;
    g_release = false;
    g_requests.clear();
  }
  void TearDown() override {
    // Lets go calls still held when a test ends early; g_peer is cleared only after that.
    release();
    // Asynchronous calls of these tests have finished before each test returns.
    g_peer = nullptr;
  }
  void setMode(Mode m) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_mode = m;
  }
  bool waitBlocked(int n) {
    std::unique_lock<std::mutex> lock(g_mu);
    // Counts the calls held at the same time, not those made so far, so a test raises n by one for
    // each further call it blocks.
    return g_cv.wait_for(lock, std::chrono::seconds(30), [&] { return g_blocked >= n; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(g_mu);
      g_release = true;
    }
    g_cv.notify_all();
  }

  RecordingLogger log;
  RpcEntity peer;
};

TEST_F(RpcEntityCallTest, SynchronousCallsReturnTheDecodedReply) {
  RpcEntity client;
  client.setTimeoutMs(0);
  client.as_client("player", &scriptedTransport);
  auto sum = client.call<int>("add", 2, 40);
  EXPECT_EQ(sum.errCode, 0);
  EXPECT_EQ(sum.value, 42);
  // Name and arguments follow each other without a count or type marks: 8 + 3 + 4 + 4 = 19 bytes.
  EXPECT_EQ(g_requests.back(), cer(std::string("add"), int32_t{2}, int32_t{40})) << "request bytes as cereal writes";

  const std::string big(100 * 1024, 'z');
  EXPECT_EQ(client.call<std::string>("echo", big).value, big);
  EXPECT_EQ(client.call<void>("nothing").errCode, 0);

  // Here the transport worked and the peer refused, so code and message are the peer's own. A
  // failed transport gives "call error." instead.
  auto missing = client.call<int>("nosuch");
  EXPECT_EQ(missing.errCode, 1);
  EXPECT_EQ(missing.errMsg, "function not bind: nosuch");

  EXPECT_EQ(client.call<std::string>("hi").value, "hello");
  // The prefix stops before the measured time, which differs from run to run.
  EXPECT_EQ(log.countPrefix("I RpcEntity: call func[add], is_success=1, cost "), 1u);
  EXPECT_EQ(log.countPrefix("I RpcEntity: call func[nosuch], is_success=0, cost "), 1u);
  EXPECT_EQ(log.countPrefix("I RpcEntity: call func[hi]"), 0u) << "probes are not logged";
}

TEST_F(RpcEntityCallTest, FailedTransportsBecomeResultCodes) {
  RecordingLogger& l = log;
  {
    RpcEntity none;
    none.setTimeoutMs(0);
    // With no transport at all the code is -1 as for a bad reply, but the message stays empty.
    none.as_client("player", nullptr);
    auto r = none.call<int>("add", 1, 2);
    EXPECT_EQ(r.errCode, -1);
    EXPECT_EQ(r.errMsg, "");
    EXPECT_TRUE(l.has("E RpcEntity: net_call m_callFunc is null."));
  }
  RpcEntity client;
  client.setTimeoutMs(0);
  client.as_client("player", &scriptedTransport);
  // Only a thrown RpcException is reported to the logger as an exception; a missing or unreadable
  // reply just yields -1. "AAAA" decodes to three zero bytes, too few for code and message length,
  // and "***" decodes to nothing.
  struct Case {
    const char* what;
    Mode mode;
    int32_t code;
    std::string text;
    int16_t errCode;
    bool reported;
  } cases[] = {
      {"server unavailable", Mode::Throw, 1722, "", 1722, true},
      {"access denied", Mode::Throw, 5, "", 5, true},
      {"a wide code keeps its low 16 bits", Mode::Throw, 0x12345678, "", 0x5678, true},
      {"negative code", Mode::Throw, -500, "", -500, true},
      {"no reply text", Mode::Null, 0, "", -1, false},
      {"empty reply text", Mode::Empty, 0, "", -1, false},
      {"reply shorter than the record", Mode::Text, 0, "AAAA", -1, false},
      {"reply that is no Base64 at all", Mode::Text, 0, "***", -1, false},
      {"reply with a lying text length", Mode::Text, 0,
       rpc::base64_encode(reinterpret_cast<const unsigned char*>("\x00\x00\xff\xff\xff\xff\xff\xff\xff\x7f"), 10),
       -1, false},
  };
  for (const auto& c : cases) {
    // Counts and reports below are for one case each, so the lines of the previous case have to
    // go.
    l.clear();
    setMode(c.mode);
    g_throwCode = c.code;
    g_text = c.text;
    auto r = client.call<int>("add", 1, 2);
    EXPECT_EQ(r.errCode, c.errCode) << c.what;
    EXPECT_EQ(r.errMsg, "call error.") << c.what;
    // A failed call leaves the value at zero, so callers must look at errCode to tell it from a
    // real 0.
    EXPECT_EQ(r.value, 0) << c.what;
    auto ex = l.exceptions();
    if (c.reported) {
      ASSERT_EQ(ex.size(), 1u) << c.what;
      EXPECT_EQ(ex[0].entity, "player");
      EXPECT_EQ(ex[0].key, "add");
      // The report keeps the full 32-bit code while the result has only its low half: 0x12345678
      // is reported whole and returned as 0x5678.
      EXPECT_EQ(ex[0].code, c.code);
      EXPECT_EQ(ex[0].message, "");
      EXPECT_TRUE(l.has("E RpcEntity: net_call reply is empty.")) << c.what;
    } else {
      EXPECT_TRUE(ex.empty()) << c.what;
    }
    EXPECT_EQ(l.countPrefix("I RpcEntity: call func[add], is_success=0"), 1u) << c.what;
  }
}

TEST_F(RpcEntityCallTest, AsynchronousCallsCompleteOnTheirOwnThread) {
  RpcEntity client;
  client.setTimeoutMs(0);
  client.as_client("player", &scriptedTransport);
  std::promise<std::pair<int, std::thread::id>> done;
  // The completion refers to a local promise, so the test must wait for it before it leaves.
  client.callAsync<int>("add", [&](const RpcResult<int>& r) { done.set_value({r.value, std::this_thread::get_id()}); },
                        20, 22);
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto [value, thread] = f.get();
  EXPECT_EQ(value, 42);
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_TRUE(log.has("I RpcEntity: callAsync func[add]"));

  // An empty completion is allowed; the call is still made.
  setMode(Mode::Block);
  client.callAsync<void>("nothing", {});
  // With no completion to wait for, the call's arrival in the transport is the only sign that it
  // was made.
  ASSERT_TRUE(waitBlocked(1));
  release();
}

// Result types of their own, so that their call counters start at 0 here.
struct KeyProbeA {
  // Reads the single zero byte that a blocked call's void reply carries, so these calls decode
  // without error.
  template <class A>
  void serialize(A& ar) {
    int8_t b = 0;
    ar(b);
  }
};
// A separate type only to get a counter of its own; the inherited serialize reads the same one
// byte.
struct KeyProbeB : KeyProbeA {};

TEST_F(RpcEntityCallTest, WatchdogReportsTheOldestCallAndClearsAllPending) {
  // The calls are timed and the watchdog paced by a manual clock: the only
  // waits below are for other threads to reach a known point (a blocked call,
  // a watchdog round that asked for its next deadline).
  constexpr int64_t kStartUs = 1000000;
  // The same length as the 20 ms set below, in the clock's microseconds; the two must change
  // together.
  constexpr int64_t kIntervalUs = 20000;
  vantel::testing::ManualClock clock(kStartUs);
  RpcEntity client;
  // Clock, time-out and interval are set before as_client, since the watchdog is already there
  // when it returns.
  client.setClock(clock);
  client.setTimeoutMs(500);
  client.setWatchdogIntervalMs(20);
  // Shared with the completion, so the promise still exists if the test stops early and the call
  // finishes later.
  auto asyncDone = std::make_shared<std::promise<void>>();
  std::future<int16_t> older, younger;
  // Whatever fails below, the blocked calls are let go before the futures
  // wait for them, so that a failure is reported instead of hanging.
  struct OnExit {
    std::function<void()> run;
    // Being declared after the two futures, this object is destroyed before them, which is what
    // makes the release come first.
    ~OnExit() { run(); }
  } releaseOnExit{[this] { release(); }};
  client.as_client("player", &scriptedTransport);
  ASSERT_TRUE(client.hasWatchdog());
  setMode(Mode::Block);
  // The first call of a result type is number 1, asynchronous or not; the
  // asynchronous one is never timed.
  client.callAsync<KeyProbeA>("onConnect", [asyncDone](const RpcResult<KeyProbeA>&) { asyncDone->set_value(); });
  std::future<void> asyncFinished = asyncDone->get_future();
  // Makes sure that onConnect has taken number 1 before the first "slow" call asks for its number.
  ASSERT_TRUE(waitBlocked(1));
  older = vantel::testing::asyncCall([&] { return client.call<KeyProbeA>("slow").errCode; });
  // The older call must have begun before the clock moves, so that its start is 1000000 and its
  // limit 1500000. The younger one starts at 1060000.
  ASSERT_TRUE(waitBlocked(2));
  clock.advance(60000);  // the younger call starts 60 ms later
  younger = vantel::testing::asyncCall([&] { return client.call<KeyProbeB>("slow").errCode; });
  ASSERT_TRUE(waitBlocked(3));

  // Exactly 500 ms old is not yet late: a round that looked at that time
  // (it asks for the deadline one interval after it) reports nothing.
  clock.advanceTo(kStartUs + 500000);
  // The deadline 1520000 can only be asked for by a round that saw 1500000, so after this wait the
  // empty report list means something.
  clock.waitForDeadline(kStartUs + 500000 + kIntervalUs);
  EXPECT_TRUE(log.exceptions().empty());
  // The asynchronous call is in the transport as well but has no entry, so two are pending and not
  // three.
  EXPECT_EQ(client.pendingCalls(), 2u);

  // The next round, one interval later: only the older call has passed its
  // 500 ms (520 against 460).
  clock.advance(kIntervalUs);
  // One report arrives at 1520000. The log is read after this wait because the watchdog writes it
  // on another thread.
  ASSERT_TRUE(log.waitExceptions(1));
  auto ex = log.exceptions();
  EXPECT_EQ(ex[0].entity, "player");
  // The key is the function name and the call's number within its result type.
  EXPECT_EQ(ex[0].key, "slow_2") << "onConnect took number 1 of this result type";
  EXPECT_EQ(ex[0].code, -500);
  EXPECT_EQ(ex[0].message, "sync call timeout, name=slow_2");
  EXPECT_EQ(client.pendingCalls(), 0u) << "every pending entry goes, not only the expired one";

  // A second past the younger call's limit, and one more watchdog round that
  // started after it (its next deadline can only be asked for by that round).
  clock.advance(1000000);
  // The clock now stands at 2520000, far beyond the younger call's limit of 1560000, so that call
  // would have been reported by this round had it kept its entry.
  clock.waitForDeadline(clock.nowUs() + kIntervalUs);
  EXPECT_EQ(log.exceptions().size(), 1u) << "the younger call lost its entry and is never reported";

  // Must come before the two get() calls, which would otherwise wait for calls that are still
  // held.
  release();
  EXPECT_EQ(older.get(), 0) << "the watchdog only reports; the call itself completes";
  EXPECT_EQ(younger.get(), 0);
  asyncFinished.wait();  // the entity outlives its asynchronous call
}

// The time-out bound of the transport on the calling thread, as each call saw it.
std::vector<int> g_boundsSeen;

// Runs on the thread that makes the call, so it sees the bound in force there, and then leaves the
// reply to scriptedTransport.
char* boundRecordingTransport(const unsigned char* data, int32_t len) {
  {
    // The lock ends with this block because scriptedTransport takes g_mu itself.
    std::lock_guard<std::mutex> lock(g_mu);
    g_boundsSeen.push_back(platform::rpc::callTimeoutMs());
  }
  return scriptedTransport(data, len);
}

// A synchronous call hands its time-out to the transport, which then does not
// wait past it for a stalled reply body; an asynchronous call has none, and no
// bound outlives its call.
TEST_F(RpcEntityCallTest, SynchronousCallsBoundTheTransportByTheirTimeout) {
  // Zero and negative time-outs both reach the transport as 0, meaning no bound. The last case has
  // a time-out of 250, but its asynchronous call still sees 0.
  struct Case {
    int timeout;
    bool async;
    int expected;
  };
  const Case cases[] = {{3000, false, 3000}, {250, false, 250}, {0, false, 0}, {-5, false, 0}, {250, true, 0}};
  for (const Case& c : cases) {
    g_boundsSeen.clear();
    RpcEntity client;
    client.setTimeoutMs(c.timeout);
    client.as_client("player", &boundRecordingTransport);
    if (c.async) {
      std::promise<int> done;
      client.callAsync<int>(
          "add", [&](const RpcResult<int>& r) { done.set_value(r.value); }, 1, 2);
      // Waiting for the value ensures that the transport has recorded its bound before the list is
      // compared.
      EXPECT_EQ(done.get_future().get(), 3);
    } else {
      EXPECT_EQ(client.call<int>("add", 1, 2).value, 3);
    }
    std::lock_guard<std::mutex> lock(g_mu);
    EXPECT_EQ(g_boundsSeen, std::vector<int>{c.expected}) << c.timeout << (c.async ? " async" : " sync");
    // Read on the test's own thread, where the synchronous calls ran: the bound is back to 0 once
    // the call has returned.
    EXPECT_EQ(platform::rpc::callTimeoutMs(), 0);
  }
}

// An interval alone does not start the watchdog; the time-out must be above zero when as_client is
// called.
TEST_F(RpcEntityCallTest, NoWatchdogWithoutAPositiveTimeout) {
  for (int timeout : {0, -1}) {
    RpcEntity client;
    client.setTimeoutMs(timeout);
    client.setWatchdogIntervalMs(10);
    client.as_client("player", &scriptedTransport);
    EXPECT_FALSE(client.hasWatchdog()) << timeout;
  }
  // An entity left as constructed has a limit of three seconds, which is why tests that want no
  // watchdog set 0 explicitly.
  RpcEntity defaults;
  EXPECT_EQ(defaults.timeoutMs(), 3000);
}

}  // namespace
