// Subtitle tracks from the network, in render mode and in text mode: a
// loopback HTTPS server with a certificate nobody vouches for is refused,
// the same file over loopback HTTP loads, a URL whose protocol would open
// local files behind it is refused, and a text-mode stop while the file is
// still loading ends the load with a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "media/core/testing/RkSubtitlePlayerDouble.h"
#include "media/core/testing/RkSubtitleSuite.h"
#include "media/core/utils/RkErrorCode.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/ManualClock.h"
#include "support/testing/RunProcess.h"

namespace {

using rk_test::RkSubtitlePlayerDouble;
using vantel::testing::ChildProcess;
using vantel::testing::ManualClock;

std::string serversDir() {
  const char* dir = std::getenv("VANTEL_RKCORE_TESTING_DIR");
  return dir ? dir : "media/core/testing";
}

struct Server {
  Server(const std::string& script, std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-u", serversDir() + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    child = std::make_unique<ChildProcess>(argv);
    const auto line = child->waitForLine("port ");
    if (line) port = std::stoi(line->substr(5));
  }
  std::string url(const std::string& scheme, const std::string& name) const {
    return scheme + "://127.0.0.1:" + std::to_string(port) + "/" + name;
  }
  std::unique_ptr<ChildProcess> child;
  int port = 0;
};

class RkSubtitleNetworkE2ETest : public rk_test::RkSubtitleSuite<rk_test::kDrawsText> {
 protected:
  static RkSubtitleLoadParams source(const std::string& url) {
    RkSubtitleLoadParams params;
    params.sourceType = RkSubtitleLoadParams::kExternal;
    params.url = url;
    return params;
  }
  static RkSubtitleRenderParams canvas() {
    RkSubtitleRenderParams params;
    params.canvasWidth = 640;
    params.canvasHeight = 360;
    return params;
  }
};

TEST_F(RkSubtitleNetworkE2ETest, UnverifiedHttpsIsRefusedAndHttpLoadsInBothModes) {
  Server https("tls_file_server.py", {dir_->path()});
  Server http("fault_http_server.py", {dir_->path()});
  ASSERT_GT(https.port, 0);
  ASSERT_GT(http.port, 0);
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode == 1 ? "render mode" : "text mode");
    ManualClock renderClock(0);
    ManualClock trackClock(0);
    RkSubtitlePlayerDouble player(0, mode, &renderClock, &trackClock);
    player.setRenderParams(canvas());
    ASSERT_EQ(player.addTrack(1, source(https.url("https", "a.srt"))), 0);
    EXPECT_NE(player.waitLoadResult(1), 0);
    ASSERT_EQ(player.addTrack(2, source(http.url("http", "a.srt"))), 0);
    EXPECT_EQ(player.waitLoadResult(2), 0);
    EXPECT_EQ(player.track(2)->getTrackInfoList().size(), 1u);
    player.stopAll();
  }
}

TEST_F(RkSubtitleNetworkE2ETest, AUrlCannotReachLocalFilesThroughAnotherProtocolInEitherMode) {
  Server http("fault_http_server.py", {dir_->path()});
  ASSERT_GT(http.port, 0);
  const std::string local = dir_->file("a.srt");
  struct Case {
    std::string url;
    bool loads;
  };
  const std::vector<Case> cases = {
      {local, true},
      {"file:" + local, true},
      {http.url("http", "a.srt"), true},
      // Protocols that open other URLs. A concat URL is not local, so its
      // list (concat and the HTTP family) leaves out the files it names.
      {"concat:" + local + "|" + local, false},
      // The options after "subfile," end the scheme at the comma, so the URL
      // counts as a local path; a local path's list is files and the HTTP
      // family, which does not name subfile itself.
      {"subfile,,start,0,end,0,,:" + local, false},
  };
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode == 1 ? "render mode" : "text mode");
    ManualClock renderClock(0);
    ManualClock trackClock(0);
    RkSubtitlePlayerDouble player(0, mode, &renderClock, &trackClock);
    player.setRenderParams(canvas());
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].url);
      const int track = static_cast<int>(i) + 1;
      ASSERT_EQ(player.addTrack(track, source(cases[i].url)), 0);
      if (cases[i].loads) {
        EXPECT_EQ(player.waitLoadResult(track), 0);
        EXPECT_EQ(player.track(track)->getTrackInfoList().size(), 1u);
      } else {
        EXPECT_NE(player.waitLoadResult(track), 0);
        EXPECT_TRUE(player.track(track)->getTrackInfoList().empty());
      }
    }
    player.stopAll();
  }
}

TEST_F(RkSubtitleNetworkE2ETest, TextModeStopDuringALoadReportsAFailure) {
  // A Matroska subtitle file is read cue by cue, so the server's stall lands
  // in the load, after the file was opened.
  std::ofstream srt(dir_->file("long.srt"));
  for (int i = 0; i < 400; ++i) {
    char line[160];
    snprintf(line, sizeof(line), "%d\n00:%02d:%02d,000 --> 00:%02d:%02d,500\ncue number %d with some padding text\n\n",
             i + 1, (2 * i) / 60, (2 * i) % 60, (2 * i) / 60, (2 * i) % 60, i);
    srt << line;
  }
  srt.close();
  auto made = vantel::testing::runProcess({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", dir_->file("long.srt"),
                                           "-f", "matroska", dir_->file("long.mks")});
  ASSERT_EQ(made.status, 0) << made.describe();
  Server http("fault_http_server.py", {dir_->path(), "--stall", "/long.mks:1:30000:600000"});
  ManualClock clock(0);
  RkSubtitlePlayerDouble player(0, 0, nullptr, &clock);
  ASSERT_EQ(player.addTrack(1, source(http.url("http", "long.mks"))), 0);
  // Prepared (the track list is there): the load now waits on the stall.
  while (player.track(1)->getTrackInfoList().empty()) std::this_thread::yield();
  EXPECT_EQ(player.loadResults(1), 0);
  player.track(1)->stop();
  ASSERT_EQ(player.loadResults(1), 1) << "the result came before stop returned";
  EXPECT_EQ(player.waitLoadResult(1), RK_ERROR_GENERAL_FAILED);
}

}  // namespace
