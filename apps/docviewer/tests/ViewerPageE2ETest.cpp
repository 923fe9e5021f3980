// The viewer's own page end to end: the real program, the messenger played by
// the Python pipe peer, and the fake web runtime loading the embedded page
// through the viewer's scheme handler and running its scripts under node with
// the real add-on, the fake converter and the PDF wrapper. Each document kind
// is opened and drawn by the page; what the page drew is checked against an
// independent reference (pdftoppm, the fake converter's documented pattern)
// in numpy, the reports as the messenger receives them.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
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
#include "platform/window/WindowMessages.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace viewer_page_e2e {
namespace {

using docviewer::testing::FolderWatch;
using docviewer::testing::inOrder;
using docviewer::testing::kCloseEvent;
using docviewer::testing::kGuardMs;
using docviewer::testing::MessengerPeer;
using docviewer::testing::parseJson;
using docviewer::testing::readFile;
using docviewer::testing::ViewerFolders;
using docviewer::testing::viewerProgram;
using vantel::testing::ChildProcess;

constexpr uint32_t kKeyDown = 0x0100;    // WM_KEYDOWN
constexpr int64_t kEscape = 0x1B;        // VK_ESCAPE
constexpr uint32_t kMouseMove = 0x0200;  // WM_MOUSEMOVE

class ViewerPage : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.make({PAGRINS_MODULE_FILE, FAKE_CONVERTER_FILE, FAKE_PDF_WRAPPER_FILE});
    channel_ = parseJson(readFile(DOCVIEWER_IPC_SETTINGS))["channel"].asString();
  }

  // The messenger and a viewer on `document`; the runtime runs `steps`.
  void startViewer(const std::string& document, const std::vector<std::string>& steps) {
    {
      std::ofstream script(dir_.file("script.jsonl"));
      for (const auto& step : steps) script << step << "\n";
    }
    peer_ = std::make_unique<MessengerPeer>(PAGRIN_PEER_SCRIPT, DOCVIEWER_IPC_SETTINGS);
    ASSERT_TRUE(peer_->listening()) << peer_->output();
    viewer_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/env", "FAKE_WEB_RUNTIME_DIR=" + dir_.path(),
                                 "FAKE_WEB_RUNTIME_SCRIPT=" + dir_.file("script.jsonl"),
                                 std::string("FAKE_WEB_RUNTIME_PRELOAD=") + PAGE_RUN_PRELOAD, viewerProgram(),
                                 folders_.configSwitch(document, FAKE_WEB_RUNTIME_DIR, channel_)},
        dir_.file("viewer.err"));
  }

  // The counters the messenger receives, up to and including `last`.
  std::vector<std::string> countersUntil(const std::string& last) { return peer_->countersUntil(last); }

  // The messenger's close: the viewer unloads its page and ends with 0.
  void closeViewer() {
    peer_->control(kCloseEvent);
    for (;;) {
      const Json::Value line = peer_->next();
      if (line.isNull() || line.isMember("closed")) break;
    }
    EXPECT_EQ(docviewer::testing::exitStatusOf(*viewer_), 0) << readFile(dir_.file("viewer.err"));
    EXPECT_EQ(callsNamed("PageRunEnded").size(), 1u);
    if (!callsNamed("PageRunEnded").empty()) {
      EXPECT_EQ(callsNamed("PageRunEnded")[0]["exit"].asInt(), 0);
    }
  }

  // Script steps that show what the page shows once it reported its open
  // result: the inspector prints the texts of its status, page information,
  // sheet tabs and cell lines.
  static std::vector<std::string> showTextsOnceOpen() {
    return {R"({"op":"wait","call":"OpenFileRespCallback"})",
            R"js({"op":"inspect","code":"console.log(['status', 'pageinfo', 'sheets', 'cell'].map()js"
            R"js((id) => id + '=' + document.getElementById(id).textContent).join('|'))"})js"};
  }
  // That line, once the page printed it.
  std::string shownTexts() {
    std::string text;
    EXPECT_TRUE(waitForCall([&](const Json::Value& c) {
      if (c["call"] != "PageConsole") return false;
      text = c["text"].asString();
      return true;
    })) << pageErrors();
    return text;
  }

  std::vector<Json::Value> calls() {
    std::vector<Json::Value> all;
    std::ifstream in(dir_.file("calls.jsonl"));
    for (std::string line; std::getline(in, line);) all.push_back(parseJson(line));
    return all;
  }
  std::vector<Json::Value> callsNamed(const std::string& name) {
    std::vector<Json::Value> found;
    for (auto& call : calls())
      if (call["call"].asString() == name) found.push_back(call);
    return found;
  }
  // Waits until the runtime has recorded a call for which `match` holds.
  bool waitForCall(const std::function<bool(const Json::Value&)>& match, int guardMs = kGuardMs) {
    return FolderWatch(std::vector<std::string>{dir_.path()})
        .waitUntil(
            [&] {
              for (const auto& call : calls())
                if (match(call)) return true;
              return false;
            },
            guardMs);
  }
  // The canvas the page drew under this element id (its last frame).
  Json::Value canvas(const std::string& id) {
    Json::Value found;
    for (auto& call : callsNamed("Canvas"))
      if (call["id"].asString() == id) found = call;
    return found;
  }
  // What went wrong in the page, and the viewer's own error output.
  std::string pageErrors() {
    std::string text = readFile(dir_.file("viewer.err"));
    for (auto& call : callsNamed("PageError")) text += call["message"].asString() + "\n";
    return text;
  }

  // A package whose part names the fake converter reads as this kind.
  std::string makePackage(const std::string& name, const std::string& part) {
    const std::string file = dir_.file(name);
    const auto made = vantel::testing::runProcess({"/usr/bin/python3", "-c",
                                                   "import sys, zipfile\n"
                                                   "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                                   "    z.writestr('[Content_Types].xml', '<Types/>')\n"
                                                   "    z.writestr(sys.argv[2], '<document>hello</document>')\n",
                                                   file, part});
    EXPECT_EQ(made.status, 0) << made.describe();
    return file;
  }

  // Runs a numpy check over the canvas file; its printed figures.
  std::string numpy(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/python3", "-c", program};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = vantel::testing::runProcess(argv);
    EXPECT_EQ(run.status, 0) << run.describe();
    return run.out;
  }

  platform::runtime::testing::TempRuntimeDir runtime_;
  vantel::testing::TempDir dir_{"viewer-page-"};
  const ViewerFolders folders_{dir_.path()};
  std::string channel_;
  std::unique_ptr<MessengerPeer> peer_;
  std::unique_ptr<ChildProcess> viewer_;
};

