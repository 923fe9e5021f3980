// The viewer's pipe client and exports end to end: the client runs in a
// driver program of its own (PagrinClientDriver.cpp), the messenger is a
// Python peer written from the pipe's message formats alone
// (tools/pagrin_peer/pagrin_peer.py), which serves the pipe and prints every
// frame it receives as one JSON line. The heartbeat runs on the driver's
// manual clock: no test waits for real time.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "apps/docviewer/ipc_client/PagrinIpcClient.h"
#include "apps/docviewer/office_view/JsonHelpers.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using vantel::testing::ChildProcess;

constexpr int kRequestType = 0x4F0016;
constexpr int kControlType = 0x4F001A;

std::string binDir() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return dir ? dir : ".";
}

Json::Value parse(const std::string& line) {
  auto value = docviewer::JsonParse(line);
  return value ? *value : Json::Value();
}

Json::Value settings() {
  std::ifstream in(DOCVIEWER_IPC_SETTINGS);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  return parse(text);
}

// One line of a child, as JSON; null at the end of its output.
Json::Value nextJson(ChildProcess& child) {
  auto line = child.readLine();
  return line ? parse(*line) : Json::Value();
}

class PagrinClientE2E : public ::testing::Test {
 protected:
  void SetUp() override { channel_ = settings()["channel"].asString(); }

  std::unique_ptr<ChildProcess> startPeer(std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {"/usr/bin/python3", PAGRIN_PEER_SCRIPT, "--settings", DOCVIEWER_IPC_SETTINGS};
    argv.insert(argv.end(), options.begin(), options.end());
    auto peer = std::make_unique<ChildProcess>(argv);
    const Json::Value first = nextJson(*peer);
    EXPECT_TRUE(first.isMember("listening")) << peer->output();
    return peer;
  }

