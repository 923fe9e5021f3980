// The browser host end to end: the runner loads libVantelBrowserWin.so beside
// the fake web engine, as the messenger's outside sub-process does, for a
// messenger written in Python from the wire descriptions alone
// (browser_peer.py). What the host tells the engine is read from the fake's
// call log, what it tells the messenger from the peer's output, and its own
// lines from its process log through the log's independent reader.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "apps/browserhost/testing/HostLogReader.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using browserhost::testing::HostLogReader;
using vantel::testing::ChildProcess;

constexpr const char* kMarker = "%7C%24%7CINJECT_VQ_JS%7C%24%7C";  // "|$|INJECT_VQ_JS|$|", percent-encoded
// The fake's window for its object N is 0x7F000000 + N.
constexpr const char* kWindowOfObject1 = "2130706433";
// Reply records in hex: status 0, no error text (its u64 length), then the value.
const std::string kRecordHead(20, '0');
const std::string kVoid = kRecordHead + "00";
const std::string kTrue = kRecordHead + "01";
const std::string kFalse = kRecordHead + "00";
const std::string kWindow1 = kRecordHead + "0100007f";
const std::string kNoWindow = kRecordHead + "00000000";
const std::string kEmptyWide = kRecordHead + std::string(16, '0');

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string programFolder() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

std::string binPath(const std::string& name) {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

Json::Value parseJson(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &v, &errors)) << text << ": " << errors;
  return v;
}

// One call the fake engine logged, as "obj call args" for comparisons:
// `1 loadUrl ["https://a/"]`.
std::string describe(const Json::Value& entry) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return std::to_string(entry["obj"].asInt()) + " " + entry["call"].asString() + " " +
         Json::writeString(b, entry["args"]);
}

// A running peer with its host: lines read as they come.
class Peer {
 public:
  explicit Peer(std::vector<std::string> argv) : process_(argv) {
    const auto serving = process_.readLine();
    EXPECT_TRUE(serving && serving->rfind("serving vantel_", 0) == 0) << process_.output();
    if (serving) pid_ = serving->substr(15);
    const auto child = process_.readLine();
    EXPECT_TRUE(child && child->rfind("child ", 0) == 0) << process_.output();
    if (child) childPid_ = std::stoi(child->substr(6));
  }

  // Lets the peer end: it stops serving and waits for the host.
  ~Peer() {
    try {
      process_.closeStdin();
    } catch (...) {
    }
    process_.wait();
  }

  ChildProcess& process() { return process_; }
  const std::string& pid() const { return pid_; }
  pid_t childPid() const { return childPid_; }

  void write(const std::string& line) { process_.write(line + "\n"); }

  // Reads until a line starts with `prefix`; the other lines are kept for later.
  std::string next(const std::string& prefix, int guardMs = 30000) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->rfind(prefix, 0) == 0) {
        std::string line = *it;
        pending_.erase(it);
        return line;
      }
    }
    for (;;) {
      auto line = process_.readLine(guardMs);
      if (!line) {
        ADD_FAILURE() << "no line \"" << prefix << "\" in:\n" << process_.output();
        return {};
      }
      if (line->rfind(prefix, 0) == 0) return *line;
      pending_.push_back(*line);
    }
  }

  // The reply line of `call NAME ...`.
  std::string call(const std::string& command) {
    write("call " + command);
    return next("reply " + command.substr(0, command.find(' ')) + " ");
  }

  // The fake engine's answer to one control line.
  Json::Value ctl(const std::string& json) {
    write("ctl " + json);
    const std::string line = next("ctl ");
    return line.empty() ? Json::Value() : parseJson(line.substr(4));
  }

  // The child's end: "status=N".
  std::string exited(int guardMs = 30000) {
    const std::string line = next("child exited ", guardMs);
    return line.empty() ? line : line.substr(13);
  }

  // The host's connection is up: "onConnect", then "ipc_OnInitEnd" with the
  // engine's result; that line.
  std::string connected() {
    next("received onConnect(");
    return next("received ipc_OnInitEnd(");
  }

  // Ends a connected host at once: the messenger stops serving and the engine
  // asks it a question, which fails (status 3).
  std::string endHost() {
    write("stop");
    write("ctl {\"global\":\"GetVantelResInfo\",\"args\":[\"end\"]}");
    return exited();
  }

  // Ends a host whose engine is gone: the messenger stops serving and the
  // keep-alive notices within its 2000 ms period (status 3).
  std::string endByKeepAlive() {
    write("stop");
    return exited();
  }

  // Every "received" line so far, in order, without the start-up's.
  std::vector<std::string> received() const {
    std::vector<std::string> lines;
    std::istringstream in(process_.output());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("received ", 0) != 0) continue;
      if (has(line, "received onConnect(") || has(line, "received ipc_OnInitEnd(")) continue;
      lines.push_back(line.substr(9));
    }
    return lines;
  }

 private:
  ChildProcess process_;
  std::string pid_;
  pid_t childPid_ = -1;
  std::vector<std::string> pending_;
};