// A 3-page PDF: the page is served through the scheme handler, draws every
// page, reports the open result, and answers the window's Esc in full screen.
TEST_F(ViewerPage, APdfIsOpenedAndDrawnByThePageWhichAnswersTheWindow) {
  const std::string pdf = dir_.file("a.pdf");
  {
    std::ofstream ps(dir_.file("a.ps"));
    ps << "%!PS\n";
    const int sizes[3][2] = {{300, 400}, {612, 792}, {200, 150}};
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1];
      ps << "<< /PageSize [" << w << " " << h << "] >> setpagedevice\n/Helvetica findfont 20 scalefont setfont\n"
         << "0 0 1 setrgbcolor 10 10 " << w / 2 << " " << h / 3 << " rectfill\n0 setgray 15 " << h - 40
         << " moveto (Page hello) show\nshowpage\n";
    }
  }
  const auto gs = vantel::testing::runProcess(
      {"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, dir_.file("a.ps")});
  ASSERT_EQ(gs.status, 0) << gs.describe();
  // The user enters full screen with the page's button once the document is open.
  // Code is run in the page from the runtime's inspector on the way.
  startViewer(pdf, {R"({"op":"wait","call":"OpenFileRespCallback"})",
                    R"({"op":"inspect","code":"try { require('fs'); console.log('fs loaded'); })"
                    R"( catch (e) { console.log('refused: ' + e.message); }"})",
                    R"({"op":"inspect","code":"console.log('process: ' + typeof process);"})",
                    R"({"op":"click","id":"fullscreen"})"});

  // The add-on's counters for the PDF, then the open result (state 1, no error).
  const std::vector<std::string> counters = countersUntil("1861/10");
  EXPECT_TRUE(inOrder(counters, {"1788/197", "1788/200", "1786/0", "1861/10"}))
      << ::testing::PrintToString(counters) << pageErrors();

  // The page and its files came through the viewer's scheme handler.
  std::vector<std::string> served;
  for (const auto& call : callsNamed("Resolve"))
    if (call["data"].asBool()) served.push_back(call["url"].asString() + " " + call["mime"].asString());
  const std::vector<std::string> files{"PagrinViewer/PagrinViewer/PagrinViewer/viewer.css text/css",
                                       "PagrinViewer/PagrinViewer/Common/utils.js ",
                                       "PagrinViewer/PagrinViewer/PagrinViewer/viewer.js "};
  ASSERT_EQ(served.size(), 4u) << ::testing::PrintToString(served);
  EXPECT_EQ(served[0].rfind("vantel://PagrinViewer/PagrinViewer/viewer.html?filepath=", 0), 0u) << served[0];
  EXPECT_NE(served[0].find(" text/html"), std::string::npos) << served[0];
  // Scripts as the MIME table names them (text/ or application/javascript).
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(served[i + 1].rfind("vantel://" + files[i], 0), 0u) << served[i + 1];
    if (i > 0) {
      EXPECT_NE(served[i + 1].find("javascript"), std::string::npos) << served[i + 1];
    }
  }

  // Every page drawn at one pixel per point.
  ASSERT_TRUE(waitForCall([](const Json::Value& c) { return c["call"] == "Canvas" && c["id"] == "page-3"; }))
      << pageErrors();
  const int sizes[3][2] = {{300, 400}, {612, 792}, {200, 150}};
  for (int i = 0; i < 3; ++i) {
    const Json::Value drawn = canvas("page-" + std::to_string(i + 1));
    EXPECT_EQ(drawn["width"].asInt(), sizes[i][0]) << drawn;
    EXPECT_EQ(drawn["height"].asInt(), sizes[i][1]) << drawn;
  }

  // Page 1 against poppler's own rendering at 72 dpi. Both rasterise the
  // same page with the same library family, but the wrapper renders RGBA
  // through its own path (antialiasing of glyph and rectangle edges may
  // differ by a pixel): the mean difference stays under 2 of 255 and fewer
  // than 1% of the samples differ by more than 64.
  const auto ppm =
      vantel::testing::runProcess({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf, dir_.file("ref")});
  ASSERT_EQ(ppm.status, 0) << ppm.describe();
  const Json::Value first = canvas("page-1");
  const std::string figures =
      numpy(R"(
import sys, numpy as np
w, h = int(sys.argv[2]), int(sys.argv[3])
ours = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 4)
parts = open(sys.argv[4], 'rb').read().split(maxsplit=4)
pw, ph = int(parts[1]), int(parts[2])
ref = np.frombuffer(parts[4], dtype=np.uint8)[:pw * ph * 3].reshape(ph, pw, 3)
assert (pw, ph) == (w, h), (pw, ph, w, h)
d = np.abs(ours[:, :, :3].astype(int) - ref.astype(int))
blue = ours[h - 20, 20]
print(round(float(d.mean()), 4), round(float((d > 64).mean()), 5), int(blue[0]), int(blue[2]), int(ours[:, :, 3].min()))
)",
            {first["file"].asString(), first["width"].asString(), first["height"].asString(), dir_.file("ref.ppm")});
  std::istringstream read(figures);
  double mean = 1e9, far = 1;
  int red = -1, blueness = -1, alpha = -1;
  read >> mean >> far >> red >> blueness >> alpha;
  std::cout << "page 1 against pdftoppm: mean " << mean << ", far " << far << "\n";
  EXPECT_LT(mean, 2.0) << figures;
  EXPECT_LT(far, 0.01) << figures;
  // The blue block in the lower left, drawn opaque.
  EXPECT_LT(red, 32) << figures;
  EXPECT_GT(blueness, 200) << figures;
  EXPECT_EQ(alpha, 255) << figures;

  // The page's full-screen button asked the window for full screen; Esc on
  // the window calls the page, which answers with the command to leave it.
  ASSERT_TRUE(waitForCall([](const Json::Value& c) { return c["call"] == "PageCommand" && c["text"] == "999"; }))
      << pageErrors();
  uint32_t window = 0;
  ASSERT_TRUE(FolderWatch(std::vector<std::string>{docviewer::testing::windowsFolder()}).waitUntil([&] {
    window = platform::window::FindWindow("PagrinWnd");
    return window != 0;
  }));
  // The command reaches the window through the runtime's thread: the
  // message is posted until the window, in the state it leads to by then,
  // calls the page and the page answers. First the pointer at the top edge
  // (the title bar comes back: 997), then Esc (full screen ends: 998).
  const auto callAndAnswer = [&](uint32_t message, int64_t wParam, int64_t lParam, const std::string& code) {
    bool answered = false;
    for (int attempt = 0; attempt < 20 && !answered; ++attempt) {
      EXPECT_TRUE(platform::window::PostMessage(window, message, wParam, lParam));
      answered =
          waitForCall([&](const Json::Value& c) { return c["call"] == "PageCommand" && c["text"] == code; }, 1500);
    }
    EXPECT_TRUE(answered) << code << " " << pageErrors();
    bool called = false;
    for (const auto& call : calls()) {
      if (call["call"] == "ExecuteJavaScript" && call["script"] == "PagrinCallJs(" + code + ")") called = true;
      if (call["call"] == "PageCommand" && call["text"] == code) {
        EXPECT_TRUE(called) << code << " answered before the call";
      }
    }
  };
  callAndAnswer(kMouseMove, 0, int64_t{2} << 16 | 300, "997");
  callAndAnswer(kKeyDown, kEscape, 0, "998");

  // Code the inspector ran in the page found no node there: no module but
  // native add-ons, no process object.
  ASSERT_TRUE(waitForCall([](const Json::Value& c) {
    return c["call"] == "PageConsole" && c["text"] == "process: undefined";
  })) << pageErrors();
  std::vector<std::string> console;
  for (const auto& call : callsNamed("PageConsole")) console.push_back(call["text"].asString());
  EXPECT_EQ(console, (std::vector<std::string>{"refused: Cannot find module 'fs'", "process: undefined"}));

  // The bridge's checks, answered by the viewer's web-view handler.
  const auto sync = callsNamed("PageSyncCall");
  ASSERT_FALSE(sync.empty());
  EXPECT_EQ(sync[0]["name"].asString(), "doSyncWork");
  EXPECT_EQ(sync[0]["result"].asString(), "result");
  ASSERT_TRUE(waitForCall([](const Json::Value& c) { return c["call"] == "PageNativeCall"; }));
  const auto busy = callsNamed("PageNativeCall");
  EXPECT_EQ(busy[0]["result"]["int"].asInt(), 2020) << busy[0];
  EXPECT_EQ(busy[0]["result"]["string"].asString(), "China") << busy[0];

  EXPECT_TRUE(callsNamed("PageError").empty()) << pageErrors();
  closeViewer();

  // The page's and the add-on's log lines reached the viewer's log in order.
  const std::vector<std::string> lines = docviewer::testing::viewerLogLinesIn(folders_.work);
  std::vector<std::string> seen;
  for (const auto& line : lines)
    for (const char* text : {"viewer page: bridge ready", "doInit in", "doInit out", "native init NodePdf",
                             "viewer page: open result 1, error 0"})
      if (line.find(text) != std::string::npos) seen.push_back(text);
  EXPECT_EQ(seen, (std::vector<std::string>{"viewer page: bridge ready", "doInit in", "doInit out",
                                            "native init NodePdf", "viewer page: open result 1, error 0"}))
      << ::testing::PrintToString(lines);
}