  std::unique_ptr<ChildProcess> startDriver(std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {binDir() + "/pagrin_client_driver", "--manual-clock", "--log", log_.path() + "/"};
    argv.insert(argv.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(argv);
  }

  // Sends a driver command and returns its acknowledgement; the other lines
  // that came first are added to `seen`.
  Json::Value command(ChildProcess& driver, const std::string& text, std::vector<Json::Value>* seen = nullptr) {
    driver.write(text + "\n");
    const std::string op = text.substr(0, text.find(' '));
    for (;;) {
      Json::Value line = nextJson(driver);
      if (line.isNull()) {
        ADD_FAILURE() << "driver ended during " << text << ": " << driver.output();
        return line;
      }
      if (line.isObject() && line["ok"].asString() == op) return line;
      if (seen) seen->push_back(line);
    }
  }

  void peerDo(ChildProcess& peer, const Json::Value& cmd) { peer.write(docviewer::JsonToString(cmd) + "\n"); }
  // The peer closes the channel; returns once the driver heard the loss.
  void closePeer(ChildProcess& peer, ChildProcess& driver) {
    Json::Value close(Json::objectValue);
    close["op"] = "close";
    peerDo(peer, close);
    driverLine(driver, [](const Json::Value& l) { return l["event"].asInt() == 2; });
  }

  // The peer's next frame line (skipping accept notes).
  Json::Value nextFrame(ChildProcess& peer) {
    for (;;) {
      Json::Value line = nextJson(peer);
      if (line.isNull() || line.isMember("size") || line.isMember("closed")) return line;
    }
  }

  // Waits until the driver prints a line that `match` accepts; the lines
  // before it go to `seen`.
  Json::Value driverLine(ChildProcess& driver, const std::function<bool(const Json::Value&)>& match,
                         std::vector<Json::Value>* seen = nullptr) {
    for (;;) {
      Json::Value line = nextJson(driver);
      if (line.isNull() || match(line)) return line;
      if (seen) seen->push_back(line);
    }
  }

  // Connects a fresh driver to a fresh peer and checks the hello.
  void connectBoth(std::unique_ptr<ChildProcess>& peer, std::unique_ptr<ChildProcess>& driver,
                   std::vector<std::string> options = {}) {
    peer = startPeer();
    driver = startDriver(std::move(options));
    command(*driver, "connect");
    const Json::Value hello = nextFrame(*peer);
    ASSERT_EQ(hello["name"].asString(), "request_common_ipc") << peer->output();
    driverLine(*driver, [](const Json::Value& l) { return l["event"].asInt() == 1; });
  }

  // The log's text as the independent reader reads it.
  std::string logText() {
    std::string files;
    for (const auto& e : std::filesystem::directory_iterator(log_.path() + "/VantelPagrin"))
      if (e.path().extension() == ".hlog") files = e.path().string();
    const auto r = vantel::testing::runProcess({"/usr/bin/python3", HLOG_READER_SCRIPT, files});
    EXPECT_EQ(r.status, 0) << r.describe();
    return r.out;
  }

  static int exitStatus(ChildProcess& child) {
    const auto status = child.wait();
    if (!status || !WIFEXITED(*status)) return -1;
    return WEXITSTATUS(*status);
  }

  platform::runtime::testing::TempRuntimeDir rt_;
  vantel::testing::TempDir log_;
  std::string channel_;
};

std::string helloBody(const std::string& channel) {
  return "{\"appId\":\"" + channel +
         "\",\"jsapiName\":\"request_common_ipc\",\"reqData\":\"client say hello ...\",\"taskId\":0}";
}

TEST_F(PagrinClientE2E, WithoutAPipeRequestsWaitThenFollowTheHelloInTheOrderMade) {
  auto driver = startDriver();
  command(*driver, "connect");
  Json::Value state = command(*driver, "state");
  EXPECT_FALSE(state["connected"].asBool());
  EXPECT_FALSE(state["heartbeat"].asBool());
  EXPECT_EQ(state["channel"].asString(), channel_);
  // Made in this order; an equal request twice.
  for (const char* request : {"request 1 0 reportKVData zz", "request 2 0 reportKVData aa",
                              "request 1 0 reportKVData zz", "request 3 0 addToFav mm"})
    EXPECT_TRUE(command(*driver, request)["sent"].asBool()) << request;
  state = command(*driver, "state");
  EXPECT_FALSE(state["connected"].asBool());
  EXPECT_FALSE(state["heartbeat"].asBool());

  auto peer = startPeer();
  command(*driver, "connect");
  const Json::Value hello = nextFrame(*peer);
  EXPECT_EQ(hello["type"].asInt(), kRequestType);
  EXPECT_EQ(hello["routing"].asInt(), -2);
  EXPECT_EQ(hello["flags"].asInt(), 0);
  EXPECT_EQ(hello["name"].asString(), "request_common_ipc");
  EXPECT_TRUE(hello["encrypted"].asBool());
  EXPECT_EQ(hello["body"].asString(), helloBody(channel_));
  std::vector<std::string> queued;
  for (int i = 0; i < 4; ++i) {
    const Json::Value frame = nextFrame(*peer);
    ASSERT_TRUE(frame.isMember("body")) << peer->output();
    queued.push_back(parse(frame["body"].asString())["reqData"].asString());
    EXPECT_EQ(frame["name"].asString(), "request_common_ipc");
  }
  EXPECT_EQ(queued, (std::vector<std::string>{"zz", "aa", "zz", "mm"}));
  driverLine(*driver, [](const Json::Value& l) { return l["event"].asInt() == 1; });
  state = command(*driver, "state");
  EXPECT_TRUE(state["connected"].asBool());
  EXPECT_TRUE(state["heartbeat"].asBool());
  command(*driver, "quit");
  EXPECT_EQ(exitStatus(*driver), 0);
}

TEST_F(PagrinClientE2E, AnswersReachTheirEventsDecrypted) {
  std::unique_ptr<ChildProcess> peer, driver;
  connectBoth(peer, driver);
  EXPECT_TRUE(command(*driver, "request 5 10001 addToFav doc")["sent"].asBool());
  EXPECT_TRUE(command(*driver, "request 6 10000 forwardToFriends doc")["sent"].asBool());
  // A task whose answer is awaited is refused; event 0 never blocks a task id.
  EXPECT_FALSE(command(*driver, "request 6 10000 forwardToFriends again")["sent"].asBool());
  EXPECT_TRUE(command(*driver, "request 7 0 notifyServerClientClose x")["sent"].asBool());
  EXPECT_TRUE(command(*driver, "request 7 0 notifyServerClientClose y")["sent"].asBool());
  for (int i = 0; i < 4; ++i) nextFrame(*peer);

  // Unknown tasks and a task sent with event 0 have no effect; another
  // password decrypts to an empty answer.
  Json::Value answer(Json::objectValue);
  answer["op"] = "answer";
  for (int task : {99, 7}) {
    answer["task"] = task;
    answer["text"] = "ignored";
    peerDo(*peer, answer);
  }
  answer["task"] = 5;
  answer["text"] = "{\"fav\":\"ok \\u00e9\"}";
  peerDo(*peer, answer);
  answer["task"] = 6;
  answer["text"] = "forwarded";
  answer["password"] = "another";
  peerDo(*peer, answer);
  std::vector<Json::Value> seen;
  const Json::Value fav = driverLine(
      *driver, [](const Json::Value& l) { return l["event"].asInt() == 10001; }, &seen);
  EXPECT_EQ(fav["task"].asInt(), 5);
  EXPECT_EQ(fav["answer"].asString(), "{\"fav\":\"ok \\u00e9\"}");
  const Json::Value fwd = driverLine(
      *driver, [](const Json::Value& l) { return l["event"].asInt() == 10000; }, &seen);
  EXPECT_EQ(fwd["task"].asInt(), 6);
  EXPECT_EQ(fwd["answer"].asString(), "");
  EXPECT_TRUE(seen.empty()) << docviewer::JsonToString(seen[0]);
  // Answered: task 6 may be asked again.
  EXPECT_TRUE(command(*driver, "request 6 10000 forwardToFriends again")["sent"].asBool());
  command(*driver, "quit");
  EXPECT_EQ(exitStatus(*driver), 0);
}

TEST_F(PagrinClientE2E, ControlEventsOfTheMessenger) {
  std::unique_ptr<ChildProcess> peer, driver;
  connectBoth(peer, driver);
  Json::Value control(Json::objectValue);
  control["op"] = "control";
  for (int ignored : {0, 1, 5, 9999, 10001, -2}) {
    control["event"] = ignored;
    control["data"] = "/ignored";
    peerDo(*peer, control);
  }
  control["event"] = 4;
  control["data"] = "/tmp/next file.pdf";
  peerDo(*peer, control);
  control["event"] = 3;
  peerDo(*peer, control);
  control["event"] = 2;
  peerDo(*peer, control);
  bool page = false, front = false, closed = false;
  std::vector<Json::Value> others;
  while (!(page && front && closed)) {
    const Json::Value line = nextJson(*driver);
    ASSERT_FALSE(line.isNull()) << driver->output();
    if (line.isObject() && line["page"].asString() == "/tmp/next file.pdf")
      page = true;
    else if (line == Json::Value("front"))
      front = true;
    else if (line.isObject() && line["event"].asInt() == 2)
      closed = true;
    else
      others.push_back(line);
  }
  EXPECT_TRUE(others.empty()) << docviewer::JsonToString(others[0]);
  // Event 2 closes the window, not the link.
  EXPECT_TRUE(command(*driver, "state")["connected"].asBool());
  command(*driver, "quit");
  EXPECT_EQ(exitStatus(*driver), 0);
}

// A request to show another file is carried out beside the channel's reader:
// while the page is busy with one file, a backlog of 200,000 more requests
// and the heartbeat answers behind them are read at once, each answer counts
// in its round, and of the backlog only the newest file is shown next. (One
// file shown in full used to hold the reader; 200,000 such requests did it as
// well, and 20,000 show the same.)
TEST_F(PagrinClientE2E, HeartbeatAnswersCountBehindABacklogWhileThePageIsBusy) {
  std::unique_ptr<ChildProcess> peer, driver;
  connectBoth(peer, driver, {"--page-waits"});
  const auto pageIs = [](const std::string& path) {
    return [path](const Json::Value& l) { return l.isObject() && l["page"].asString() == path; };
  };
  Json::Value open(Json::objectValue);
  open["op"] = "control";
  open["event"] = 4;
  open["data"] = "/first.pdf";
  peerDo(*peer, open);
  ASSERT_FALSE(driverLine(*driver, pageIs("/first.pdf")).isNull()) << driver->output();
  // The page is busy with the first file from now on.
  open["data"] = "/backlog.pdf";
  open["repeat"] = 20000;
  peerDo(*peer, open);
  open["data"] = "/newest.pdf";
  open.removeMember("repeat");
  peerDo(*peer, open);
  Json::Value answer(Json::objectValue);
  answer["op"] = "control";
  answer["event"] = 10002;
  Json::Value marker(Json::objectValue);
  marker["op"] = "control";
  marker["event"] = 3;
  std::vector<Json::Value> seen;
  for (int round = 1; round <= 4; ++round) {
    command(*driver, "tick", &seen);
    EXPECT_EQ(nextFrame(*peer)["event"].asInt(), 10002) << round;
    peerDo(*peer, answer);
    peerDo(*peer, marker);
    ASSERT_EQ(driverLine(
                  *driver, [](const Json::Value& l) { return l == Json::Value("front"); }, &seen),
              Json::Value("front"))
        << round << driver->output();
  }
  EXPECT_TRUE(command(*driver, "state", &seen)["connected"].asBool());
  for (const auto& line : seen) EXPECT_FALSE(line.isMember("page")) << docviewer::JsonToString(line);
  // Released, the page shows the newest file (its line may come before the
  // acknowledgement) and nothing of the backlog.
  seen.clear();
  command(*driver, "release", &seen);
  if (std::none_of(seen.begin(), seen.end(), pageIs("/newest.pdf"))) {
    ASSERT_FALSE(driverLine(*driver, pageIs("/newest.pdf"), &seen).isNull()) << driver->output();
  }
  command(*driver, "sync", &seen);
  for (const auto& line : seen) EXPECT_FALSE(pageIs("/backlog.pdf")(line));
  command(*driver, "quit");
  EXPECT_EQ(exitStatus(*driver), 0);
}

// A file text longer than the runtime's longest address is refused as it is
// read, without copies of it piling up; one at the limit is shown.
TEST_F(PagrinClientE2E, AFileTextOverTheAddressLimitIsRefusedAsItIsRead) {
  std::unique_ptr<ChildProcess> peer, driver;
  connectBoth(peer, driver);
  const int limit = static_cast<int>(docviewer::PagrinIpcClient::kOpenFileTextLimit);
  const Json::Int64 before = command(*driver, "state")["peakKb"].asInt64();
  Json::Value open(Json::objectValue);
  open["op"] = "control";
  open["event"] = 4;
  for (const int size : {16 * 1024 * 1024, limit + 1, limit}) {
    open["data_size"] = size;
    peerDo(*peer, open);
  }
  const Json::Value shown = driverLine(*driver, [](const Json::Value& l) { return l.isMember("pageBytes"); });
  EXPECT_EQ(shown["pageBytes"].asInt(), limit);
  const Json::Int64 grown = command(*driver, "state")["peakKb"].asInt64() - before;
  std::cout << "peak memory grew by " << grown << " kB\n";
  EXPECT_LT(grown, 128 * 1024);
  command(*driver, "quit");
  EXPECT_EQ(exitStatus(*driver), 0);
  const std::string log = logText();
  EXPECT_NE(log.find("file text of 16777216 bytes refused (at most 2097152)"), std::string::npos) << log;
  EXPECT_NE(log.find("file text of 2097153 bytes refused"), std::string::npos) << log;
}

TEST_F(PagrinClientE2E, HeartbeatFramesAndThreeSilentRoundsEndTheViewer) {
  std::unique_ptr<ChildProcess> peer, driver;
  connectBoth(peer, driver);
  Json::Value answer(Json::objectValue);
  answer["op"] = "control";
  answer["event"] = 10002;
  Json::Value marker(Json::objectValue);
  marker["op"] = "control";
  marker["event"] = 3;
  // Four rounds answered: each answer is counted before the next round (the
  // marker behind it shows that the client has read it).
  for (int round = 1; round <= 4; ++round) {
    command(*driver, "tick");
    const Json::Value beat = nextFrame(*peer);
    EXPECT_EQ(beat["type"].asInt(), kControlType);
    EXPECT_EQ(beat["routing"].asInt(), 2147483647);
    EXPECT_EQ(beat["flags"].asInt(), 0);
    EXPECT_EQ(beat["event"].asInt(), 10002);
    EXPECT_EQ(beat["data"].asString(), "");
    EXPECT_EQ(beat["channel"].asString(), channel_);
    EXPECT_EQ(beat["message"].asString(), "server say hello ...");
    peerDo(*peer, answer);
    peerDo(*peer, marker);
    driverLine(*driver, [](const Json::Value& l) { return l == Json::Value("front"); });
  }
  // The answer to the fourth serves the fifth round; the heartbeats of
  // rounds 5, 6 and 7 go unanswered, and round 8 ends the process.
  for (int round = 5; round <= 7; ++round) {
    command(*driver, "tick");
    EXPECT_EQ(nextFrame(*peer)["event"].asInt(), 10002) << round;
    EXPECT_TRUE(command(*driver, "state")["connected"].asBool()) << round;
  }
  driver->write("tick\n");
  EXPECT_EQ(exitStatus(*driver), 3);
  // The log was closed before the end: its last lines are in the file.
  const std::string log = logText();
  EXPECT_NE(log.find("heartbeat: no answer in 3 rounds, ending"), std::string::npos) << log;
}

TEST_F(PagrinClientE2E, AClosedPeerEndsTheViewerAtTheNextRound) {
  std::unique_ptr<ChildProcess> peer, driver;
  connectBoth(peer, driver);
  closePeer(*peer, *driver);
  EXPECT_FALSE(command(*driver, "state")["connected"].asBool());
  driver->write("tick\n");
  EXPECT_EQ(exitStatus(*driver), 3);
  const std::string log = logText();
  EXPECT_NE(log.find("channel err,kill self"), std::string::npos) << log;
  EXPECT_NE(log.find("heartbeat: channel down, ending"), std::string::npos) << log;
}

// The heartbeat's end asks the viewer to close and waits on the client's
// clock: a viewer that closes ends the process itself, in order, at once; one
// that never closes is waited for five seconds of that clock and no longer.
class PagrinClientE2EHeartbeatEnd : public PagrinClientE2E {
 protected:
  // A driver whose heartbeat went three rounds unanswered and asked the
  // viewer to close.
  void silentUntilClosing() {
    connectBoth(peer_, driver_, {"--close-hook"});
    // The third round's end may come before the tick's acknowledgement.
    std::vector<Json::Value> seen;
    for (int round = 1; round <= 3; ++round) {
      command(*driver_, "tick", &seen);
      EXPECT_EQ(nextFrame(*peer_)["event"].asInt(), 10002) << round;
    }
    const auto isClosing = [](const Json::Value& l) { return l.isObject() && l["closing"].asBool(); };
    if (std::none_of(seen.begin(), seen.end(), isClosing)) {
      ASSERT_TRUE(isClosing(driverLine(*driver_, isClosing))) << driver_->output();
    }
  }