class BrowserHostE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("FAKE_WEB_ENGINE_LOG", fakeLogPath().c_str(), 1);
    setenv("FAKE_WEB_ENGINE_CONTROL", (rt_.path() + "/ctl").c_str(), 1);
    unsetenv("FAKE_WEB_ENGINE_INIT_RESULT");
    unsetenv("FAKE_WEB_ENGINE_VERSION");
  }
  void TearDown() override {
    for (const char* name : {"FAKE_WEB_ENGINE_LOG", "FAKE_WEB_ENGINE_CONTROL", "FAKE_WEB_ENGINE_INIT_RESULT"})
      unsetenv(name);
  }

  // A folder with the runner, the host library and (unless told otherwise)
  // the fake engine, as links on the build tree's file system.
  std::string hostFolder(bool withBridge = true) {
    const std::string dir = hostDir_.file(withBridge ? "with" : "without");
    if (fs::exists(dir + "/browser_host_runner")) return dir + "/browser_host_runner";
    fs::create_directories(dir);
    auto place = [&](const std::string& from, const std::string& name) {
      std::error_code ec;
      fs::create_hard_link(from, dir + "/" + name, ec);
      if (ec) fs::copy_file(from, dir + "/" + name, ec);
      EXPECT_FALSE(ec) << from << ": " << ec.message();
    };
    place(binPath("browser_host_runner"), "browser_host_runner");
    place(binPath("libVantelBrowserWin.so"), "libVantelBrowserWin.so");
    if (withBridge) place(programFolder() + "/libcorvane_bridge.so", "libcorvane_bridge.so");
    place(programFolder() + "/libcorvane.so", "libcorvane.so");
    return dir + "/browser_host_runner";
  }

  std::string logDir(const std::string& name = "log") { return tmp_.file(name); }
  std::string fakeLogPath() { return tmp_.file("fake-engine.jsonl"); }

  // The peer serving a host that logs into logDir(logName), with `extra` switches.
  std::unique_ptr<Peer> start(const std::vector<std::string>& extra = {}, bool withBridge = true,
                              const std::string& logName = "log") {
    std::vector<std::string> argv = {"/usr/bin/python3", BROWSER_PEER_SCRIPT, hostFolder(withBridge), logDir(logName)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Peer>(argv);
  }

  // A started peer whose host has connected, with a browser object for
  // instance 5 whose window was made.
  std::unique_ptr<Peer> startWithBrowser() {
    auto peer = start();
    peer->connected();
    EXPECT_TRUE(has(peer->call("ipc_createVdBridge b:0 s: i:5"), "bytes=0000000000000000000001"));
    EXPECT_TRUE(
        has(peer->call("ipc_createBrowserEx h:4242 w:https%3A//a.example/ i:5 r:1,2,3,4 s:"), "bytes=" + kTrue));
    return peer;
  }

  // Every call the fake engine logged, as describe() writes them.
  std::vector<std::string> fakeCalls(bool onlyObjects = false) {
    std::vector<std::string> calls;
    std::ifstream in(fakeLogPath());
    for (std::string line; std::getline(in, line);) {
      const Json::Value entry = parseJson(line);
      if (onlyObjects && entry["obj"].asInt() == 0) continue;
      calls.push_back(describe(entry));
    }
    return calls;
  }
  std::vector<Json::Value> fakeEntries() {
    std::vector<Json::Value> entries;
    std::ifstream in(fakeLogPath());
    for (std::string line; std::getline(in, line);) entries.push_back(parseJson(line));
    return entries;
  }

  std::string hostLog(const std::string& name = "log") { return logReader_.read(logDir(name)); }

  platform::runtime::testing::TempRuntimeDir rt_;
  vantel::testing::TempDir tmp_;
  vantel::testing::TempDir hostDir_{"browser-host-", programFolder()};
  HostLogReader logReader_{tmp_.path()};
};

