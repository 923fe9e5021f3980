// The player host end to end with the real SDK for a file the messenger is
// still downloading: the stand-in grows the file one step per poll, the fake
// download-proxy library feeds the player from the host's loader callback
// over loopback HTTP. And the barcode scan of a picture through the real
// image service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/FileBytes.h"
#include "support/testing/LineForm.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TestClip.h"
#include "support/testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using vantel::testing::findEveryForm;
using vantel::testing::findForm;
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

std::string fileBytes(const std::string& path) { return vantel::testing::readFileBytes(path); }

struct LoaderRun;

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

  // The test clip played by the real host for the stand-in, which grows the
  // download as the host polls: created, prepared (duration within 50 ms of
  // FFprobe's), started, completed, destroyed.
  LoaderRun playThroughLoader(const std::vector<std::string>& switches);
  std::string logFile() const {
    for (const auto& e : fs::directory_iterator(tmp_.file("log")))
      if (e.path().extension() == ".hlog") return e.path().string();
    return {};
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
  for (const auto& request : findEveryForm(out, "received ipc_PushStartRequestMsg(\"m2\", %i, %i)"))
    ranges.push_back({std::stoll(request.fields[0]), std::stoll(request.fields[1])});
  return ranges;
}

struct LoaderRun {
  std::string out;  // the stand-in's output
  long long size = 0;
  std::string clip;
  std::string download;
  std::string frames;  // what the stand-in read from the frame mapping
};

