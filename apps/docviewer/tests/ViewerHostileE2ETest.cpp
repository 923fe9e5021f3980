// The viewer program against input it cannot trust, run as the messenger
// runs it: launch configurations that cannot be read, documents that are
// missing, are not what their name says or are no file at all (a device, a
// FIFO, a folder), and a messenger that sends a frame larger than any the
// pipe allows. Each ends cleanly with the status the messenger expects and
// nothing crashes (the sanitizer build runs it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/docviewer/testing/FolderWatch.h"
#include "apps/docviewer/testing/MessengerPeer.h"
#include "apps/docviewer/testing/PeerFrames.h"
#include "apps/docviewer/testing/ViewerFolders.h"
#include "apps/docviewer/testing/ViewerRun.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/WindowMessages.h"
#include "support/UniqueFd.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace viewer_hostile_e2e {
namespace {

using docviewer::testing::counterOf;
using docviewer::testing::kCloseEvent;
using docviewer::testing::kGuardMs;
using docviewer::testing::MessengerPeer;
using docviewer::testing::parseJson;
using docviewer::testing::ViewerFolders;
using docviewer::testing::viewerProgram;
using vantel::testing::ChildProcess;

constexpr uint32_t kButtonDown = 0x0201;  // WM_LBUTTONDOWN
constexpr uint32_t kButtonUp = 0x0202;    // WM_LBUTTONUP
constexpr uint32_t kMouseMove = 0x0200;   // WM_MOUSEMOVE

// The classes and titles of the windows a process has, from the records under
// the runtime folder, as "class|title" by window id.
std::vector<std::pair<uint32_t, std::string>> windowsOf(const std::string& runtime, pid_t pid) {
  std::vector<std::pair<uint32_t, std::string>> out;
  std::error_code error;
  for (std::filesystem::directory_iterator it(runtime + "/windows", error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() != ".info") continue;
    std::ifstream in(it->path());
    std::string className, title;
    long owner = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("class=", 0) == 0) className = line.substr(6);
      if (line.rfind("title=", 0) == 0) title = line.substr(6);
      if (line.rfind("pid=", 0) == 0) owner = std::atol(line.c_str() + 4);
    }
    if (owner == pid) out.emplace_back(std::stoul(it->path().stem().string()), className + "|" + title);
  }
  return out;
}

// Bytes that no configuration reader should trust, seeded so that a failure
// repeats: every byte but NUL (an argument cannot hold one).
std::string randomArgument(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(1, 255);
  std::string text(size, ' ');
  for (char& c : text) c = static_cast<char>(byte(random));
  return text;
}