// Start-up: the connection announces itself and the engine's result; a
// failed or missing engine is reported and the host still serves.
TEST_F(BrowserHostE2ETest, StartUpReportsTheEngineResult) {
  struct Row {
    const char* name;
    const char* initResult;  // null: the fake's default (-1)
    bool bridge;
    std::string initEnd, logLine, createAnswer;
  } rows[] = {
      {"engine ready", nullptr, true, "ipc_OnInitEnd(-1)", "init browser core ok.", kTrue},
      {"another negative result", "-2", true, "ipc_OnInitEnd(-2)", "init browser core err. retCode=-2", kTrue},
      {"engine refuses", "0", true, "ipc_OnInitEnd(0)", "init browser core err. retCode=0", kFalse},
      {"no bridge", nullptr, false, "ipc_OnInitEnd(1)", "init browser core err. retCode=1", kFalse},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.initResult)
      setenv("FAKE_WEB_ENGINE_INIT_RESULT", row.initResult, 1);
    else
      unsetenv("FAKE_WEB_ENGINE_INIT_RESULT");
    std::filesystem::remove(fakeLogPath());
    const std::string logName =
        std::string("start-") + (row.initResult ? row.initResult : "") + (row.bridge ? "" : "nb");
    auto peer = start({}, row.bridge, logName);
    const std::string connect = peer->next("received onConnect(");
    EXPECT_EQ(connect, "received onConnect(\"browser\", \"browser_" + peer->pid() + "_" +
                           std::to_string(peer->childPid()) + "\")");
    EXPECT_EQ(peer->next("received ipc_OnInitEnd("), std::string("received ") + row.initEnd);
    EXPECT_TRUE(has(peer->call("ipc_createVdBridge b:0 s: i:5"), "bytes=" + row.createAnswer));
    const bool engineUp = row.bridge && row.createAnswer == kTrue;
    EXPECT_EQ(engineUp ? peer->endHost() : peer->endByKeepAlive(), "status=3");
    const std::string log = hostLog(logName);
    EXPECT_TRUE(has(log, row.logLine)) << log;
    EXPECT_TRUE(has(log, "ipcManager init ok.")) << log;
    EXPECT_TRUE(has(log, "onDisconnected. ")) << log;
    const std::vector<std::string> calls = fakeCalls();
    if (!row.bridge) {
      EXPECT_TRUE(has(log, "load corvane_bridge.dll faild")) << log;
      EXPECT_TRUE(calls.empty());
    } else if (std::string(row.initResult ? row.initResult : "-1") == "0") {
      EXPECT_TRUE(has(log, "init corvane error")) << log;
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back(), "0 uninitCef []");
    }
  }
}

// The switches as the host reads them, seen in what it hands the engine, in
// its log and in how it connects.
TEST_F(BrowserHostE2ETest, SwitchCases) {
  const std::string dataHome = tmp_.file("data");
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  struct Row {
    const char* name;
    std::vector<std::string> extra;
    std::string exit;                   // how the host ends
    std::vector<std::string> logLines;  // in the log of the row's folder (or the default folder)
    std::string initCefEx{};            // the engine's initialisation, when the row looks at it
    bool defaultFolder = false;         // the log is in the data folder's default place
  };
  const std::vector<Row> rows = {
      {"vantel_pid present but empty wins",
       {"--vantel_pid=", "--vantal_pid={pid}"},
       "status=255",
       {"connecting. parentPid=, processName=browser", "ipcManager init faild. ret=-1"}},
      {"only vantal_pid", {"--drop=vantel_pid", "--vantal_pid={pid}"}, "status=3", {"ipcManager init ok."}},
      {"rpc_timeout not a number", {"--rpc_timeout=x12"}, "status=3", {"rpcTimeout=0", "rpc timeout=3000 ms"}},
      {"rpc_timeout given", {}, "status=3", {"rpcTimeout=1500", "rpc timeout=1500 ms"}},
      {"the engine's switches",
       {"--locale_name=zh_CN", "--res_path=/res/\xC3\xA9", "--locale_path=/loc", "--log_path=/elog", "--sub_ua=UA/1",
        "--is_store_version", "--enable_debug=0"},
       "status=3",
       {"init browser core ok."},
       R"([0,"zh_CN","/res/é","/loc","/elog",true,"UA/1",true])"},
      {"nothing for the engine", {"--locale_name=d\xC3\xA9"}, "status=3", {}, R"([0,"","","","",false,"",false])"},
      {"log folder outside ASCII: the default folder",
       {"--hlog_path=" + tmp_.file("l\xC3\xB6g")},
       "status=3",
       {"log init ok."},
       "",
       true},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    std::filesystem::remove(fakeLogPath());
    const std::string logName = "switches-" + std::to_string(i);
    auto peer = start(row.extra, true, logName);
    std::string exit;
    if (row.exit == "status=255") {
      exit = peer->exited();
    } else {
      peer->connected();
      exit = peer->endHost();
    }
    EXPECT_EQ(exit, row.exit);
    const std::string dir = row.defaultFolder ? dataHome + "/Hollund/Vantel/log/corvane" : logDir(logName);
    // The default prefix, and one separator after the folder.
    bool named = false;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const auto& e : fs::directory_iterator(dir)) named |= e.path().filename().string().rfind("corvane_", 0) == 0;
    EXPECT_TRUE(named) << dir;
    const std::string log = logReader_.read(dir);
    for (const std::string& line : row.logLines) {
      EXPECT_TRUE(has(log, line)) << line << "\n" << log;
    }
    if (row.defaultFolder) {
      EXPECT_FALSE(fs::exists(tmp_.file("l\xC3\xB6g")));
    }
    if (!row.initCefEx.empty()) {
      bool seen = false;
      for (const Json::Value& e : fakeEntries()) {
        if (e["call"].asString() != "initCefEx") continue;
        seen = true;
        EXPECT_EQ(describe(e), "0 initCefEx " + row.initCefEx);
        EXPECT_TRUE(e["main"].asBool()) << "on dllMain's thread";
      }
      EXPECT_TRUE(seen);
    }
    if (row.defaultFolder) fs::remove_all(dataHome);
  }
}