LoaderRun LoaderSourceE2ETest::playThroughLoader(const std::vector<std::string>& switches) {
  LoaderRun run;
  run.clip = tmp_.file("clip.mp4");
  run.download = tmp_.file("dl.mp4");
  const ProcessResult made = vantel::testing::makeTestClip(run.clip, {.seconds = 3});
  EXPECT_EQ(made.status, 0) << made.describe();
  const ProcessResult probe =
      runProcess({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", run.clip});
  EXPECT_EQ(probe.status, 0) << probe.describe();
  if (made.status != 0 || probe.status != 0) {
    ADD_FAILURE() << "no clip";
    return run;
  }
  const double probedMs = std::stod(probe.out) * 1000;
  run.size = static_cast<long long>(fs::file_size(run.clip));

  // The stand-in owns the window and its frame mapping, and reads every
  // frame the host writes there.
  run.frames = tmp_.file("frames") + "/frames.bgr";
  std::vector<std::string> argv = {binPath("messenger_standin"),
                                   "--child=" + playerBesideTheFake(),
                                   "--process_name=vp",
                                   "--hlog_path=" + tmp_.file("log"),
                                   "--grow_from=" + run.clip,
                                   "--grow_into=" + run.download,
                                   "--frames=" + tmp_.file("frames"),
                                   "--stdin"};
  argv.insert(argv.end(), switches.begin(), switches.end());
  vantel::testing::ChildProcess standin(argv);
  standin.write("@ipc_createPlayerCore=int b:0\n");
  const auto created = standin.waitForLine("call ipc_createPlayerCore");
  EXPECT_TRUE(created && contains(*created, "value=1")) << standin.output();
  standin.write("@ipc_setVideoSurface i:1 h:WINDOW\n");
  // Twice the speed, set before the source as the initialisation sets it: the
  // same frames and polls in half the playing time.
  standin.write("@ipc_setPlaySpeedRatio i:1 f:2\n");
  standin.write("@ipc_setLoaderSource i:1 w:m2 w:" + run.download + " l:" + std::to_string(run.size) + " b:1\n");
  const auto prepared = standin.waitForLine("received ipc_OnPrepared", 120000);
  EXPECT_TRUE(prepared && contains(*prepared, "ipc_OnPrepared(1)")) << standin.output();
  standin.write("@ipc_getDurationMs=int64 i:1\n");
  const auto duration = standin.waitForLine("call ipc_getDurationMs");
  EXPECT_TRUE(duration);
  if (duration) {
    EXPECT_NEAR(std::stod(duration->substr(duration->find("value=") + 6)), probedMs, 50.0) << *duration;
  }
  standin.write("@ipc_start i:1\n");
  EXPECT_TRUE(standin.waitForLine("received ipc_OnCompletion", 120000)) << standin.output();
  standin.write("@ipc_destroyPlayerCore i:1\n");
  standin.closeStdin();
  const auto ended = standin.waitForLine("child exited", 60000);
  // The messenger destroyed its player before closing: a normal end.
  EXPECT_TRUE(ended && contains(*ended, "status=0")) << standin.output();
  standin.wait();
  run.out = standin.output();
  return run;
}

// The messenger's download grows only as the host polls; the host plays it
// through the download proxy from the first byte to the end.
TEST_F(LoaderSourceE2ETest, AFileStillDownloadingPlaysThroughTheLoader) {
  const LoaderRun run = playThroughLoader({"--rpc_timeout=5000"});
  if (HasFatalFailure()) return;
  const std::string& out = run.out;
  EXPECT_TRUE(contains(out, "received ipc_ProxyStart(\"m2\")")) << out;
  const std::vector<Range> ranges = startRequests(out);
  ASSERT_FALSE(ranges.empty()) << out;
  for (const Range& r : ranges) {
    EXPECT_GE(r.start, 0);
    EXPECT_LT(r.start, run.size);
    EXPECT_GE(r.end, r.start);
    EXPECT_LT(r.end, run.size);
  }
  EXPECT_TRUE(contains(out, "received ipc_PushCloseRequestMsg(\"m2\")")) << out;
  // No timer grows the file: as many polls as 64 KiB steps at least, and the
  // whole clip downloaded in the end.
  const auto polls = static_cast<long long>(findEveryForm(out, "received ipc_PollingData(\"m2\", %u, %u)").size());
  EXPECT_GE(polls, (run.size + 65535) / 65536);
  const std::string clipBytes = fileBytes(run.clip);
  ASSERT_FALSE(clipBytes.empty()) << run.clip;
  EXPECT_EQ(fileBytes(run.download), clipBytes);
  // The frames played from the download, in order, against FFmpeg's own
  // decode of the clip.
  const std::string reference = tmp_.file("ref.bgr");
  ASSERT_EQ(
      runProcess({"ffmpeg", "-v", "error", "-y", "-i", run.clip, "-f", "rawvideo", "-pix_fmt", "bgr24", reference})
          .status,
      0);
  const ProcessResult compared = runProcess({"/usr/bin/python3", FRAME_COMPARE_SCRIPT, "--frames", run.frames,
                                             "--reference", reference, "--width", "320", "--height", "240"});
  EXPECT_EQ(compared.status, 0) << compared.describe();
  RecordProperty("frames", compared.out);
  RecordProperty("clip_bytes", std::to_string(run.size));
  RecordProperty("polls", std::to_string(polls));
  RecordProperty("start_requests", std::to_string(ranges.size()));
}

// Polls slower than the call time-out are reported and count as nothing
// downloaded; the host goes on, and plays the clip once the polls come back.
// Over 10 s by nature: two polls of 3.5 s each must outlast the 2 s call
// time-out before the clip plays through.
TEST_F(LoaderSourceE2ETest, ASlowPollIsLoggedNotFatal) {
  const LoaderRun run = playThroughLoader({"--rpc_timeout=2000", "--stall_polls=2", "--stall_poll_ms=3500"});
  if (HasFatalFailure()) return;
  const std::string clipBytes = fileBytes(run.clip);
  ASSERT_FALSE(clipBytes.empty()) << run.clip;
  EXPECT_EQ(fileBytes(run.download), clipBytes);
  const ProcessResult log = runProcess({"/usr/bin/python3", HLOG_READER_SCRIPT, logFile()});
  ASSERT_EQ(log.status, 0) << log.describe();
  EXPECT_TRUE(findForm(log.out, "OnException errCode=%[-0-9], funcName=ipc_PollingData")) << log.out.substr(0, 4000);
  // The host took the messenger for gone only when it went away at the end:
  // after the last call had arrived. (Its arrival, not its run: the posted
  // destroy may still be queued when the messenger leaves.)
  const size_t lastCall = log.out.find("ipc function ipc_destroyPlayerCore enter playerId=1");
  ASSERT_NE(lastCall, std::string::npos) << log.out.substr(0, 4000);
  const size_t lost = log.out.find("onDisconnected");
  ASSERT_NE(lost, std::string::npos) << log.out.substr(0, 4000);
  EXPECT_GT(lost, lastCall);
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
  EXPECT_TRUE(contains(*scanned, "value=[{VT-123 ") || contains(*scanned, "value=[{\"VT-123 ") ||
              contains(*scanned, "value=[{VT-123\" ") || contains(*scanned, "value=[{\"VT-123\" "))
      << *scanned;
  standin.closeStdin();
  EXPECT_TRUE(standin.waitForLine("child exited", 60000)) << standin.output();
  standin.wait();
}

}  // namespace