TEST(HostileConfiguration, UnreadableOrOversizedConfigurationsEndAtOnceWithZero) {
  platform::runtime::testing::TempRuntimeDir runtime;
  vantel::testing::TempDir dir("pagrin-hostile-config-");
  const std::string work = dir.file("work");
  const std::string logDir = "\"logDir\":\"" + work + "\"";
  // One argument holds at most 128 KiB on Linux (MAX_ARG_STRLEN): a
  // configuration of 1 MiB is the switch at that size followed by the rest
  // of the megabyte in further arguments.
  constexpr size_t kArgumentLimit = 128 * 1024 - 1;
  const std::string flag = "--applet_init_config=";
  auto atLimit = [&](std::string head, char fill, const std::string& tail) {
    head.resize(kArgumentLimit - flag.size() - tail.size(), fill);
    return flag + head + tail;
  };
  auto nestedObjects = [&] {
    std::string text = flag + "{" + logDir + ",\"a\":";
    while (text.size() + 5 < kArgumentLimit) text += "{\"a\":";
    return text;
  };
  std::vector<std::string> rest;
  for (size_t total = kArgumentLimit; total < 1024 * 1024; total += 100 * 1024)
    rest.push_back(std::string(100 * 1024, 'x'));

  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  std::vector<Case> cases = {
      {"random bytes", {flag + randomArgument(4096, 1)}},
      {"random bytes at the limit", {flag + randomArgument(kArgumentLimit - flag.size(), 2)}},
      {"nested arrays at the limit", {atLimit("", '[', "")}},
      {"nested objects at the limit", {nestedObjects()}},
      {"a long text without a file", {atLimit("{" + logDir + ",\"title\":\"", 'a', "\"}")}},
      {"a long number", {atLimit("{" + logDir + ",\"version\":", '9', "}")}},
  };
  Case megabyte{"1 MiB in all", {atLimit("{" + logDir + ",\"title\":\"", 'a', "\"}")}};
  megabyte.args.insert(megabyte.args.end(), rest.begin(), rest.end());
  cases.push_back(megabyte);

  for (const Case& c : cases) {
    std::vector<std::string> argv{viewerProgram()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto run = vantel::testing::runProcess(argv);
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
    // Ended before its log: nothing was made.
    EXPECT_FALSE(std::filesystem::exists(work)) << c.what;
  }
}

// A viewer started by the messenger's peer on a document, with the fake web
// runtime running the page's part and the add-on.
class HostileViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.make({PAGRINS_MODULE_FILE, FAKE_CONVERTER_FILE, FAKE_PDF_WRAPPER_FILE});
    channel_ = parseJson(docviewer::testing::readFile(DOCVIEWER_IPC_SETTINGS))["channel"].asString();
  }

  // A fresh messenger and a viewer on `document`. The page's node runs with
  // its memory bounded: a page that reads a document without end fails the
  // test rather than filling the machine.
  void startViewer(const std::string& document) {
    peer_ = std::make_unique<MessengerPeer>(PAGRIN_PEER_SCRIPT, DOCVIEWER_IPC_SETTINGS);
    ASSERT_TRUE(peer_->listening()) << peer_->output();
    viewer_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/env", "FAKE_WEB_RUNTIME_DIR=" + dir_.path(),
                                 std::string("FAKE_WEB_RUNTIME_PRELOAD=") + PAGE_RUN_PRELOAD,
                                 std::string("FAKE_WEB_RUNTIME_NODE=") + BOUNDED_NODE, viewerProgram(),
                                 folders_.configSwitch(document, FAKE_WEB_RUNTIME_DIR, channel_)},
        dir_.file("viewer.err"));
  }

  // The counters the viewer reports up to and including `last`; stops early
  // when the channel closes.
  std::vector<std::string> countersUntil(const std::string& last, int guardMs = kGuardMs) {
    return peer_->countersUntil(last, guardMs);
  }

  // Waits for the channel to close and the viewer to end; its status.
  int ending() {
    for (;;) {
      const Json::Value line = peer_->next();
      if (line.isNull() || line.isMember("closed")) break;
    }
    return docviewer::testing::exitStatusOf(*viewer_);
  }

  // The viewer's document window: its id, once its record is there and its
  // surface presented (0 when that did not come within the guard).
  uint32_t documentWindow(const std::string& title) {
    const long long end = ChildProcess::nowMs() + kGuardMs;
    while (ChildProcess::nowMs() < end) {
      for (const auto& [id, what] : windowsOf(runtime_.path(), viewer_->pid()))
        if (what == "PagrinWnd|" + title) {
          const auto surface = platform::window::readSurface(id);
          if (surface && surface->frameCounter > 0) return id;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }
  bool hasToast() {
    for (const auto& [id, what] : windowsOf(runtime_.path(), viewer_->pid()))
      if (what.rfind("RectToastWnd|", 0) == 0) return true;
    return false;
  }

  std::string logText() {
    const auto r = docviewer::testing::readViewerLog(folders_.work);
    EXPECT_EQ(r.status, 0) << r.describe();
    return r.out;
  }

  platform::runtime::testing::TempRuntimeDir runtime_;
  vantel::testing::TempDir dir_{"pagrin-hostile-"};
  const ViewerFolders folders_{dir_.path()};
  std::string channel_;
  std::unique_ptr<MessengerPeer> peer_;
  std::unique_ptr<ChildProcess> viewer_;
};

TEST_F(HostileViewer, AMissingOrFalseDocumentIsReportedAsNotOpened) {
  // 20 KiB of random bytes under a PDF's name, and a name with no file.
  const std::string falsePdf = dir_.file("random.pdf");
  {
    std::mt19937 random(20);
    std::ofstream out(falsePdf, std::ios::binary);
    for (int i = 0; i < 20 * 1024; ++i) out.put(static_cast<char>(random() & 0xFF));
  }
  for (const std::string& document : {falsePdf, dir_.file("missing.pdf")}) {
    SCOPED_TRACE(document);
    startViewer(document);
    const std::vector<std::string> counters = countersUntil("1861/13");
    ASSERT_FALSE(counters.empty()) << viewer_->output();
    const auto failed = std::find(counters.begin(), counters.end(), "1788/28");
    ASSERT_NE(failed, counters.end()) << ::testing::PrintToString(counters);
    EXPECT_EQ(*(failed + 1), "1861/13");
    EXPECT_EQ(std::find(counters.begin(), counters.end(), "1861/10"), counters.end());
    // The window is up with the document's name.
    const std::string name = std::filesystem::path(document).filename().string();
    EXPECT_NE(documentWindow(name), 0u) << ::testing::PrintToString(windowsOf(runtime_.path(), viewer_->pid()));

    // Still serving: the messenger's close ends it with 0 and the window
    // writes its place.
    std::filesystem::remove(folders_.cache + "/font/pagrin.cfg");
    peer_->control(kCloseEvent);
    EXPECT_EQ(ending(), 0) << viewer_->output();
    EXPECT_TRUE(std::filesystem::exists(folders_.cache + "/font/pagrin.cfg"));
  }
}

TEST_F(HostileViewer, ADocumentThatIsNoFileIsReportedAsNotOpened) {
  // A device that never ends, a FIFO whose writer wrote what looks like a
  // PDF and left, and a folder named like a PDF.
  const std::string fifo = dir_.file("fifo.pdf");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir_.file("folder.pdf");
  std::filesystem::create_directory(folder);
  std::unique_ptr<ChildProcess> writer;
  for (const std::string& document : {std::string("/dev/zero"), fifo, folder}) {
    SCOPED_TRACE(document);
    if (document == fifo)
      writer = std::make_unique<ChildProcess>(
          std::vector<std::string>{"/bin/sh", "-c", "printf '%%PDF-1.4 junk' > \"$0\"", fifo});
    startViewer(document);
    // The page reads the device up to its bound before it gives up naming
    // the document's folder: more than the usual guard on a loaded machine.
    const std::vector<std::string> counters = countersUntil("1861/13", 6 * kGuardMs);
    ASSERT_GE(counters.size(), 2u) << ::testing::PrintToString(counters) << viewer_->output();
    EXPECT_EQ(counters[counters.size() - 2], "1788/28") << ::testing::PrintToString(counters);
    EXPECT_EQ(counters.back(), "1861/13") << ::testing::PrintToString(counters);
    // Still serving: the messenger's close ends it with 0.
    peer_->control(kCloseEvent);
    EXPECT_EQ(ending(), 0) << viewer_->output();
  }
  ASSERT_TRUE(writer);
  EXPECT_EQ(docviewer::testing::exitStatusOf(*writer), 0);
}

TEST_F(HostileViewer, TheMessengersCloseEndsAViewerWhosePageWaitsForAFifosWriter) {
  const std::string fifo = dir_.file("fifo.pdf");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Whatever the outcome, no reader is left waiting for a writer.
  struct Release {
    std::string fifo;
    ~Release() { support::UniqueFd(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)); }
  } release{fifo};
  startViewer(fifo);
  // The page has checked the bridge; the same task goes on to read the
  // document, which waits for a writer that never comes.
  ASSERT_TRUE(docviewer::testing::FolderWatch(std::vector<std::string>{dir_.path()}).waitUntil([&] {
    return docviewer::testing::readFile(dir_.file("calls.jsonl")).find("doSyncWork") != std::string::npos;
  })) << docviewer::testing::readFile(dir_.file("calls.jsonl"));
  std::filesystem::remove(folders_.cache + "/font/pagrin.cfg");
  peer_->control(kCloseEvent);
  EXPECT_EQ(ending(), 0) << viewer_->output();
  EXPECT_TRUE(std::filesystem::exists(folders_.cache + "/font/pagrin.cfg"));
}

