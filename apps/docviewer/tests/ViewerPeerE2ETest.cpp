// The viewer as the messenger drives it: the real program, the messenger
// played by the Python pipe peer (tools/pagrin_peer), the fake web runtime
// running the viewer's page under the real node with the real add-on, over a
// 3-page PDF that gs makes. The document window is seen from outside as any
// other process sees it: its record under the runtime folder, its surface,
// messages posted to its socket. What the page draws, and the document's
// working folder, are ViewerPageE2ETest's.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "apps/docviewer/testing/FolderWatch.h"
#include "apps/docviewer/testing/MessengerPeer.h"
#include "apps/docviewer/testing/PeerFrames.h"
#include "apps/docviewer/testing/ViewerFolders.h"
#include "apps/docviewer/testing/ViewerRun.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/FindWindow.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/WindowMessages.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace viewer_peer_e2e {
namespace {

using docviewer::testing::counterOf;
using docviewer::testing::FolderWatch;
using docviewer::testing::inOrder;
using docviewer::testing::jsapiOf;
using docviewer::testing::kGuardMs;
using docviewer::testing::MessengerPeer;
using docviewer::testing::parseJson;
using docviewer::testing::readFile;
using docviewer::testing::ViewerFolders;
using docviewer::testing::viewerProgram;
using docviewer::testing::WindowRecord;
using vantel::testing::ChildProcess;

constexpr uint32_t kClose = 0x0010;       // WM_CLOSE
constexpr uint32_t kButtonDown = 0x0201;  // WM_LBUTTONDOWN
constexpr uint32_t kButtonUp = 0x0202;    // WM_LBUTTONUP
constexpr uint32_t kMouseMove = 0x0200;   // WM_MOUSEMOVE

std::vector<Json::Value> readCalls(const std::string& folder) {
  std::vector<Json::Value> calls;
  std::ifstream in(folder + "/calls.jsonl");
  for (std::string line; std::getline(in, line);) calls.push_back(parseJson(line));
  return calls;
}

class ViewerWithMessenger : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.make({PAGRINS_MODULE_FILE, FAKE_CONVERTER_FILE, FAKE_PDF_WRAPPER_FILE});
    // Three pages of different sizes, the first with a blue block and text.
    {
      std::ofstream ps(dir_.file("a.ps"));
      ps << "%!PS\n";
      const int sizes[3][2] = {{300, 400}, {612, 792}, {200, 150}};
      for (int i = 0; i < 3; ++i) {
        const int w = sizes[i][0], h = sizes[i][1];
        ps << "<< /PageSize [" << w << " " << h << "] >> setpagedevice\n/Helvetica findfont 20 scalefont setfont\n"
           << "0 0 1 setrgbcolor 10 10 " << w / 2 << " " << h / 3 << " rectfill\n0 setgray 15 " << h - 40
           << " moveto (Page " << i + 1 << " hello) show\nshowpage\n";
      }
    }
    const auto gs = vantel::testing::runProcess({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite",
                                                 "-sOutputFile=" + pdf_, dir_.file("a.ps")});
    ASSERT_EQ(gs.status, 0) << gs.describe();
    const Json::Value settings = parseJson(readFile(DOCVIEWER_IPC_SETTINGS));
    channel_ = settings["channel"].asString();
    windows_ = docviewer::testing::windowsFolder();
  }

  void startPeer() {
    peer_ = std::make_unique<MessengerPeer>(PAGRIN_PEER_SCRIPT, DOCVIEWER_IPC_SETTINGS);
    ASSERT_TRUE(peer_->listening()) << peer_->output();
  }

  // The runtime's script steps, one JSON object a line.
  void writeScript(const std::vector<std::string>& steps) {
    std::ofstream script(dir_.file("script.jsonl"));
    for (const auto& step : steps) script << step << "\n";
  }

  // The messenger's start: the configuration switch; `withPage` runs the
  // page's part with the add-on (the document opens).
  void startViewer(bool withPage) {
    startProgram({viewerProgram(), folders_.configSwitch(pdf_, FAKE_WEB_RUNTIME_DIR, channel_)}, withPage);
  }

  void startProgram(const std::vector<std::string>& command, bool withPage) {
    std::vector<std::string> argv{"/usr/bin/env", "FAKE_WEB_RUNTIME_DIR=" + dir_.path(),
                                  "FAKE_WEB_RUNTIME_SCRIPT=" + dir_.file("script.jsonl")};
    if (withPage) argv.push_back(std::string("FAKE_WEB_RUNTIME_PRELOAD=") + PAGE_RUN_PRELOAD);
    argv.insert(argv.end(), command.begin(), command.end());
    viewer_ = std::make_unique<ChildProcess>(argv, dir_.file("viewer.err"));
  }

  // Reads request frames until one with this jsapi name comes; every
  // request's jsapi name on the way is kept. False when the peer ends first.
  bool waitForRequest(const std::string& jsapiName, Json::Value* found = nullptr, int guardMs = kGuardMs) {
    for (;;) {
      const Json::Value frame = peer_->next(guardMs);
      if (frame.isNull()) return false;
      if (!frame.isMember("body")) continue;
      requests_.push_back(jsapiOf(frame));
      if (requests_.back() == jsapiName) {
        if (found) *found = frame;
        return true;
      }
    }
  }

  // Until the peer sees the viewer go; the requests on the way are kept.
  bool waitForClosed() {
    for (;;) {
      const Json::Value frame = peer_->next();
      if (frame.isNull()) return false;
      if (frame.isMember("closed")) return true;
      if (frame.isMember("body")) requests_.push_back(jsapiOf(frame));
    }
  }

  void control(int event, const std::string& data = "") { peer_->control(event, data); }

  // A window of this class that the viewer made, once it stands; 0 when
  // none came within the guard. Its record names the viewer as its owner.
  uint32_t viewerWindow(const std::string& className) {
    uint32_t id = 0;
    FolderWatch(std::vector<std::string>{windows_}).waitUntil([&] {
      id = platform::window::FindWindow(className);
      return id != 0;
    });
    if (id == 0) return 0;
    const auto record = docviewer::testing::windowRecord(runtime_.path(), id);
    EXPECT_TRUE(record && record->pid == viewer_->pid()) << className << " " << id;
    return id;
  }

  // The viewer's own log lines, "[LEVEL] tag:text", as the independent
  // reader prints them.
  std::vector<std::string> logLines() {
    const auto r = docviewer::testing::readViewerLog(folders_.work);
    EXPECT_EQ(r.status, 0) << r.describe();
    return docviewer::testing::viewerLogLines(r.out);
  }
  bool logHas(const std::string& text) {
    for (const auto& line : logLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  std::string viewerErrors() { return readFile(dir_.file("viewer.err")); }

  int exitStatus() { return docviewer::testing::exitStatusOf(*viewer_); }

  platform::runtime::testing::TempRuntimeDir runtime_;
  vantel::testing::TempDir dir_{"pagrin-peer-"};
  const ViewerFolders folders_{dir_.path()};
  const std::string pdf_ = dir_.file("a.pdf");
  std::string channel_;
  std::string windows_;
  std::unique_ptr<MessengerPeer> peer_;
  std::unique_ptr<ChildProcess> viewer_;
  std::vector<std::string> requests_;
};

TEST_F(ViewerWithMessenger, TheDocumentOpensInItsWindowAndTheMessengersCloseEndsWithZero) {
  // The runtime's script: an unknown page request once the view exists, then
  // it waits for the messenger's "open another file".
  writeScript({R"({"op":"fetch","url":"vantel://PagrinViewer/missing.css"})", R"({"op":"wait","call":"LoadUrl"})"});
  startPeer();
  startViewer(true);

  // The hello first, then the counters; the page's counters arrive as the
  // add-on reports them.
  std::vector<std::string> counters;
  std::string first;
  bool haveOpenResult = false, haveUnknownPage = false;
  while (!(haveOpenResult && haveUnknownPage)) {
    const Json::Value frame = peer_->next();
    ASSERT_FALSE(frame.isNull());
    if (!frame.isMember("body")) continue;
    if (first.empty()) first = frame["body"].asString();
    const std::string counter = counterOf(frame);
    if (counter.empty()) continue;
    counters.push_back(counter);
    haveOpenResult = haveOpenResult || counter == "1861/10";
    haveUnknownPage = haveUnknownPage || counter == "1861/29";
  }
  EXPECT_NE(first.find("client say hello"), std::string::npos) << first;
  // The pipe client's start, the window's creation (version 0: key 100, then
  // 0), the browser's creation and the page's request, then the add-on's
  // road to the open PDF.
  ASSERT_GE(counters.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(counters.begin(), counters.begin() + 5),
            (std::vector<std::string>{"1788/240", "1861/100", "1861/0", "1788/241", "1861/1"}));
  EXPECT_TRUE(inOrder(counters, {"1788/197", "1788/200", "1786/0", "1861/10"})) << ::testing::PrintToString(counters);

  // The document window as other processes see it.
  const uint32_t windowId = viewerWindow("PagrinWnd");
  ASSERT_NE(windowId, 0u) << ::testing::PrintToString(docviewer::testing::windowRecords(runtime_.path()).size());
  const std::optional<WindowRecord> window = docviewer::testing::windowRecord(runtime_.path(), windowId);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title, "a.pdf");
  const auto surface = docviewer::testing::firstFrame(windowId);
  ASSERT_TRUE(surface);
  std::cout << "window " << windowId << " " << surface->width << " x " << surface->height << ", frames "
            << surface->frameCounter << "\n";
  EXPECT_EQ(surface->width, 780u);
  EXPECT_EQ(surface->height, 780u);

  // Favourites, from a click on its button: the request, the answer, the toast.
  const int favX = static_cast<int>(surface->width) - 143, favY = 12;
  const int64_t at = (static_cast<int64_t>(favY) << 16) | favX;
  // The click is sent once: one from another process puts the cursor over
  // the window, so nothing reports the mouse gone between press and release.
  Json::Value favourite;
  ASSERT_TRUE(platform::window::PostMessage(windowId, kMouseMove, 0, at));
  ASSERT_TRUE(platform::window::PostMessage(windowId, kButtonDown, 1, at));
  ASSERT_TRUE(platform::window::PostMessage(windowId, kButtonUp, 0, at));
  ASSERT_TRUE(waitForRequest("addToFav", &favourite));
  const Json::Value favouriteBody = parseJson(favourite["body"].asString());
  EXPECT_EQ(favouriteBody["taskId"].asInt(), 10001) << favourite;
  EXPECT_EQ(favouriteBody["reqData"].asString(), channel_ + "  add to fav");
  Json::Value answer;
  answer["op"] = "answer";
  answer["task"] = 10001;
  answer["text"] = R"({"respData":"success"})";
  peer_->send(answer);
  ASSERT_NE(viewerWindow("RectToastWnd"), 0u);

  // The messenger opens another file, then asks for the window in front
  // (its log tells, below). The close waits until the runtime was asked for
  // the new page.
  control(4, "C:\\Docs\\b c.pdf");
  control(3);
  ASSERT_TRUE(FolderWatch(std::vector<std::string>{dir_.path()}).waitUntil([&] {
    for (const auto& call : readCalls(dir_.path()))
      if (call["call"].asString() == "LoadUrl" && call["url"].asString().find("b+c") != std::string::npos) return true;
    return false;
  }));

  // At least one heartbeat seen and answered before the close: the road
  // above can take less than the heartbeat period.
  ASSERT_TRUE(peer_->waitForHeartbeat());

  // The messenger's close: no notice, the geometry written, status 0.
  control(2);
  ASSERT_TRUE(waitForClosed());
  EXPECT_EQ(exitStatus(), 0) << viewerErrors();
  EXPECT_EQ(std::count(requests_.begin(), requests_.end(), "notifyServerClientClose"), 0)
      << ::testing::PrintToString(requests_);
  EXPECT_TRUE(std::filesystem::exists(folders_.cache + "/font/pagrin.cfg"));
  EXPECT_TRUE(logHas("PagrinWnd:SetForegroundWindow"));
  EXPECT_GT(peer_->heartbeats(), 0);

  const auto calls = readCalls(dir_.path());
  std::string loaded;
  int shutdowns = 0;
  for (const auto& call : calls) {
    if (call["call"].asString() == "LoadUrl") loaded = call["url"].asString();
    if (call["call"].asString() == "Shutdown") ++shutdowns;
  }
  EXPECT_EQ(shutdowns, 1);
  const std::string encodedExtract = [&] {
    std::string out;
    for (char c : folders_.extract) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : std::string(hex);
    }
    return out;
  }();
  EXPECT_EQ(loaded.substr(0, loaded.find("&report_file_path=")),
            "vantel://PagrinViewer/PagrinViewer/viewer.html?filepath=C%3A%2FDocs%2Fb+c%2Epdf");
  EXPECT_NE(loaded.find("&extract_path=" + encodedExtract + "&"), std::string::npos) << loaded;
  EXPECT_EQ(loaded.find("&lang="), std::string::npos) << loaded;
  EXPECT_TRUE(loaded.size() >= 19 && loaded.substr(loaded.size() - 19) == "&is_url_encode=true") << loaded;
}

// The user's close reaches the window as WM_CLOSE on its socket: the close
// notice goes to the messenger before the channel, and the viewer ends with 0.
TEST_F(ViewerWithMessenger, CloseMessageOnTheWindowsSocketSendsTheNoticeAndEndsWithZero) {
  writeScript({});
  startPeer();
  startViewer(false);
  ASSERT_TRUE(waitForRequest("reportIdKeyData"));
  const uint32_t window = viewerWindow("PagrinWnd");
  ASSERT_NE(window, 0u);
  ASSERT_NE(viewerWindow("CorvaneWebView"), 0u);
  const std::vector<uint32_t> windows = docviewer::testing::windowIdsOf(runtime_.path(), viewer_->pid());
  ASSERT_TRUE(platform::window::PostMessage(window, kClose, 0, 0));
  ASSERT_TRUE(waitForClosed());
  EXPECT_EQ(exitStatus(), 0) << viewerErrors();
  EXPECT_EQ(docviewer::testing::leftoversOf(runtime_.path(), windows), std::vector<std::string>{});
  EXPECT_EQ(std::count(requests_.begin(), requests_.end(), "notifyServerClientClose"), 1)
      << ::testing::PrintToString(requests_);
  EXPECT_TRUE(std::filesystem::exists(folders_.cache + "/font/pagrin.cfg"));
}

// The messenger killed: the viewer sees its channel fail, closes its window
// (geometry written), closes its log and ends with 3.
TEST_F(ViewerWithMessenger, AKilledMessengerEndsTheViewerWithThreeAndAnIntactLog) {
  writeScript({});
  startPeer();
  startViewer(false);
  ASSERT_TRUE(waitForRequest("reportIdKeyData"));
  ASSERT_NE(viewerWindow("PagrinWnd"), 0u);
  ASSERT_NE(viewerWindow("CorvaneWebView"), 0u);
  const std::vector<uint32_t> windows = docviewer::testing::windowIdsOf(runtime_.path(), viewer_->pid());
  const long long killed = ChildProcess::nowMs();
  ASSERT_EQ(::kill(peer_->pid(), SIGKILL), 0);
  const int status = exitStatus();
  const long long took = ChildProcess::nowMs() - killed;
  std::cout << "status " << status << " " << took << " ms after the messenger was killed\n";
  EXPECT_EQ(status, 3) << viewerErrors();
  EXPECT_LT(took, 10000);
  EXPECT_TRUE(std::filesystem::exists(folders_.cache + "/font/pagrin.cfg"));
  // The runtime was shut down: its view went with the viewer's windows.
  EXPECT_EQ(docviewer::testing::leftoversOf(runtime_.path(), windows), std::vector<std::string>{});
  const auto lines = logLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[INFO] Pagrin_OfficeViewMain:messenger lost, ending with 3"),
            lines.end())
      << ::testing::PrintToString(lines);
}

