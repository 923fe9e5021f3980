// Remote playback through the SDK: sdk_play plays an FFmpeg-made clip in run
// mode 0 (in this process), 2 (the player host on a service thread of this
// process) and 1 (the host in tools/mp_child). Every picture a remote run
// delivers equals run mode 0's of its pts byte for byte. Runs with the
// audio-video sync off cannot drop a frame for being late, and bring every
// frame of the clip (the first perhaps not: sdk_play_test::frameListFault);
// runs on the real clock may drop late frames on a loaded machine, which are
// listed, not failed. Then the child is killed during
// playback: the host hears OnError(1001, 11090101) once.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/testing/ChildProcess.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "support/testing/TestClip.h"
#include "tools/sdk_play/testing/SdkPlayRun.h"

namespace {

using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

constexpr int kClipFrames = 50;  // 2 s at 25 frames a second
constexpr int kClipFrameMs = 40;

// testsrc2 at WIDTHx240 with a sine, 25 frames a second unless `frameRate` says otherwise.
std::string makeClip(const vantel::testing::TempDir& folder, const std::string& size, int seconds, int frameRate = 25) {
  const std::string clip =
      folder.file("clip-" + size + "-" + std::to_string(seconds) + "s-" + std::to_string(frameRate) + "fps.mp4");
  const ProcessResult made =
      vantel::testing::makeTestClip(clip, {.size = size, .frameRate = frameRate, .seconds = seconds});
  EXPECT_EQ(made.status, 0) << made.describe();
  return clip;
}

// The pictures of one run by pts: sdk_play writes each frame's visible bytes
// (bgr24: width * 3 per row) in the order of its "frame pts_ms=" lines.
struct Playback {
  ProcessResult result;
  std::map<long long, std::string> pictures;
  std::vector<long long> pts;  // of the frame lines, in order
  int frameLines = 0;
  size_t frameBytes = 0;
  // For failure messages: what sdk_play said, frames left out.
  std::string Describe() const {
    std::string events;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(": frame ") == std::string::npos) events += line + "\n";
    }
    return std::to_string(frameLines) + " frame lines, " + std::to_string(frameBytes) + " bytes of frames\n" + events;
  }
};

// kNoSync: every frame is shown as soon as it is decoded, none is late.
// kRealClock: frames wait for their time, and a late one is dropped.
enum class Clock { kNoSync, kRealClock };

Playback play(const std::string& clip, int runMode, Clock clock, const std::string& framesFile) {
  Playback run;
  // Twice the speed: the same frames with the same times, in half the time.
  std::vector<std::string> arguments{"--run_mode=" + std::to_string(runMode), "--speed=2", "--frames=" + framesFile};
  if (clock == Clock::kNoSync) arguments.push_back("--av_sync=off");
  arguments.push_back(clip);
  run.result = sdk_play_test::runSdkPlay(arguments);
  // The player took the ratio: its log shows it set, and no refusal of it.
  EXPECT_NE(run.result.err.find("SetPlaySpeedRatio: 2.000000"), std::string::npos) << run.result.err;
  EXPECT_EQ(run.result.err.find("SetPlaySpeedRatio, invalid state"), std::string::npos) << run.result.err;
  EXPECT_EQ(run.result.err.find("the core refused the ratio"), std::string::npos) << run.result.err;
  const std::string bytes = vantel::testing::readFileBytes(framesFile);
  run.frameBytes = bytes.size();
  std::istringstream lines(run.result.out);
  size_t at = 0;
  for (std::string line; std::getline(lines, line);) {
    long long pts = 0;
    int width = 0, height = 0, format = 0;
    if (std::sscanf(line.c_str(), "player 0: frame pts_ms=%lld width=%d height=%d format=%d", &pts, &width, &height,
                    &format) != 4) {
      continue;
    }
    ++run.frameLines;
    run.pts.push_back(pts);
    const size_t size = size_t(width) * 3 * size_t(height);
    if (at + size > bytes.size()) break;
    run.pictures.emplace(pts, bytes.substr(at, size));
    at += size;
  }
  return run;
}

// The manager's and the players' pipes live in a runtime folder of the test's
// own, which sdk_play and its child inherit.
class OwnRuntimeFolder {
 public:
  OwnRuntimeFolder() { ::setenv("VANTEL_RUNTIME_DIR", folder_.path().c_str(), 1); }
  ~OwnRuntimeFolder() { ::unsetenv("VANTEL_RUNTIME_DIR"); }

 private:
  vantel::testing::TempDir folder_{"sdk-play-runtime-"};
};