  std::unique_ptr<ChildProcess> peer_, driver_;
};

TEST_F(PagrinClientE2EHeartbeatEnd, AViewerThatClosesEndsItAtOnce) {
  ASSERT_NO_FATAL_FAILURE(silentUntilClosing());
  // No time passes on the clock.
  driver_->write("closed\n");
  EXPECT_EQ(exitStatus(*driver_), 3);
  const std::string log = logText();
  EXPECT_NE(log.find("heartbeat: no answer in 3 rounds, ending"), std::string::npos) << log;
  EXPECT_EQ(log.find("did not"), std::string::npos) << log;
}

TEST_F(PagrinClientE2EHeartbeatEnd, AViewerThatNeverClosesIsWaitedForFiveSecondsOfTheClock) {
  ASSERT_NO_FATAL_FAILURE(silentUntilClosing());
  // Up until the last microsecond of the wait the process stands.
  command(*driver_, "advance " + std::to_string(docviewer::PagrinIpcClient::kCloseWaitUs - 1));
  EXPECT_TRUE(command(*driver_, "state")["connected"].asBool());
  driver_->write("advance 1\n");
  EXPECT_EQ(exitStatus(*driver_), 3);
  const std::string log = logText();
  EXPECT_NE(log.find("viewer did not close within 5 s, ending"), std::string::npos) << log;
}

// Once the viewer's loop has ended the viewer ends the process in order: with
// 0 while the messenger is there, else with 3, and the heartbeat, which had
// found the channel down, leaves that end to it.
TEST_F(PagrinClientE2E, WhileTheMessengerIsThereTheViewerEndsAsUsual) {
  std::unique_ptr<ChildProcess> peer, driver;
  connectBoth(peer, driver);
  EXPECT_TRUE(command(*driver, "claim")["normal"].asBool());
  command(*driver, "quit");
  EXPECT_EQ(exitStatus(*driver), 0);
}

TEST_F(PagrinClientE2E, AfterAFailedChannelTheViewerEndsWithThree) {
  for (const bool roundFirst : {false, true}) {
    SCOPED_TRACE(roundFirst ? "after the heartbeat's round" : "before the heartbeat's round");
    std::unique_ptr<ChildProcess> peer, driver;
    connectBoth(peer, driver, {"--close-hook"});
    closePeer(*peer, *driver);
    if (roundFirst) {
      // The round finds the channel down and asks the viewer to close.
      driver->write("tick\n");
      ASSERT_TRUE(driverLine(*driver, [](const Json::Value& l) { return l["closing"].asBool(); })["closing"].asBool());
    }
    EXPECT_FALSE(command(*driver, "claim")["normal"].asBool());
    driver->write("closed\n");
    EXPECT_EQ(exitStatus(*driver), 3);
    const std::string log = logText();
    EXPECT_NE(log.find("channel err,kill self"), std::string::npos) << log;
    EXPECT_EQ(log.find("did not"), std::string::npos) << log;
  }
}

TEST_F(PagrinClientE2E, AnOversizedHeaderEndsTheChannel) {
  std::unique_ptr<ChildProcess> peer, driver;
  connectBoth(peer, driver);
  Json::Value raw(Json::objectValue);
  raw["op"] = "raw";
  // 2^31 bytes announced, none sent.
  raw["hex"] =
      "00000080"
      "01000000"
      "18004f00"
      "00000000";
  peerDo(*peer, raw);
  driverLine(*driver, [](const Json::Value& l) { return l["event"].asInt() == 2; });
  driver->write("tick\n");
  EXPECT_EQ(exitStatus(*driver), 3);
  const std::string log = logText();
  EXPECT_NE(log.find("frame of 2147483648 bytes announced (at most 134217728), channel closed"), std::string::npos)
      << log;
}

TEST_F(PagrinClientE2E, TenThousandRandomFramesAreSkippedOrHandledAndTheLinkGoesOn) {
  std::unique_ptr<ChildProcess> peer, driver;
  connectBoth(peer, driver);
  EXPECT_TRUE(command(*driver, "request 20000 42 ping x")["sent"].asBool());
  nextFrame(*peer);
  Json::Value random(Json::objectValue);
  random["op"] = "random";
  random["count"] = 10000;
  random["seed"] = 20261216;
  peerDo(*peer, random);
  Json::Value answer(Json::objectValue);
  answer["op"] = "answer";
  answer["task"] = 20000;
  answer["text"] = "pong";
  peerDo(*peer, answer);
  const Json::Value pong = driverLine(*driver, [](const Json::Value& l) { return l["event"].asInt() == 42; });
  EXPECT_EQ(pong["answer"].asString(), "pong");
  EXPECT_TRUE(command(*driver, "state")["connected"].asBool());
  command(*driver, "quit");
  EXPECT_EQ(exitStatus(*driver), 0);
  EXPECT_NE(logText().find("bad message,size="), std::string::npos);
}

TEST_F(PagrinClientE2E, AChannelNameThatCannotBeAPipeNameGivesNoChannel) {
  auto driver = startDriver();
  command(*driver, "connect " + std::string(300, 'n'));
  const Json::Value state = command(*driver, "state");
  EXPECT_FALSE(state["connected"].asBool());
  EXPECT_FALSE(state["heartbeat"].asBool());
  command(*driver, "quit");
  EXPECT_EQ(exitStatus(*driver), 0);
  EXPECT_NE(logText().find(" is no usable pipe name (error "), std::string::npos);
}

// The report carried by a request frame: the body's reqData, parsed.
Json::Value reportOf(const Json::Value& frame) { return parse(parse(frame["body"].asString())["reqData"].asString()); }

TEST_F(PagrinClientE2E, ExportsTurnReportsIntoRequests) {
  std::unique_ptr<ChildProcess> peer, driver;
  connectBoth(peer, driver, {"--version", "2147483648", "--app-id", "cfgApp"});
  std::string upper = channel_, lower = channel_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Refused tags send nothing: the next frame is the accepted call's.
  command(*driver, "idkey " + channel_ + "x 1 1 1");
  command(*driver, "idkey " + channel_.substr(1) + " 1 1 1");
  command(*driver, "idkey " + upper + " 1685 240 1");
  Json::Value frame = nextFrame(*peer);
  EXPECT_EQ(frame["body"].asString(), "{\"appId\":\"" + channel_ +
                                          "\",\"jsapiName\":\"reportIdKeyData\",\"reqData\":\"{\\\"dataArray\\\":[{"
                                          "\\\"id\\\":1788,\\\"key\\\":240,\\\"value\\\":1}]}\",\"taskId\":0}");
  command(*driver, "idkey " + lower + " 1686 3 4");
  EXPECT_EQ(docviewer::JsonToString(reportOf(nextFrame(*peer))),
            "{\"dataArray\":[{\"id\":1686,\"key\":3,\"value\":4}]}");
  command(*driver, "kv " + channel_ + " 77 a b/c%d");
  frame = nextFrame(*peer);
  EXPECT_EQ(parse(frame["body"].asString())["jsapiName"].asString(), "reportKVData");
  EXPECT_EQ(docviewer::JsonToString(reportOf(frame)),
            "{\"dataArray\":[{\"key\":77,\"value\":\"2147483648,a b/c%d\"}]}");

  // Every open result, with and without the flag: the window's state and the
  // reports, in order.
  const struct {
    int result;
    int state;
    std::vector<std::pair<int, int>> withFlag, withoutFlag;
  } rows[] = {
      {0, 0, {{1788, 28}, {1861, 13}}, {{1788, 28}, {1861, 13}}},
      {12345, 0, {{1788, 28}, {1861, 13}}, {{1788, 28}, {1861, 13}}},
      {1, 1, {{1786, 0}, {1786, 12}, {1861, 11}}, {{1786, 0}, {1861, 10}}},
      {20481, 1, {{1786, 0}, {1786, 12}, {1861, 11}}, {{1786, 0}, {1861, 10}}},
      {20482, 1, {{1786, 0}, {1786, 12}, {1861, 11}}, {{1786, 0}, {1861, 10}}},
      {20483, 1, {{1786, 0}, {1786, 12}, {1861, 11}}, {{1786, 0}, {1861, 10}}},
      {20484, 1, {{1786, 0}, {1786, 12}, {1861, 11}}, {{1786, 0}, {1861, 10}}},
      {258, 2, {{1787, 0}, {1787, 12}, {1861, 9}}, {{1787, 0}, {1861, 8}}},
      {130, 3, {{1785, 0}, {1785, 12}, {1861, 7}}, {{1785, 0}, {1861, 6}}},
      {66, 4, {{1788, 0}, {1788, 12}, {1861, 5}}, {{1788, 0}, {1861, 4}}},
      {257, 5, {{1787, 1}, {1787, 13}, {1861, 9}}, {{1787, 1}, {1861, 8}}},
      {129, 6, {{1785, 1}, {1785, 13}, {1861, 7}}, {{1785, 1}, {1861, 6}}},
      {65, 7, {{1788, 1}, {1788, 13}, {1861, 5}}, {{1788, 1}, {1861, 4}}},
  };
  for (const auto& row : rows) {
    for (int flag : {1, 0}) {
      std::vector<Json::Value> seen;
      command(*driver, "open " + lower + " " + std::to_string(row.result) + " " + std::to_string(flag), &seen);
      const auto& expected = flag ? row.withFlag : row.withoutFlag;
      std::vector<std::pair<int, int>> got;
      for (size_t i = 0; i < expected.size(); ++i) {
        const Json::Value item = reportOf(nextFrame(*peer))["dataArray"][0];
        got.emplace_back(item["id"].asInt(), item["key"].asInt());
        EXPECT_EQ(item["value"].asInt(), 1);
      }
      EXPECT_EQ(got, expected) << row.result << " flag " << flag;
      // The window hears the state before the reports go out (same thread).
      if (row.state == 0) {
        EXPECT_TRUE(seen.empty()) << row.result;
      } else {
        ASSERT_EQ(seen.size(), 1u) << row.result;
        EXPECT_EQ(seen[0]["state"].asInt(), row.state);
      }
    }
  }
  // Log text is a format of its own: "% s" is a conversion.
  command(*driver, "log " + upper + " opened 100% sure");
  command(*driver, "log " + channel_ + "x refused");
  command(*driver, "quit");
  EXPECT_EQ(exitStatus(*driver), 0);
  const std::string log = logText();
  EXPECT_NE(log.find(") :opened 100<NULL>ure"), std::string::npos) << log;
  EXPECT_EQ(log.find("refused"), std::string::npos);
  EXPECT_NE(log.find(") :{\"dataArray\":[{\"id\":1686,\"key\":3,\"value\":4}]}"), std::string::npos);
}

// Before the channel name is known a report carries the configured app id,
// which is then also its password.
TEST_F(PagrinClientE2E, AReportBeforeTheChannelNameCarriesTheConfiguredAppId) {
  auto driver = startDriver({"--app-id", "cfgApp"});
  command(*driver, "idkey " + channel_ + " 5 6 7");
  auto peer = startPeer({"--also-password", "cfgApp"});
  command(*driver, "connect");
  EXPECT_EQ(nextFrame(*peer)["name"].asString(), "request_common_ipc");  // the hello
  const Json::Value frame = nextFrame(*peer);
  EXPECT_EQ(frame["password"].asString(), "cfgApp");
  const Json::Value body = parse(frame["body"].asString());
  EXPECT_EQ(body["appId"].asString(), "cfgApp");
  EXPECT_EQ(docviewer::JsonToString(reportOf(frame)), "{\"dataArray\":[{\"id\":5,\"key\":6,\"value\":7}]}");
  command(*driver, "quit");
  EXPECT_EQ(exitStatus(*driver), 0);
}

TEST_F(PagrinClientE2E, SceneThreeReportsAreBare) {
  std::unique_ptr<ChildProcess> peer, driver;
  connectBoth(peer, driver, {"--scene", "3", "--version", "2147483648"});
  command(*driver, "idkey " + channel_ + " 1685 5 6");
  EXPECT_EQ(docviewer::JsonToString(reportOf(nextFrame(*peer))), "{\"id\":1788,\"key\":5,\"value\":6}");
  command(*driver, "kv " + channel_ + " 9 a b/c\xc3\xa9");
  EXPECT_EQ(docviewer::JsonToString(reportOf(nextFrame(*peer))),
            "{\"key\":9,\"valuer\":\"2147483648%2Ca+b%2Fc%C3%A9\"}");
  command(*driver, "quit");
  EXPECT_EQ(exitStatus(*driver), 0);
}

TEST_F(PagrinClientE2E, EightThreadsCallingTheExportsLoseNothing) {
  std::unique_ptr<ChildProcess> peer, driver;
  connectBoth(peer, driver);
  constexpr int kThreads = 8, kCalls = 100;
  command(*driver, "threads " + std::to_string(kThreads) + " " + std::to_string(kCalls));
  std::set<std::pair<int, int>> got;
  for (int i = 0; i < kThreads * kCalls; ++i) {
    const Json::Value item = reportOf(nextFrame(*peer))["dataArray"][0];
    EXPECT_EQ(item["id"].asInt(), 7000);
    got.emplace(item["key"].asInt(), item["value"].asInt());
  }
  EXPECT_EQ(got.size(), static_cast<size_t>(kThreads * kCalls));
  command(*driver, "quit");
  EXPECT_EQ(exitStatus(*driver), 0);
}

}  // namespace
