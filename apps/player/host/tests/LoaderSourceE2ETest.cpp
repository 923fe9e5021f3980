// The player host end to end with the real SDK for a file the messenger is
// still downloading: the stand-in grows the file one step per poll, the fake
// download-proxy library feeds the player from the host's loader callback
// over loopback HTTP. And the barcode scan of a picture through the real
// image service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/Window.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

std::string binPath(const std::string& name) {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

std::string programFolder() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class LoaderSourceE2ETest : public ::testing::Test {
 protected:
  // VantelPlayer beside the fake download-proxy library (the SDK loads the
  // library from the program's own folder): a link in a folder next to this
  // test program, on the same file system as bin/.
  std::string playerBesideTheFake() {
    const std::string player = folder_.file("VantelPlayer");
    std::error_code ec;
    fs::create_hard_link(binPath("VantelPlayer"), player, ec);
    if (ec) fs::copy_file(binPath("VantelPlayer"), player, ec);
    EXPECT_FALSE(ec) << ec.message();
    fs::copy_file(programFolder() + "/libQrdDownloadProxy.so", folder_.file("libQrdDownloadProxy.so"), ec);
    EXPECT_FALSE(ec) << ec.message();
    return player;
  }

  platform::runtime::testing::TempRuntimeDir rt_;
  vantel::testing::TempDir tmp_;
  vantel::testing::TempDir folder_{"loader-host-", programFolder()};
};

struct Range {
  long long start;
  long long end;
};

// Every "received ipc_PushStartRequestMsg("m2", S, E)" of the stand-in's output.
std::vector<Range> startRequests(const std::string& out) {
  std::vector<Range> ranges;
  const std::regex line(R"(received ipc_PushStartRequestMsg\("m2", (-?\d+), (-?\d+)\))");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    ranges.push_back({std::stoll((*it)[1]), std::stoll((*it)[2])});
  return ranges;
}

// The messenger's download grows only as the host polls; the host plays it
// through the download proxy from the first byte to the end.
TEST_F(LoaderSourceE2ETest, AFileStillDownloadingPlaysThroughTheLoader) {
  const std::string clip = tmp_.file("clip.mp4");
  const std::string download = tmp_.file("dl.mp4");
  ProcessResult made = runProcess({"ffmpeg",   "-v",      "error", "-y",
                                   "-f",       "lavfi",   "-i",    "testsrc2=size=320x240:rate=25",
                                   "-f",       "lavfi",   "-i",    "sine=frequency=440",
                                   "-t",       "3",       "-c:v",  "libx264",
                                   "-pix_fmt", "yuv420p", "-c:a",  "aac",
                                   clip});
  ASSERT_EQ(made.status, 0) << made.describe();
  const ProcessResult probe =
      runProcess({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", clip});
  ASSERT_EQ(probe.status, 0) << probe.describe();
  const double probedMs = std::stod(probe.out) * 1000;
  const long long size = static_cast<long long>(fs::file_size(clip));

  const platform::window::WindowId window = platform::window::createWindow(320, 240);
  vantel::testing::ChildProcess standin({binPath("messenger_standin"), "--child=" + playerBesideTheFake(),
                                         "--process_name=vp", "--rpc_timeout=5000", "--hlog_path=" + tmp_.file("log"),
                                         "--grow_from=" + clip, "--grow_into=" + download, "--stdin"});
  standin.write("@ipc_createPlayerCore=int b:0\n");
  const auto created = standin.waitForLine("call ipc_createPlayerCore");
  ASSERT_TRUE(created) << standin.output();
  EXPECT_TRUE(contains(*created, "value=1")) << *created;
  standin.write("@ipc_setVideoSurface i:1 h:" + std::to_string(window) + "\n");
  standin.write("@ipc_setLoaderSource i:1 w:m2 w:" + download + " l:" + std::to_string(size) + " b:1\n");
  const auto prepared = standin.waitForLine("received ipc_OnPrepared", 120000);
  ASSERT_TRUE(prepared) << standin.output();
  EXPECT_TRUE(contains(*prepared, "ipc_OnPrepared(1)")) << *prepared;
  standin.write("@ipc_getDurationMs=int64 i:1\n");
  const auto duration = standin.waitForLine("call ipc_getDurationMs");
  ASSERT_TRUE(duration);
  EXPECT_NEAR(std::stod(duration->substr(duration->find("value=") + 6)), probedMs, 50.0) << *duration;
  standin.write("@ipc_start i:1\n");
  const auto completed = standin.waitForLine("received ipc_OnCompletion", 120000);
  EXPECT_TRUE(completed) << standin.output();
  standin.write("@ipc_destroyPlayerCore i:1\n");
  standin.closeStdin();
  const auto ended = standin.waitForLine("child exited", 60000);
  ASSERT_TRUE(ended) << standin.output();
  EXPECT_TRUE(contains(*ended, "status=3")) << *ended;
  standin.wait();
  platform::window::destroyWindow(window);

  const std::string out = standin.output();
  EXPECT_TRUE(contains(out, "received ipc_ProxyStart(\"m2\")")) << out;
  const std::vector<Range> ranges = startRequests(out);
  ASSERT_FALSE(ranges.empty()) << out;
  for (const Range& r : ranges) {
    EXPECT_GE(r.start, 0);
    EXPECT_LT(r.start, size);
    EXPECT_GE(r.end, r.start);
    EXPECT_LT(r.end, size);
  }
  EXPECT_TRUE(contains(out, "received ipc_PushCloseRequestMsg(\"m2\")")) << out;
  // No timer grows the file: as many polls as 64 KiB steps at least, and the
  // whole clip downloaded in the end.
  const std::regex poll(R"(received ipc_PollingData\("m2", \d+, \d+\))");
  const auto polls = std::distance(std::sregex_iterator(out.begin(), out.end(), poll), std::sregex_iterator());
  EXPECT_GE(polls, (size + 65535) / 65536);
  EXPECT_EQ(fileBytes(download), fileBytes(clip));
  RecordProperty("clip_bytes", std::to_string(size));
  RecordProperty("polls", std::to_string(polls));
  RecordProperty("start_requests", std::to_string(ranges.size()));
}

// The real image service reads a QR Code that qrencode drew.
TEST_F(LoaderSourceE2ETest, TheRealServiceScansAQrCode) {
  const std::string picture = tmp_.file("q.png");
  ASSERT_EQ(runProcess({"qrencode", "-o", picture, "VT-123"}).status, 0);
  vantel::testing::ChildProcess standin({binPath("messenger_standin"), "--child=" + binPath("VantelPlayer"),
                                         "--hlog_path=" + tmp_.file("log"), "--stdin"});
  standin.write("@ipc_scanQRCode=qrscan w:" + picture + "\n");
  const auto scanned = standin.waitForLine("call ipc_scanQRCode", 60000);
  ASSERT_TRUE(scanned) << standin.output();
  EXPECT_TRUE(std::regex_search(*scanned, std::regex(R"(value=\[\{"?VT-123"? )"))) << *scanned;
  standin.closeStdin();
  EXPECT_TRUE(standin.waitForLine("child exited", 60000)) << standin.output();
  standin.wait();
}

}  // namespace