// Without sync every run brings all the clip's frames; on the real clock
// (`alsoOnTheRealClock`) every frame that arrived is compared, however many.
void ComparesRemotePicturesWithRunModeZero(const vantel::testing::TempDir& folder, const std::string& size,
                                           bool alsoOnTheRealClock) {
  SCOPED_TRACE(size);
  const std::string clip = makeClip(folder, size, 2);
  const Playback local = play(clip, 0, Clock::kNoSync, folder.file("frames0"));
  ASSERT_EQ(local.result.status, 0) << local.result.describe();
  EXPECT_EQ(sdk_play_test::frameListFault(local.pts, kClipFrames, kClipFrameMs), "") << local.Describe();
  std::vector<Clock> clocks{Clock::kNoSync};
  if (alsoOnTheRealClock) clocks.push_back(Clock::kRealClock);
  for (int runMode : {2, 1}) {
    for (Clock clock : clocks) {
      const std::string clockName = clock == Clock::kNoSync ? "without sync" : "on the real clock";
      SCOPED_TRACE("run mode " + std::to_string(runMode) + " " + clockName);
      const Playback remote = play(clip, runMode, clock, folder.file("frames" + std::to_string(runMode)));
      ASSERT_EQ(remote.result.status, 0) << remote.result.describe();
      EXPECT_NE(remote.result.out.find("host launched run_mode=" + std::to_string(runMode) + " result=0"),
                std::string::npos);
      // The measured player (the second made) is a remote one.
      EXPECT_NE(remote.result.err.find("RkPlayer_C1001_T1001_RkPlayerAdapter]"), std::string::npos);
      const size_t measured = remote.result.err.find("RkPlayer_C1001_T1001_RkPlayerAdapter]");
      EXPECT_NE(remote.result.err.find("Create subprocess player", measured), std::string::npos);
      // Run mode 1 starts the child program; run mode 2 starts none.
      EXPECT_EQ(remote.result.err.find("Create process complete.") != std::string::npos, runMode == 1);
      if (clock == Clock::kNoSync) {
        EXPECT_EQ(sdk_play_test::frameListFault(remote.pts, kClipFrames, kClipFrameMs), "") << remote.Describe();
      } else {
        EXPECT_GE(remote.pictures.size(), 1u) << remote.Describe();
      }
      int compared = 0;
      for (const auto& [pts, picture] : remote.pictures) {
        auto own = local.pictures.find(pts);
        // Run mode 0 may lack only the first picture, then there is nothing to compare it with.
        if (own == local.pictures.end()) {
          if (pts != 0) ADD_FAILURE() << "pts " << pts << " is no frame of run mode 0";
          continue;
        }
        ++compared;
        EXPECT_TRUE(own->second == picture) << "pts " << pts;
      }
      std::cout << size << " run mode " << runMode << " " << clockName << ": " << compared
                << " pictures equal to run mode 0's, " << kClipFrames - compared << " dropped\n";
    }
  }
}

// The pid of `parent`'s child named `name` (from /proc), or -1.
pid_t childOf(pid_t parent, const std::string& name) {
  const ProcessResult found = runProcess({"pgrep", "-P", std::to_string(parent), "-x", name});
  return found.status == 0 ? std::atoi(found.out.c_str()) : -1;
}

void KillingTheChildGivesOneOnErrorWithTheHostLostCode(const vantel::testing::TempDir& folder) {
  // Long enough to be playing still when the kill comes, however slow the
  // machine; the kill comes at the first frame, so few frames suffice, and
  // each frame fewer is less for FFmpeg to encode.
  const std::string clip = makeClip(folder, "320x240", 20, 5);
  vantel::testing::ChildProcess player({sdk_play_test::sdkPlayPath(), "--run_mode=1", clip}, folder.file("err"));
  ASSERT_TRUE(player.waitForLine("player 0: frame ", 120000).has_value());
  const pid_t child = childOf(player.pid(), "mp_child");
  ASSERT_GT(child, 0);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  const long long killedAt = vantel::testing::ChildProcess::nowMs();
  const auto error = player.waitForLine("player 0: OnError", 60000);
  const long long heardAt = vantel::testing::ChildProcess::nowMs();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "player 0: OnError type=1001 code=11090101");
  std::cout << "OnError 11090101 came " << heardAt - killedAt << " ms after the kill\n";
  ::testing::Test::RecordProperty("onErrorAfterKillMs", std::to_string(heardAt - killedAt));
  while (player.readLine(60000)) {
  }
  const auto status = player.wait(60000);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(WEXITSTATUS(*status), 1);  // sdk_play's exit after an OnError
  size_t errors = 0;
  for (size_t at = 0; (at = player.output().find("OnError", at)) != std::string::npos; ++at) ++errors;
  EXPECT_EQ(errors, 1u) << player.output();
}

// One case, so that its runs never overlap: the children's frame buffers are
// named after their objects' addresses, which sanitizer builds repeat from
// process to process, and shared-memory names are per user, not per runtime
// folder (one host per user serves the manager pipe, so hosts never overlap
// outside tests).
// Over 10 s by nature: two 2 s clips each play at twice the speed in three
// run modes, with and without sync, each remote run starting a host; the kill
// case needs a clip still playing when the child dies.
TEST(SdkPlayRemoteE2E, RemotePicturesEqualRunModeZerosAndTheChildsKillIsHeardOnce) {
  OwnRuntimeFolder runtime;
  vantel::testing::TempDir folder("sdk-play-remote-");
  ComparesRemotePicturesWithRunModeZero(folder, "320x240", true);
  // Padded rows: the pictures without sync are enough.
  ComparesRemotePicturesWithRunModeZero(folder, "322x240", false);
  KillingTheChildGivesOneOnErrorWithTheHostLostCode(folder);
}

}  // namespace