// A PDF locked with a password: the page reports the verdict "password
// needed" with its error, which the viewer counts as a PDF that did not open.
TEST_F(ViewerPage, ALockedPdfIsReportedAsNeedingItsPassword) {
  const std::string plain = dir_.file("plain.pdf");
  const std::string locked = dir_.file("locked.pdf");
  const auto gs = vantel::testing::runProcess(
      {"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + plain, "-c", "showpage"});
  ASSERT_EQ(gs.status, 0) << gs.describe();
  const auto qpdf = vantel::testing::runProcess({"qpdf", "--encrypt", "secret", "owner", "256", "--", plain, locked});
  ASSERT_EQ(qpdf.status, 0) << qpdf.describe();
  startViewer(locked, showTextsOnceOpen());
  const std::vector<std::string> counters = countersUntil("1861/11");
  EXPECT_TRUE(inOrder(counters, {"1788/197", "1786/0", "1786/12", "1861/11"}))
      << ::testing::PrintToString(counters) << pageErrors();
  EXPECT_EQ(std::count(counters.begin(), counters.end(), "1788/200"), 0) << ::testing::PrintToString(counters);
  bool reported = false;
  for (const auto& call : calls())
    if (call["call"] == "PageCall" && call["fn"] == "OpenFileRespCallback") reported = true;
  EXPECT_TRUE(reported);
  EXPECT_TRUE(callsNamed("Canvas").empty());
  EXPECT_EQ(shownTexts(), "status=This document is protected by a password.|pageinfo=|sheets=|cell=");
  EXPECT_TRUE(callsNamed("PageError").empty()) << pageErrors();
  closeViewer();
}

// A .docx through the fake converter: its three pages drawn as the converter
// lays them out, in the document's working folder named by its MD5.
TEST_F(ViewerPage, ADocxIsOpenedThroughTheConverterAndDrawnPageByPage) {
  const std::string docx = makePackage("report.docx", "word/document.xml");
  startViewer(docx, {});
  // NodeWord's counters, then the open result (state 7, no error).
  const std::vector<std::string> counters = countersUntil("1861/4");
  EXPECT_TRUE(inOrder(counters, {"1788/198", "1788/199", "1788/1", "1861/4"}))
      << ::testing::PrintToString(counters) << pageErrors();
  ASSERT_TRUE(waitForCall([](const Json::Value& c) { return c["call"] == "Canvas" && c["id"] == "page-3"; }))
      << pageErrors();
  // The fake converter's page n is (400 + 10n) x (300 + 20n), pixel (x, y)
  // R = (x + n) & 255, G = 3y & 255, B = (x ^ y) & 255, opaque.
  for (int n = 1; n <= 3; ++n) {
    const Json::Value drawn = canvas("page-" + std::to_string(n));
    ASSERT_EQ(drawn["width"].asInt(), 400 + 10 * n) << drawn;
    ASSERT_EQ(drawn["height"].asInt(), 300 + 20 * n) << drawn;
    const std::string same =
        numpy(R"(
import sys, numpy as np
w, h, n = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
ours = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 4).astype(int)
y, x = np.mgrid[0:h, 0:w]
want = np.stack([(x + n) & 255, (3 * y) & 255, (x ^ y) & 255, np.full_like(x, 255)], axis=2)
print(int((ours != want).sum()))
)",
              {drawn["file"].asString(), drawn["width"].asString(), drawn["height"].asString(), std::to_string(n)});
    EXPECT_EQ(same, "0\n") << "page " << n;
  }
  // The working folder the page named by the document's MD5 was made, and
  // the viewer's cache pass recorded it.
  const auto md5 = vantel::testing::runProcess({"md5sum", docx});
  ASSERT_EQ(md5.status, 0) << md5.describe();
  const std::string digest = md5.out.substr(0, 32);
  EXPECT_TRUE(std::filesystem::is_directory(folders_.cache + "/" + digest));
  std::string recorded;
  EXPECT_TRUE(FolderWatch(std::vector<std::string>{folders_.cache + "/font"}).waitUntil([&] {
    const auto jq =
        vantel::testing::runProcess({"jq", "-r", ".\"[config]\"[].dir_name", folders_.cache + "/font/cache.cfg"});
    recorded = jq.out;
    return jq.status == 0 && recorded.find(digest) != std::string::npos;
  })) << recorded
      << " " << digest;
  EXPECT_TRUE(callsNamed("PageError").empty()) << pageErrors();
  closeViewer();
}