// Every operation with its reply bytes (checked with Python's base64), what
// reaches the engine and on which thread, and the stored marker script.
TEST_F(BrowserHostE2ETest, EveryOperationWithItsAnswerBytes) {
  auto peer = start();
  EXPECT_EQ(peer->connected(), "received ipc_OnInitEnd(-1)");
  // Before any browser: the reply leaves before the work, which finds nothing.
  const std::string early = peer->call("ipc_goBack i:7");
  EXPECT_TRUE(has(early, "status=0 msg=\"\" text=AAAAAAAAAAAAAAA= bytes=" + kVoid)) << early;

  struct Op {
    std::string command;
    std::string bytes;  // the reply record in hex
  };
  const std::vector<Op> ops = {
      {"ipc_createBrowser h:1 b:1 i:5", kFalse},
      {"ipc_createBrowserEx h:4242 w:https%3A//a.example/ i:6 r:0,0,1,1 s:", kFalse},  // no object for 6
      {"ipc_createVdBridge b:0 s: i:5", kTrue},
      {"ipc_createBrowserEx h:4242 w:https%3A//a.example/ i:5 r:1,2,3,4 s:any", kTrue},
      {"ipc_loadUrl i:5 w:https%3A//b.example/%E4%BD%A0", kTrue},
      {"ipc_executeJavaScript i:5 w:" + std::string(kMarker), kTrue},  // nothing stored yet: an empty script
      {"ipc_SetVqjsContent w:x%3D1", kVoid},
      {"ipc_executeJavaScript i:5 w:" + std::string(kMarker), kTrue},        // the stored one
      {"ipc_executeJavaScript i:5 w:" + std::string(kMarker) + "a", kTrue},  // as given
      {"ipc_getBrowserHwnd i:5", kWindow1},
      {"ipc_goBack i:5", kVoid},
      {"ipc_goForward i:5", kVoid},
      {"ipc_closeBrowser i:5", kVoid},
      {"ipc_reload i:5", kVoid},
      {"ipc_setDragable i:5 b:1", kVoid},
      {"ipc_setFocus i:5 b:0", kVoid},
      {"ipc_setEnableSaveImg i:5 b:1", kVoid},
      {"ipc_ClearNavigationEntry i:5", kVoid},
      {"ipc_loadUrlWithHeaders i:5 w:https%3A//c.example/ w:X-A%3A%201", kTrue},
      {"ipc_invoke i:5 w:first w:second", kEmptyWide},
      {"ipc_invoke i:9 w:first w:second", kEmptyWide},
      {"ipc_setKvInfo u:3 s:k", kVoid},
      {"ipc_setTeenagerMode b:1", kVoid},
      // A second object for 5: the first one is closed and released.
      {"ipc_createVdBridge b:1 s:again i:5", kTrue},
      {"ipc_loadUrl i:5 w:second", kTrue},
      {"ipc_uninitCef", kVoid},
      {"ipc_getBrowserHwnd i:5", kNoWindow},  // the engine is gone: not held any more
      {"ipc_loadUrl i:5 w:third", kFalse},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.command);
    const std::string reply = peer->call(op.command);
    EXPECT_TRUE(has(reply, "status=0 ")) << reply;
    EXPECT_TRUE(has(reply, " bytes=" + op.bytes)) << reply;
    if (op.bytes == kTrue) {
      EXPECT_TRUE(has(reply, "text=AAAAAAAAAAAAAAE= ")) << reply;
    }
  }
  EXPECT_EQ(peer->endByKeepAlive(), "status=3");

  const std::vector<std::string> expected = {
      "1 createVdBridge [0]",
      "1 setCallBack [true]",
      "1 createBrowserEx [4242,\"https://a.example/\",[1,2,3,4]]",
      "1 loadUrl [\"https://b.example/你\"]",
      "1 executeJavaScript [\"\"]",
      "1 executeJavaScript [\"x=1\"]",
      "1 executeJavaScript [\"|$|INJECT_VQ_JS|$|a\"]",
      "1 getHwnd []",
      "1 goBack []",
      "1 goForward []",
      "1 close []",
      "1 reload []",
      "1 setDragable [true]",
      "1 setFocus [false]",
      "1 setEnableSaveImg [true]",
      "1 ClearNavigationEntry []",
      "1 loadUrlWithHeaders [\"https://c.example/\",\"X-A: 1\"]",
      "1 invoke [\"first\",\"second\",true]",
      "2 createVdBridge [0]",
      "1 close []",
      "1 release [1]",
      "2 setCallBack [true]",
      "2 loadUrl [\"second\"]",
  };
  EXPECT_EQ(fakeCalls(true), expected);
  // Every browser call ran on the UI thread, which is dllMain's.
  for (const Json::Value& e : fakeEntries()) EXPECT_TRUE(e["main"].asBool()) << describe(e);
  const std::vector<std::string> all = fakeCalls();
  EXPECT_EQ(all.back(), "0 uninitCef []");

  const std::string log = hostLog();
  EXPECT_EQ(HostLogReader::count(log, "ipc_goBack. browser not find."), 1u) << log;
  EXPECT_EQ(HostLogReader::count(log, "ipc_invoke. browser not find."), 1u);
  EXPECT_EQ(HostLogReader::count(log, "ipc_getBrowserHwnd. browser not find."), 1u);
  EXPECT_EQ(HostLogReader::count(log, "ipc_loadUrl. browser not find."), 1u);
  EXPECT_TRUE(has(log, "ipc_goBack instanceId=7")) << log;
}