// A messenger that stops answering the heartbeat: after three silent rounds
// the viewer closes its window (geometry written), closes its log and ends
// with 3, though its channel still stands.
TEST_F(ViewerWithMessenger, AMessengerThatStopsAnsweringEndsTheViewerWithThree) {
  writeScript({});
  startPeer();
  startViewer(false);
  ASSERT_TRUE(waitForRequest("reportIdKeyData"));
  ASSERT_NE(viewerWindow("PagrinWnd"), 0u);
  ASSERT_NE(viewerWindow("CorvaneWebView"), 0u);
  const std::vector<uint32_t> windows = docviewer::testing::windowIdsOf(runtime_.path(), viewer_->pid());
  const long long silent = ChildProcess::nowMs();
  peer_->answerHeartbeats(false);
  const int status = exitStatus();
  const long long took = ChildProcess::nowMs() - silent;
  std::cout << "status " << status << " " << took << " ms after the messenger fell silent\n";
  EXPECT_EQ(status, 3) << viewerErrors();
  EXPECT_LT(took, 10000);
  EXPECT_TRUE(std::filesystem::exists(folders_.cache + "/font/pagrin.cfg"));
  EXPECT_EQ(docviewer::testing::leftoversOf(runtime_.path(), windows), std::vector<std::string>{});
  const auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[INFO] Pagrin_OfficeViewMain:messenger lost, ending with 3"),
            lines.end())
      << ::testing::PrintToString(lines);
}

// Batch mode: the switch carries "isbatch" and three loose arguments; the
// viewer opens its window, talks on the default channel and ends on WM_CLOSE.
TEST_F(ViewerWithMessenger, BatchModeOpensTheWindowOnTheDefaultChannelAndEndsOnClose) {
  writeScript({});
  startPeer();
  startProgram({viewerProgram(), "--isbatch", FAKE_WEB_RUNTIME_DIR, folders_.work, "filepath=" + pdf_}, false);
  Json::Value hello;
  do {
    hello = peer_->next();
    ASSERT_FALSE(hello.isNull());
  } while (!hello.isMember("body"));
  EXPECT_NE(hello["body"].asString().find("client say hello"), std::string::npos) << hello;
  const uint32_t window = viewerWindow("PagrinWnd");
  ASSERT_NE(window, 0u);
  EXPECT_EQ(docviewer::testing::windowRecord(runtime_.path(), window).value_or(WindowRecord()).title, "a.pdf");
  ASSERT_TRUE(platform::window::PostMessage(window, kClose, 0, 0));
  ASSERT_TRUE(waitForClosed());
  EXPECT_EQ(exitStatus(), 0) << viewerErrors();
}

}  // namespace
}  // namespace viewer_peer_e2e