// A workbook: its shown (selected, not hidden) sheet drawn as one tile with
// the sheet's images over it.
TEST_F(ViewerPage, AWorkbookIsOpenedOnItsShownSheet) {
  const std::string xlsx = makePackage("book.xlsx", "xl/workbook.xml");
  startViewer(xlsx, showTextsOnceOpen());
  // The open result: state 5 (xlsx), no error.
  const std::vector<std::string> counters = countersUntil("1861/8");
  EXPECT_TRUE(inOrder(counters, {"1787/1", "1861/8"})) << ::testing::PrintToString(counters) << pageErrors();
  ASSERT_TRUE(waitForCall([](const Json::Value& c) { return c["call"] == "Canvas" && c["id"] == "sheet-1"; }))
      << pageErrors();
  EXPECT_TRUE(callsNamed("Canvas").size() == 1u) << "only the shown sheet is drawn";
  const Json::Value drawn = canvas("sheet-1");
  // The fake converter's loaded extent is 1000 x 800; a tile pixel (x, y) is
  // R = x & 255, G = y & 255, B = 40 * sheet; image i (id 100 + i) covers
  // (10i, 20i)-(10i + 50, 20i + 40) with R = id, B = 7.
  ASSERT_EQ(drawn["width"].asInt(), 1000);
  ASSERT_EQ(drawn["height"].asInt(), 800);
  const std::string figures = numpy(R"(
import sys, numpy as np
ours = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(800, 1000, 4).astype(int)
y, x = np.mgrid[0:800, 0:1000]
tile = np.stack([x & 255, y & 255, np.zeros_like(x), np.full_like(x, 255)], axis=2)
covered = np.zeros((800, 1000), bool)
for i in range(2):
    covered[20 * i:20 * i + 40, 10 * i:10 * i + 50] = True
wrong_tile = int((ours[~covered] != tile[~covered]).sum())
print(wrong_tile, ours[0, 0, 0], ours[0, 0, 2], ours[45, 30, 0], ours[45, 30, 2])
)",
                                    {drawn["file"].asString()});
  std::istringstream read(figures);
  int wrongTile = -1, firstRed = -1, firstBlue = -1, secondRed = -1, secondBlue = -1;
  read >> wrongTile >> firstRed >> firstBlue >> secondRed >> secondBlue;
  EXPECT_EQ(wrongTile, 0) << figures;
  EXPECT_EQ(firstRed, 100) << figures;
  EXPECT_EQ(firstBlue, 7) << figures;
  EXPECT_EQ(secondRed, 101) << figures;
  EXPECT_EQ(secondBlue, 7) << figures;
  // The visible sheet's tab alone (the second is hidden), the selected cell's text.
  EXPECT_EQ(shownTexts(), "status=|pageinfo=Sheet1|sheets=Sheet1|cell=R0C0");
  EXPECT_TRUE(callsNamed("PageError").empty()) << pageErrors();
  closeViewer();
}

}  // namespace
}  // namespace viewer_page_e2e