// A page's native call reaches the messenger as a title change whose title
// is the command; calls that cannot be routed send nothing.
TEST_F(BrowserHostE2ETest, NativeCallsAndAGoneRenderProcess) {
  auto peer = startWithBrowser();
  struct Row {
    std::string command;
    std::string received;  // empty: nothing is sent
  } rows[] = {
      {R"({"native":1,"url":"aGVsbG8=drumlo://doit"})", R"(ipc_OnTitleChange(5, "hello", "drumlo://doit"))"},
      {R"({"native":1,"url":"not*base64drumlo://doit"})", R"(ipc_OnTitleChange(5, "", "drumlo://doit"))"},
      {R"({"native":1,"url":"drumlo://a?next=drumlo://b"})",
       R"(ipc_OnTitleChange(5, "", "drumlo://a?next=drumlo://b"))"},
      {R"({"native":1,"url":"aGVsbG8=https://elsewhere/"})", ""},
      {R"({"native":9,"url":"aGVsbG8=drumlo://doit"})", ""},
      {R"({"gone":1})", "ipc_OnRenderProcessGone(5)"},
      {R"({"gone":9})", ""},
  };
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_TRUE(peer->ctl(row.command)["answer"].asBool()) << "posted to the UI thread";
    // The UI thread has done the posted work once a waiting operation comes back.
    peer->call("ipc_getBrowserHwnd i:5");
    if (!row.received.empty()) {
      EXPECT_EQ(peer->next("received "), "received " + row.received);
      expected.push_back(row.received);
    }
  }
  EXPECT_EQ(peer->endHost(), "status=3");
  EXPECT_EQ(peer->received(), expected);
  const std::string log = hostLog();
  EXPECT_EQ(HostLogReader::count(log, "g_JsCallNativeCallback. not find drumlo://"), 1u) << log;
  EXPECT_EQ(HostLogReader::count(log, "onJsCallNative. browser_id_map_ not find."), 1u) << log;
}

// The fourteen sink slots raised from an engine thread, as the messenger
// decodes the calls; the two questions carry its answer; the context menu
// is answered by the host alone.
TEST_F(BrowserHostE2ETest, SinkSlotsFromEngineThreads) {
  auto peer = startWithBrowser();
  struct Row {
    std::string setup;     // a peer command first, or empty
    std::string command;   // to the fake engine
    std::string answer;    // the sink's answer to the engine, as JSON
    std::string received;  // what the messenger receives, or empty
  };
  const std::vector<Row> rows = {
      {"", R"({"sink":1,"slot":0})", "null", std::string("ipc_OnAfterCreated(5, ") + kWindowOfObject1 + ")"},
      {"", R"({"sink":1,"slot":1,"args":[true,"https://p/"]})", "true", R"(ipc_OnBeforePopup(5, true, "https://p/"))"},
      {"", R"({"sink":1,"slot":2,"args":[false,"https://l/"]})", "false",
       std::string(R"(ipc_OnLoadStart(5, false, "https://l/", )") + kWindowOfObject1 + ")"},
      {"", R"({"sink":1,"slot":3,"args":[true,"https://e/"]})", "null", R"(ipc_OnLoadEnd(5, true, "https://e/"))"},
      {"", R"({"sink":1,"slot":4,"args":[false,null,-105]})", "null", R"(ipc_OnLoadError(5, false, "", -105))"},
      {"", R"({"sink":1,"slot":5,"args":["t","Title ✓"]})", "null", R"(ipc_OnTitleChange(5, "t", "Title ✓"))"},
      {"", R"({"sink":1,"slot":5,"args":["t","VANTEL_EMPTY_TITLE"]})", "null", ""},
      {"", R"({"sink":1,"slot":5,"args":["t",null]})", "null", ""},
      {"", R"({"sink":1,"slot":6,"args":[true,false]})", "null", "ipc_OnNavigateStateChange(5, true, false)"},
      {"", R"({"sink":1,"slot":7,"args":[true,13]})", "null", "ipc_OnCefKeyEvent(5, true, 13)"},
      {"", R"({"sink":1,"slot":8,"args":[26510,"copy"]})", "null", R"(ipc_OnContextMenuCommand(5, 26510, "copy"))"},
      {"answer ipc_OnCanAcessFile 0 true", R"({"sink":1,"slot":10,"args":["/tmp/f"]})", "true",
       R"(ipc_OnCanAcessFile(5, "/tmp/f"))"},
      {"answer ipc_OnCanAcessFile 0 false", R"({"sink":1,"slot":10,"args":[null]})", "false",
       R"(ipc_OnCanAcessFile(5, ""))"},
      {"", R"({"sink":1,"slot":11,"args":[true]})", "null", "ipc_OnSetFullScreen(5, true)"},
      {"answer ipc_OnGetProtocolExecutionAllow 0 true", R"({"sink":1,"slot":12,"args":["mailto:x",1]})", "true",
       R"(ipc_OnGetProtocolExecutionAllow(5, "mailto:x", 1))"},
      {"answer ipc_OnGetProtocolExecutionAllow 0 false", R"({"sink":1,"slot":12,"args":["tel:1",0]})", "false",
       R"(ipc_OnGetProtocolExecutionAllow(5, "tel:1", 0))"},
      {"", R"({"sink":1,"slot":13,"args":[false,"https://a/"]})", "null",
       R"(ipc_OnAddressChanged(5, false, "https://a/"))"},
  };
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    if (!row.setup.empty()) peer->write(row.setup);
    const Json::Value answer = peer->ctl(row.command);
    EXPECT_EQ(answer["answer"], parseJson(row.answer)) << answer.toStyledString();
    if (!row.received.empty()) {
      EXPECT_EQ(peer->next("received "), "received " + row.received);
      expected.push_back(row.received);
    }
  }

  // The context menu: the capacity and teenager mode decide; the messenger hears nothing.
  struct Menu {
    bool teenager;
    int capacity;
    std::string ids;
    int count;
  } menus[] = {
      {true, 4, "[7777,7777,7777,7777]", 0},
      {true, 5, "[132,100,101,26510,-1]", 5},
      {true, 6, "[132,100,101,26510,-1,26509]", 6},
      {false, 6, "[132,100,101,26510,-1,7777]", 5},
  };
  for (const Menu& m : menus) {
    SCOPED_TRACE(testing::Message() << "capacity " << m.capacity << " teenager " << m.teenager);
    EXPECT_TRUE(has(peer->call(std::string("ipc_setTeenagerMode b:") + (m.teenager ? "1" : "0")), "bytes=" + kVoid));
    const Json::Value answer = peer->ctl(R"({"sink":1,"slot":9,"capacity":)" + std::to_string(m.capacity) + "}");
    EXPECT_EQ(answer["answer"], Json::Value(false));
    EXPECT_EQ(answer["ids"], parseJson(m.ids));
    EXPECT_EQ(answer["count"].asInt(), m.count);
  }
  EXPECT_EQ(peer->endHost(), "status=3");
  EXPECT_EQ(peer->received(), expected);
  const std::string log = hostLog();
  EXPECT_EQ(HostLogReader::count(log, "OnTitleChange, instanceId=5"), 3u) << "logged, sent or not";
  EXPECT_TRUE(has(log, "OnLoadError, instanceId=5, errorCode=-105")) << log;
  EXPECT_EQ(HostLogReader::count(log, "OnBeforeContextMenu, instanceId=5"), 4u);
}

// The engine's global callbacks: resource answers written into its block,
// reports forwarded, its log lines kept or dropped by severity.
TEST_F(BrowserHostE2ETest, GlobalCallbacks) {
  auto peer = start();
  EXPECT_EQ(peer->connected(), "received ipc_OnInitEnd(-1)");
  const std::string longFirst(5000, 'A');
  peer->write(R"(answer ipc_GetVantelResInfo 0 {"first":")" + longFirst + R"(","second":"s2","data":"00ff10"})");
  Json::Value r = peer->ctl(R"({"global":"GetVantelResInfo","args":["key/1"]})");
  EXPECT_EQ(peer->next("received "), R"(received ipc_GetVantelResInfo("key/1"))");
  EXPECT_TRUE(r["answer"].asBool());
  EXPECT_EQ(r["firstUnits"].asInt(), 4095);
  EXPECT_TRUE(r["firstEnded"].asBool()) << "a NUL after 4095 units";
  EXPECT_EQ(r["first"].asString(), std::string(4095, 'A'));
  EXPECT_EQ(r["second"].asString(), "s2");
  EXPECT_EQ(r["length"].asInt(), 3);
  EXPECT_EQ(r["data"].asString(), "00ff10");
  EXPECT_TRUE(r["dataEnded"].asBool());

  struct Res {
    std::string answer;  // the messenger's
    bool result;
    std::string data;
  } answers[] = {
      {R"({"first":"","second":"only","data":""})", false, ""},
      {R"({"first":"","second":"","data":"41"})", true, "41"},
      {R"({"first":"f","second":"","data":""})", true, ""},
  };
  for (const Res& a : answers) {
    SCOPED_TRACE(a.answer);
    peer->write("answer ipc_GetVantelResInfo 0 " + a.answer);
    r = peer->ctl(R"({"global":"GetVantelResInfo","args":["k"]})");
    peer->next("received ipc_GetVantelResInfo(");
    EXPECT_EQ(r["answer"].asBool(), a.result);
    EXPECT_EQ(r["data"].asString(), a.data);
    EXPECT_EQ(r["length"].asInt(), static_cast<int>(a.data.size() / 2));
  }

  peer->call("ipc_setKvInfo u:3 s:k");
  peer->ctl(R"({"global":"kvReport","args":[7,"x"]})");
  EXPECT_EQ(peer->next("received "), R"(received ipc_kvReport(7, "x,webview,3,k,3"))");
  peer->ctl(R"({"global":"kvReport","args":[8,null]})");
  peer->ctl(R"({"global":"idkeyReport","args":[1,2,-3]})");
  EXPECT_EQ(peer->next("received "), "received ipc_idkeyReport(1, 2, -3)");

  peer->ctl(R"({"global":"OnConsoleMessage","args":["hello from a page","page.js",12]})");
  peer->ctl(R"({"global":"OnConsoleMessage","args":[null,"page.js",13]})");
  struct Logging {
    std::string args;
    bool answer;
  } logging[] = {
      {R"([0,"engine info line"])", true},
      {R"([1,"engine warning %s line"])", true},
      {R"([3,"engine error line"])", true},
      {R"([5,"engine line never written"])", true},
      {R"([0,null])", false},
  };
  for (const Logging& l : logging) {
    SCOPED_TRACE(l.args);
    EXPECT_EQ(peer->ctl(R"({"global":"OnCorvaneLoggingMessage","args":)" + l.args + "}")["answer"],
              Json::Value(l.answer));
  }
  EXPECT_EQ(peer->endHost(), "status=3");
  EXPECT_EQ(peer->received().size(), 6u) << "four resource questions, one report of each kind";

  const std::string log = hostLog();
  EXPECT_TRUE(has(log, "OnConsoleMessage: [page.js:12] hello from a page")) << log;
  EXPECT_FALSE(has(log, "[page.js:13]"));
  EXPECT_TRUE(has(log, "-i/BrowserMgr:engine info line"));
  EXPECT_TRUE(has(log, "-w/BrowserMgr:engine warning %s line")) << "the engine's text is no format";
  EXPECT_TRUE(has(log, "-e/BrowserMgr:engine error line"));
  EXPECT_FALSE(has(log, "engine line never written"));
}

// Events raised one after another from an engine thread reach the messenger
// in the order raised (they share one sender).
TEST_F(BrowserHostE2ETest, FiveHundredEventsArriveInOrder) {
  auto peer = startWithBrowser();
  constexpr int kEvents = 500;
  std::string lines;
  for (int i = 0; i < kEvents; ++i) lines += "ctl {\"sink\":1,\"slot\":7,\"args\":[true," + std::to_string(i) + "]}\n";
  peer->process().write(lines);
  for (int i = 0; i < kEvents; ++i) {
    const std::string line = peer->next("received ");
    ASSERT_EQ(line, "received ipc_OnCefKeyEvent(5, true, " + std::to_string(i) + ")");
  }
  EXPECT_EQ(peer->endHost(), "status=3");
}

// Requests the host cannot read, or reads past their end: answered, never
// fatal; the host serves the next call.
TEST_F(BrowserHostE2ETest, HostileRequests) {
  auto peer = startWithBrowser();
  struct Row {
    const char* name;
    std::string command;  // a call, or "oversize N"
    std::string reply;    // part of the reply line
  } rows[] = {
      {"unknown name", "call ipc_noSuchOperation i:5", "status=1 msg=\"function not bind: ipc_noSuchOperation\""},
      {"cut before the last argument", "call ipc_loadUrl i:77 w:abc cut:2", "transport=1726"},
      {"cut inside the first argument", "call ipc_getBrowserHwnd x:4d00", "transport=1726"},
      {"wide-string count past the end", "call ipc_loadUrl i:78 x:ffffffff00000000 x:4100", "transport=1726"},
      {"a 65 MiB frame", "oversize 68157440", "transport=1726"},
      {"extra bytes after the last argument", "call ipc_getBrowserHwnd i:5 x:deadbeef",
       "status=0 msg=\"\" text=AAAAAAAAAAAAAAEAAH8= bytes=" + kWindow1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    peer->write(row.command);
    const std::string label =
        row.command.rfind("oversize", 0) == 0 ? "oversize" : row.command.substr(5, row.command.find(' ', 5) - 5);
    const std::string reply = peer->next("reply " + label + " ");
    EXPECT_TRUE(has(reply, row.reply)) << reply;
    // Still serving.
    EXPECT_TRUE(has(peer->call("ipc_getBrowserHwnd i:5"), "bytes=" + kWindow1));
  }
  EXPECT_EQ(peer->endHost(), "status=3");
  const std::string log = hostLog();
  EXPECT_TRUE(has(log, "function not bind: ipc_noSuchOperation")) << log;
  EXPECT_TRUE(has(log, "dispatch func[ipc_loadUrl] request unreadable")) << log;
  EXPECT_FALSE(has(log, "ipc_loadUrl instanceId=77")) << "the cut request's handler never ran";
  EXPECT_FALSE(has(log, "ipc_loadUrl instanceId=78"));
}

// A question the messenger answers after the call time-out ends the host.
TEST_F(BrowserHostE2ETest, ALateAnswerEndsTheHost) {
  auto peer = startWithBrowser();
  peer->write("answer ipc_OnCanAcessFile 4000 true");  // the host waits 1500 ms
  peer->write(R"(ctl {"sink":1,"slot":10,"args":["/late"]})");
  EXPECT_EQ(peer->exited(), "status=3");
  const std::string log = hostLog();
  EXPECT_TRUE(has(log, "OnException errCode=-500, funcName=ipc_OnCanAcessFile_")) << log;
  EXPECT_TRUE(has(log, "onDisconnected. ")) << log;
}

// The messenger killed: the keep-alive notices and the host ends with status 3.
TEST_F(BrowserHostE2ETest, MessengerKilledEndsTheHostWithStatus3) {
  // The host outlives its parent: become its reaper to learn its status.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto peer = startWithBrowser();
  const pid_t host = peer->childPid();
  const long long killedAt = ChildProcess::nowMs();
  ::kill(peer->process().pid(), SIGKILL);
  ASSERT_TRUE(peer->process().wait());
  int status = 0;
  ASSERT_EQ(::waitpid(host, &status, 0), host);
  const long long tookMs = ChildProcess::nowMs() - killedAt;
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // Reported, not bounded: that it ended at all shows the probe noticed; how
  // soon depends on how busy the machine is.
  RecordProperty("host_gone_after_ms", std::to_string(tookMs));
  std::cout << "host ended " << tookMs << " ms after the messenger was killed\n";
  EXPECT_TRUE(has(hostLog(), "onDisconnected. "));
}

}  // namespace
