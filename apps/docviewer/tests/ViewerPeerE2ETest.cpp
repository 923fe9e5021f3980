// The whole road of one document: the real viewer program, the messenger
// played by the Python pipe peer (tools/pagrin_peer), the fake web runtime
// serving the viewer page and running the page's part under the real node
// with the real add-on, over a 3-page PDF that gs makes. The first page the
// add-on draws is checked against pdftoppm in numpy.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace viewer_peer_e2e {
namespace {

using vantel::testing::ChildProcess;

Json::Value parseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return Json::Value();
  return value;
}

std::vector<Json::Value> readCalls(const std::string& folder) {
  std::vector<Json::Value> calls;
  std::ifstream in(folder + "/calls.jsonl");
  for (std::string line; std::getline(in, line);) calls.push_back(parseJson(line));
  return calls;
}

std::string viewerProgram() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir ? dir : ".") + "/VantelPagrin";
}

// The counters in a request frame's body ({"dataArray": [{id, key}]}), as
// "id/key"; empty for other frames.
std::string counterOf(const Json::Value& frame) {
  const Json::Value body = parseJson(frame["body"].asString());
  const Json::Value data = parseJson(body["reqData"].asString());
  if (!data.isMember("dataArray")) return "";
  const Json::Value item = data["dataArray"][0];
  return std::to_string(item["id"].asInt()) + "/" + std::to_string(item["key"].asInt());
}

constexpr int kControlType = 0x4F001A;
constexpr int kHeartbeatEvent = 10002;