TEST_F(HostileViewer, AnOversizedFrameEndsTheChannelAndTheViewerWithThree) {
  const std::string pdf = dir_.file("a.pdf");
  const auto gs = vantel::testing::runProcess(
      {"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, "-c", "showpage"});
  ASSERT_EQ(gs.status, 0) << gs.describe();
  startViewer(pdf);
  ASSERT_FALSE(countersUntil("1861/10").empty()) << viewer_->output();
  const uint32_t window = documentWindow("a.pdf");
  ASSERT_NE(window, 0u);
  const std::vector<uint32_t> windows = docviewer::testing::windowIdsOf(runtime_.path(), viewer_->pid());
  // A header announcing 2 GiB after it, none of which comes.
  Json::Value raw;
  raw["op"] = "raw";
  raw["hex"] =
      "0000008001000000"
      "18004f0000000000";
  peer_->send(raw);
  EXPECT_EQ(ending(), 3) << viewer_->output();
  // The viewer ended in order: the document window and the runtime's view
  // are gone with their records and surfaces, and the window wrote its place
  // on the way.
  EXPECT_EQ(docviewer::testing::leftoversOf(runtime_.path(), windows), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::exists(folders_.cache + "/font/pagrin.cfg"));
  const std::string log = logText();
  EXPECT_NE(log.find("frame of 2147483648 bytes announced (at most 134217728), channel closed"), std::string::npos)
      << log;
}

TEST_F(HostileViewer, AnAnswerThatDoesNotDecryptGivesNoToast) {
  const std::string pdf = dir_.file("a.pdf");
  const auto gs = vantel::testing::runProcess(
      {"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, "-c", "showpage"});
  ASSERT_EQ(gs.status, 0) << gs.describe();
  startViewer(pdf);
  ASSERT_FALSE(countersUntil("1861/10").empty()) << viewer_->output();
  const uint32_t window = documentWindow("a.pdf");
  ASSERT_NE(window, 0u);
  const auto surface = platform::window::readSurface(window);
  ASSERT_TRUE(surface);
  // The favourites button of the viewer's skin, in the title bar.
  const int64_t at = (int64_t{12} << 16) | (static_cast<int>(surface->width) - 143);
  auto clickFavourite = [&] {
    ASSERT_TRUE(platform::window::PostMessage(window, kMouseMove, 0, at));
    ASSERT_TRUE(platform::window::PostMessage(window, kButtonDown, 1, at));
    ASSERT_TRUE(platform::window::PostMessage(window, kButtonUp, 0, at));
  };
  // The next request within `guardMs`.
  auto nextRequest = [&](long long guardMs) {
    const long long end = ChildProcess::nowMs() + guardMs;
    for (;;) {
      const long long left = end - ChildProcess::nowMs();
      if (left <= 0) return std::string();
      const Json::Value frame = peer_->next(static_cast<int>(left));
      if (frame.isNull() || frame.isMember("closed")) return std::string();
      if (frame.isMember("body") && counterOf(frame).empty())
        return parseJson(frame["body"].asString())["jsapiName"].asString();
    }
  };
  auto answer = [&](const char* password) {
    Json::Value command;
    command["op"] = "answer";
    command["task"] = 10001;
    command["text"] = R"({"respData":"success"})";
    if (password) command["password"] = password;
    peer_->send(command);
  };

  // Each click is sent once: a click from another process puts the cursor
  // over the window, so nothing reports the mouse gone between its press and
  // release.
  clickFavourite();
  ASSERT_EQ(nextRequest(kGuardMs), "addToFav");
  answer("not the channel");
  // The answer was taken (the task asks again) and no toast came of it; the
  // same answer encrypted as the messenger does shows one. A click that met
  // the request still pending would be refused: the click waits until the
  // viewer has read past the answer, which a file request sent behind it
  // shows (the runtime is asked to load it; letters only, which the address
  // keeps as they are).
  peer_->control(4, "afterTheAnswer");
  ASSERT_TRUE(docviewer::testing::FolderWatch(std::vector<std::string>{dir_.path()}).waitUntil([&] {
    return docviewer::testing::readFile(dir_.file("calls.jsonl")).find("afterTheAnswer") != std::string::npos;
  }));
  clickFavourite();
  ASSERT_EQ(nextRequest(kGuardMs), "addToFav");
  EXPECT_FALSE(hasToast());
  answer(nullptr);
  const long long end = ChildProcess::nowMs() + kGuardMs;
  while (!hasToast() && ChildProcess::nowMs() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(hasToast());

  peer_->control(kCloseEvent);
  EXPECT_EQ(ending(), 0) << viewer_->output();
}

}  // namespace
}  // namespace viewer_hostile_e2e
