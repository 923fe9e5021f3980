// The listener's events as the messenger receives them: the request bytes of
// each call (built here with cereal, apart from the RPC library's archive),
// the log lines, and the texts of info and error types.
#include "apps/player/events/PlayerCallback.h"

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/player/events/PlayerEventTexts.h"
#include "base/log/LogCore.h"
#include "base/rpc/Base64.h"
#include "base/rpc/RpcEntity.h"
#include "base/rpc/SubProcessMgrBase.h"

namespace {

using player::PlayerCallback;

// Types count as much as values, since cereal writes each at its own width: "ipc_OnPrepared" with
// an int32_t 7 gives an 8-byte length, 14 characters and 4 bytes, 26 in all. An int64_t would add
// four and no longer match.
template <class... T>
std::string cer(const T&... v) {
  std::ostringstream os;
  {
    // The inner scope destroys the archive before the stream is read, because cereal lets an
    // archive finish its output on destruction.
    cereal::BinaryOutputArchive ar(os);
    ar(v...);
  }
  return os.str();
}

// The requests as the messenger's side received them, in arrival order.
std::mutex g_eventsMu;
// Signalled for each recorded request; requestsAfter waits on it.
std::condition_variable g_eventsCv;
std::vector<std::string> g_requests;

// Stands in for the messenger as the function the client entity calls. The request arrives as
// plain bytes and is recorded unchanged, while the reply goes back as base64 text of its cereal
// bytes.
char* recordingMessenger(const unsigned char* data, int32_t len) {
  const std::string reply = cer(int16_t{0}, std::string(), int8_t{0});
  const std::string text = rpc::base64_encode(reinterpret_cast<const unsigned char*>(reply.data()), reply.size());
  {
    // The lock ends before the notify, so a woken waiter doesn't run straight into a mutex still
    // held here.
    std::lock_guard<std::mutex> lock(g_eventsMu);
    g_requests.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
  }
  g_eventsCv.notify_all();
  // One byte more than the text, for the terminating zero that the copy includes. The block is
  // left to the caller.
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

// The info lines of the log: "<tag> <function>: <text>".
std::mutex g_linesMu;
std::vector<std::string> g_lines;

// The log sink during a test. It rebuilds each record as tag, function and level before the text,
// for example "PlayerCallback OnPrepared 2: OnPrepared, playerId=7", which leaves out the time and
// thread that change from run to run.
void captureLine(const LogRecordInfo* info, const char* text) {
  std::string t = text;
  // The text after the header "(time thread)-level/tag:".
  const size_t start = t.find("/PlayerCallback:");
  // Without the marker the text stays whole: records of other tags are stored too, and takeLines
  // sorts them out.
  if (start != std::string::npos) t = t.substr(start + std::strlen("/PlayerCallback:"));
  while (!t.empty() && t.back() == '\n') t.pop_back();
  std::lock_guard<std::mutex> lock(g_linesMu);
  // The null checks matter because a std::string can't be built from a null pointer.
  g_lines.push_back(std::string(info->tag ? info->tag : "") + " " + (info->funcName ? info->funcName : "") + " " +
                    std::to_string(info->level) + ": " + t);
}

// The host's connection, with a client entity only when a test gives one.
class FakeIpc : public rpc::SubProcessMgrBase {
 public:
  FakeIpc() : SubProcessMgrBase(nullptr, nullptr, nullptr) {}
  // The client belongs to the fixture. This body runs before the base class destructor, which
  // therefore finds no client to act on.
  ~FakeIpc() override { m_client = nullptr; }
  void useClient(rpc::RpcEntity* client) { m_client = client; }
  void onConnected() override {}
  void onDisconnected() override {}
  void registerHandlers() override {}
};

class PlayerCallbackTest : public ::testing::Test {
 protected:
  // The recorded requests and lines are globals that outlive a test, so each test starts by
  // emptying them. The level is set to info because logInfo writes nothing when that level is
  // disabled.
  void SetUp() override {
    g_requests.clear();
    g_lines.clear();
    previousSink_ = hlogSetAppender(captureLine);
    hlogSetLevel(kLevelInfo);
    client_.setTimeoutMs(0);
    client_.as_client("player", &recordingMessenger);
    ipc_.useClient(&client_);
  }
  // Puts the earlier sink back, so that log lines written after the test no longer reach
  // captureLine.
  void TearDown() override { hlogSetAppender(previousSink_); }

  // Runs `event` and waits (guard time only) for `calls` requests in all.
  std::vector<std::string> requestsAfter(const std::function<void()>& event, size_t calls) {
    event();
    std::unique_lock<std::mutex> lock(g_eventsMu);
    // The count is the total since SetUp, not the number of new requests. The predicate also
    // covers requests that arrived before the wait began. After 30 seconds whatever has arrived is
    // returned, and the caller's comparison shows what is missing.
    g_eventsCv.wait_for(lock, std::chrono::seconds(30), [&] { return g_requests.size() >= calls; });
    return g_requests;
  }
  // Returns only the listener's own lines but empties the whole list, so each call reports what
  // was logged since the one before.
  std::vector<std::string> takeLines() {
    std::lock_guard<std::mutex> lock(g_linesMu);
    std::vector<std::string> out;
    for (const auto& l : g_lines)
      if (l.rfind("PlayerCallback ", 0) == 0) out.push_back(l);
    g_lines.clear();
    return out;
  }

  HlogSink previousSink_ = nullptr;
  // Declared before ipc_ and so destroyed after it: the connection never outlives the client it
  // points to.
  rpc::RpcEntity client_;
  FakeIpc ipc_;
};

TEST_F(PlayerCallbackTest, EachEventIsOneCallWithItsArgumentsAndItsLine) {
  using S = std::string;
  using W = std::u16string;
  PlayerCallback cb(7, ipc_);
  // The values are picked to show mistakes: 1 << 40 only survives if the parameters travel as 64
  // bits, and the two 9s of the unknown error must appear nowhere. Plain info events expect a
  // request but no line.
  const struct {
    const char* what;
    std::function<void()> event;
    std::vector<std::string> requests;  // what this event adds, in order
    std::vector<std::string> lines;
  } cases[] = {
      {"prepared",
       [&] { cb.OnPrepared(nullptr); },
       {cer(S("ipc_OnPrepared"), int32_t{7})},
       {"PlayerCallback OnPrepared 2: OnPrepared, playerId=7"}},
      {"completion",
       [&] { cb.OnCompletion(nullptr); },
       {cer(S("ipc_OnCompletion"), int32_t{7})},
       {"PlayerCallback OnCompletion 2: OnCompletion, playerId=7"}},
      {"seek complete",
       [&] { cb.OnSeekComplete(nullptr); },
       {cer(S("ipc_OnSeekComplete"), int32_t{7})},
       {"PlayerCallback OnSeekComplete 2: OnSeekComplete, playerId=7"}},
      {"stop complete, and no completion",
       [&] { cb.OnStopAsyncComplete(nullptr); },
       {cer(S("ipc_OnStopAsyncComplete"), int32_t{7})},
       {"PlayerCallback OnStopAsyncComplete 2: OnStopAsyncComplete, playerId=7"}},
      {"video size",
       [&] { cb.OnVideoSizeChanged(nullptr, 640, 360); },
       {cer(S("ipc_OnVideoSizeChanged"), int32_t{7}, int32_t{640}, int32_t{360})},
       {"PlayerCallback OnVideoSizeChanged 2: OnVideoSizeChanged, playerId=7, width=640, height=360"}},
      {"a state change is not forwarded", [&] { cb.OnStateChange(nullptr, 1, 4); }, {}, {}},
      {"info 151 is a completion only",
       [&] { cb.OnInfo(nullptr, 151, 5, 6, nullptr); },
       {cer(S("ipc_OnCompletion"), int32_t{7})},
       {"PlayerCallback OnCompletion 2: OnCompletion, playerId=7"}},
      {"an unknown info type",
       [&] { cb.OnInfo(nullptr, 2, -1, int64_t{1} << 40, nullptr); },
       {cer(S("ipc_OnInfo"), int32_t{7}, W(u"Unknow Player Msg"), int64_t{-1}, int64_t{1} << 40)},
       {}},
      {"info 106",
       [&] { cb.OnInfo(nullptr, 106, 3, 4, nullptr); },
       {cer(S("ipc_OnInfo"), int32_t{7}, W(u"a video first rendering start"), int64_t{3}, int64_t{4})},
       {}},
      {"a text with its trailing blank",
       [&] { cb.OnInfo(nullptr, 6, 0, 0, nullptr); },
       {cer(S("ipc_OnInfo"), int32_t{7}, W(u"Select Program "), int64_t{0}, int64_t{0})},
       {}},
      {"an unknown error type",
       [&] { cb.OnError(nullptr, 1104, 42, 9, 9); },
       {cer(S("ipc_OnError"), int32_t{7}, W(u"Unknow Error"), int32_t{1104}, int32_t{42})},
       {"PlayerCallback OnError 2: OnError, playerId=7, error=Unknow Error, error_type=1104, error_code=42"}},
      {"error 1101",
       [&] { cb.OnError(nullptr, 1101, -5, 0, 0); },
       {cer(S("ipc_OnError"), int32_t{7}, W(u"Demuxer network error"), int32_t{1101}, int32_t{-5})},
       {"PlayerCallback OnError 2: OnError, playerId=7, error=Demuxer network error, error_type=1101, "
        "error_code=-5"}},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Requests pile up across the cases, so every comparison also rechecks the order of all
    // earlier ones. The state change adds none: five are expected before it and five after.
    expected.insert(expected.end(), c.requests.begin(), c.requests.end());
    EXPECT_EQ(requestsAfter(c.event, expected.size()), expected);
    EXPECT_EQ(takeLines(), c.lines);
  }
  // Nothing late: one more event arrives right after what came before.
  expected.push_back(cer(S("ipc_OnPrepared"), int32_t{7}));
  // A case that expects no request returns without waiting, so a stray one could arrive after its
  // check. Here it would take a place in the list of twelve and break the comparison.
  EXPECT_EQ(requestsAfter([&] { cb.OnPrepared(nullptr); }, expected.size()), expected);
}

TEST_F(PlayerCallbackTest, EveryInfoAndErrorTypeSendsItsTextAndOtherTypesTheUnknownOne) {
  const auto infos = player::playerInfoTexts();
  const auto errors = player::playerErrorTexts();
  // The counts make an entry added to or lost from a table fail here, since the loops below take
  // their expectations from the same tables.
  ASSERT_EQ(infos.size(), 35u);
  ASSERT_EQ(errors.size(), 31u);
  PlayerCallback cb(3, ipc_);
  std::vector<std::string> expected;
  std::set<int32_t> known;
  for (const auto& e : infos) {
    known.insert(e.type);
    if (e.type == 151) continue;  // sent as a completion, above
    // Passing the type and its negative as the two parameters makes a swap visible.
    cb.OnInfo(nullptr, e.type, e.type, -e.type, nullptr);
    expected.push_back(
        cer(std::string("ipc_OnInfo"), int32_t{3}, std::u16string(e.text), int64_t{e.type}, int64_t{-e.type}));
    EXPECT_EQ(player::playerInfoText(e.type), std::u16string(e.text));
  }
  for (const auto& e : errors) {
    cb.OnError(nullptr, e.type, -e.type, 0, 0);
    expected.push_back(
        cer(std::string("ipc_OnError"), int32_t{3}, std::u16string(e.text), int32_t{e.type}, int32_t{-e.type}));
    EXPECT_EQ(player::playerErrorText(e.type), std::u16string(e.text));
  }
  // The event is empty because everything has been sent already; the call only waits for the 65
  // requests, 34 infos without 151 and 31 errors.
  EXPECT_EQ(requestsAfter([] {}, expected.size()), expected) << "in the order they were reported";

  // The neighbours of every known type, and the ends of the range.
  std::set<int32_t> unknownInfos = {INT32_MIN, -1, 0, INT32_MAX}, unknownErrors = {INT32_MIN, 0, 999, INT32_MAX};
  // Types just beside a known one would expose a search that settles for the nearest entry. For
  // 201 the neighbour 200 is known and skipped, while 202 is a gap and is added.
  for (const auto& e : infos)
    for (int32_t t : {e.type - 1, e.type + 1})
      if (!known.count(t)) unknownInfos.insert(t);
  std::set<int32_t> knownErrors;
  for (const auto& e : errors) knownErrors.insert(e.type);
  for (const auto& e : errors)
    for (int32_t t : {e.type - 1, e.type + 1})
      if (!knownErrors.count(t)) unknownErrors.insert(t);
  // These ask the lookups directly, with no listener or request involved.
  for (int32_t t : unknownInfos) EXPECT_EQ(player::playerInfoText(t), std::u16string(u"Unknow Player Msg")) << t;
  for (int32_t t : unknownErrors) EXPECT_EQ(player::playerErrorText(t), std::u16string(u"Unknow Error")) << t;
}

TEST_F(PlayerCallbackTest, WithoutAClientTheLinesAreWrittenAndNothingIsSent) {
  // A connection of its own that never gets a client, unlike the fixture's ipc_.
  FakeIpc unconnected;
  PlayerCallback cb(4, unconnected);
  cb.OnPrepared(nullptr);
  cb.OnInfo(nullptr, 151, 0, 0, nullptr);
  cb.OnInfo(nullptr, 105, 0, 0, nullptr);
  cb.OnError(nullptr, 1000, 0, 0, 0);
  // Four events but three lines: 151 is logged as a completion, while 105 is a plain info event
  // and leaves none.
  EXPECT_EQ(takeLines(), (std::vector<std::string>{
                             "PlayerCallback OnPrepared 2: OnPrepared, playerId=4",
                             "PlayerCallback OnCompletion 2: OnCompletion, playerId=4",
                             "PlayerCallback OnError 2: OnError, playerId=4, error=OK, error_type=1000, error_code=0",
                         }));
  EXPECT_EQ(client_.asyncCallsWaiting(), 0u);
  std::lock_guard<std::mutex> lock(g_eventsMu);
  EXPECT_TRUE(g_requests.empty());
}

}  // namespace