std::string oneLine(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// The peer's next line; the viewer's heartbeats are answered on the way, as
// the messenger does (the viewer runs on the real clock and ends after three
// silent rounds).
Json::Value nextPeerLine(ChildProcess& peer) {
  for (;;) {
    const auto line = peer.readLine();
    if (!line) return Json::Value();
    Json::Value frame = parseJson(*line);
    if (frame["type"].asInt() == kControlType && frame["event"].asInt() == kHeartbeatEvent) {
      Json::Value answer;
      answer["op"] = "control";
      answer["event"] = kHeartbeatEvent;
      peer.write(oneLine(answer) + "\n");
      continue;
    }
    return frame;
  }
}

bool inOrder(const std::vector<std::string>& seen, const std::vector<std::string>& wanted) {
  size_t at = 0;
  for (const auto& item : seen)
    if (at < wanted.size() && item == wanted[at]) ++at;
  return at == wanted.size();
}

TEST(ViewerWithMessenger, DocumentOpensThroughThePageAndTheViewerEndsOnClose) {
  platform::runtime::testing::TempRuntimeDir runtime;
  vantel::testing::TempDir dir("pagrin-peer-");
  const std::string extract = dir.file("extract");
  const std::string cache = dir.file("cache");
  std::filesystem::create_directories(extract);
  for (const char* file : {PAGRINS_MODULE_FILE, FAKE_CONVERTER_FILE, FAKE_PDF_WRAPPER_FILE})
    std::filesystem::copy_file(file, extract + "/" + std::filesystem::path(file).filename().string());

  // Three pages of different sizes, the first with a blue block and text.
  const std::string pdf = dir.file("three.pdf");
  {
    std::ofstream ps(dir.file("three.ps"));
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
                                               "-sOutputFile=" + pdf, dir.file("three.ps")});
  ASSERT_EQ(gs.status, 0) << gs.describe();

  // The runtime's script: an unknown page request once the view exists, then
  // it waits for the messenger's "open another file", then the user closes.
  {
    std::ofstream script(dir.file("script.jsonl"));
    script << R"({"op":"fetch","url":"vantel://PagrinViewer/missing.css"})"
           << "\n"
           << R"({"op":"wait","call":"LoadUrl"})"
           << "\n"
           << R"({"op":"close"})"
           << "\n";
  }

  const Json::Value settings = [] {
    std::ifstream in(DOCVIEWER_IPC_SETTINGS);
    return parseJson(std::string((std::istreambuf_iterator<char>(in)), {}));
  }();
  const std::string channel = settings["channel"].asString();
  ChildProcess peer({"/usr/bin/python3", PAGRIN_PEER_SCRIPT, "--settings", DOCVIEWER_IPC_SETTINGS});
  ASSERT_TRUE(parseJson(peer.readLine().value_or("")).isMember("listening")) << peer.output();

  const std::string work = dir.file("work");
  const std::string config =
      "--applet_init_config={\"fileName\":\"" + pdf + "\",\"logDir\":\"" + work + "\",\"corvanePath\":\"" +
      std::string(FAKE_WEB_RUNTIME_DIR) + "\",\"language\":\"en\",\"appId\":\"" + channel +
      "\",\"jsonString\":\"{\\\"loadPath\\\":\\\"" + extract + "\\\",\\\"cachePath\\\":\\\"" + cache + "\\\"}\"}";
  ChildProcess viewer(
      {"/usr/bin/env", "FAKE_WEB_RUNTIME_DIR=" + dir.path(), "FAKE_WEB_RUNTIME_SCRIPT=" + dir.file("script.jsonl"),
       std::string("FAKE_WEB_RUNTIME_PRELOAD=") + PAGE_RUN_PRELOAD, viewerProgram(), config},
      dir.file("viewer.err"));

  // The hello first, then the counters; the page's counters arrive as the
  // add-on reports them.
  std::vector<std::string> counters;
  std::string first;
  bool haveOpenResult = false, haveUnknownPage = false;
  while (!(haveOpenResult && haveUnknownPage)) {
    const Json::Value frame = nextPeerLine(peer);
    ASSERT_FALSE(frame.isNull()) << peer.output();
    if (!frame.isMember("body")) continue;
    if (first.empty()) first = frame["body"].asString();
    const std::string counter = counterOf(frame);
    if (counter.empty()) continue;
    counters.push_back(counter);
    haveOpenResult = haveOpenResult || counter == "1861/10";
    haveUnknownPage = haveUnknownPage || counter == "1861/29";
  }
  EXPECT_NE(first.find("client say hello"), std::string::npos) << first;
  ASSERT_GE(counters.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(counters.begin(), counters.begin() + 3),
            (std::vector<std::string>{"1788/240", "1788/241", "1861/1"}));
  EXPECT_TRUE(inOrder(counters, {"1788/197", "1788/200", "1786/0", "1861/10"})) << ::testing::PrintToString(counters);

  // The messenger opens another file: its text goes into the address encoded.
  Json::Value control;
  control["op"] = "control";
  control["event"] = 4;
  control["data"] = "C:\\Docs\\b c.pdf";
  peer.write(oneLine(control) + "\n");

  // The script's close ends the viewer: the channel goes, the exit is 0.
  for (;;) {
    const Json::Value line = nextPeerLine(peer);
    ASSERT_FALSE(line.isNull()) << peer.output();
    if (line.isMember("closed")) break;
  }
  const auto status = viewer.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << viewer.output();

  const auto calls = readCalls(dir.path());
  std::string loaded;
  int shutdowns = 0;
  for (const auto& call : calls) {
    if (call["call"].asString() == "LoadUrl") loaded = call["url"].asString();
    if (call["call"].asString() == "Shutdown") ++shutdowns;
  }
  EXPECT_EQ(shutdowns, 1);
  const std::string encodedExtract = [&] {
    std::string out;
    for (char c : extract) {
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

  // The page's first page against poppler's own rendering at 72 dpi.
  const auto ppm =
      vantel::testing::runProcess({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf, dir.file("ref")});
  ASSERT_EQ(ppm.status, 0) << ppm.describe();
  const auto compared =
      vantel::testing::runProcess({"/usr/bin/python3", "-c", R"(
import json, sys, numpy as np
meta = json.load(open(sys.argv[3]))
w, h = meta['width'], meta['height']
ours = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 4)
data = open(sys.argv[2], 'rb').read()
parts = data.split(maxsplit=4)
pw, ph = int(parts[1]), int(parts[2])
ref = np.frombuffer(parts[4], dtype=np.uint8)[:pw * ph * 3].reshape(ph, pw, 3)
d = np.abs(ours[:min(h, ph), :min(w, pw), :3].astype(int) - ref[:min(h, ph), :min(w, pw)].astype(int))
print(w, h, pw, ph, meta['pages'], round(float(d.mean()), 4), round(float((d > 64).mean()), 5))
)",
                                   dir.file("page0.rgba"), dir.file("ref.ppm"), dir.file("page0.json")});
  ASSERT_EQ(compared.status, 0) << compared.describe();
  std::istringstream figures(compared.out);
  int w = 0, h = 0, pw = 0, ph = 0, pages = 0;
  double mean = 1e9, far = 1;
  figures >> w >> h >> pw >> ph >> pages >> mean >> far;
  std::cout << "page0 " << compared.out;
  EXPECT_EQ(w, pw);
  EXPECT_EQ(h, ph);
  EXPECT_EQ(pages, 3);
  EXPECT_LT(mean, 2.0);
  EXPECT_LT(far, 0.01);
}

}  // namespace
}  // namespace viewer_peer_e2e
