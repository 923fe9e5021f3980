// The pictures of clips in every pixel format a decoder gives (4:2:0, 4:2:2,
// 4:4:4, 10-bit 4:2:0, NV12 from raw video) as each player lane delivers them
// in BGR24: the SDK in run modes 0, 1 and 2 (sdk_play, audio-video sync off,
// so that no frame is dropped for being late, though the first picture may
// be shown before the SDK takes frames: sdk_play_test::frameListFault) and
// the player host's frame channel read by the messenger stand-in. The clips
// and both references are made by FFmpeg at test time.
//
// The core converts every frame with swscale's fast bilinear mode, so each
// frame must equal FFmpeg's own decode with `-sws_flags fast_bilinear` byte
// for byte. FFmpeg's default decode (bicubic) gives the same picture for
// 4:2:0 and 4:2:2, whose conversions have no scaling step; for the others the
// fast mode differs and the figures show by how much: for 4:4:4 it keeps
// swscale from interpolating the chroma to every pixel (the chroma of a pixel
// pair is shared), for 10-bit and NV12 it upsamples the chroma bilinearly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "support/testing/ChildProcess.h"
#include "support/testing/LineForm.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "tools/sdk_play/testing/SdkPlayRun.h"

namespace {

using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 5;
constexpr int kFrameMs = 40;  // 25 frames a second
constexpr const char* kSize = "160x120";

struct FormatRow {
  const char* pixelFormat;  // FFmpeg's name, as the decoder gives it
  const char* codec;        // FFmpeg's encoder
  const char* container;    // file extension
  bool sameAsDefault;       // the fast mode gives FFmpeg's default picture
};

void PrintTo(const FormatRow& row, std::ostream* out) { *out << row.pixelFormat; }

// Where the frames are taken: sdk_play in one of the SDK's run modes, or the
// player host's frame channel.
enum class Lane { kRunMode0, kRunMode1, kRunMode2, kHost };

std::string laneName(Lane lane) {
  switch (lane) {
    case Lane::kRunMode0: return "run mode 0";
    case Lane::kRunMode1: return "run mode 1";
    case Lane::kRunMode2: return "run mode 2";
    case Lane::kHost: return "host";
  }
  return "?";
}

std::string bin(const std::string& name) {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

// The manager's and the players' pipes live in a runtime folder of the test's
// own, which sdk_play, the host and their children inherit.
class FormatsRuntimeFolder {
 public:
  FormatsRuntimeFolder() { ::setenv("VANTEL_RUNTIME_DIR", folder_.path().c_str(), 1); }
  ~FormatsRuntimeFolder() { ::unsetenv("VANTEL_RUNTIME_DIR"); }

 private:
  vantel::testing::TempDir folder_{"sdk-play-formats-runtime-"};
};

class SdkPlayPixelFormatsE2E : public ::testing::TestWithParam<FormatRow> {
 protected:
  // What a run in one lane wrote: its frames file (empty when the run
  // failed) and, for sdk_play, how many frames it printed.
  struct Played {
    std::string frames;
    size_t frameLines = 0;
  };

  Played play(Lane lane, const std::string& clip) {
    const std::string frames = folder_.file("frames-" + std::to_string(static_cast<int>(lane)));
    if (lane == Lane::kHost) return {playThroughHost(clip, frames)};
    const int runMode = lane == Lane::kRunMode0 ? 0 : lane == Lane::kRunMode1 ? 1 : 2;
    const ProcessResult run = sdk_play_test::runSdkPlay(
        {"--run_mode=" + std::to_string(runMode), "--av_sync=off", "--frames=" + frames, clip});
    EXPECT_EQ(run.status, 0) << run.describe();
    EXPECT_EQ(sdk_play_test::sanitizerReport(run.err), "");
    for (const std::string& line : sdk_play_test::linesOfPlayer(run.out, 0, true)) {
      const auto match = vantel::testing::fieldsOf(line, "frame pts_ms=%i width=%u height=%u format=%u");
      if (!match) continue;
      EXPECT_EQ((*match)[1], std::to_string(kWidth)) << line;
      EXPECT_EQ((*match)[2], std::to_string(kHeight)) << line;
      EXPECT_EQ((*match)[3], "3") << line;
    }
    // Without sync no frame is late: all arrive whatever the machine's load.
    const std::vector<long long> pts = sdk_play_test::framePtsOfPlayer(run.out, 0);
    EXPECT_EQ(sdk_play_test::frameListFault(pts, kFrames, kFrameMs), "") << run.out;
    return {run.status == 0 ? frames : std::string(), pts.size()};
  }

  // As scripts/demo.sh plays a clip: the stand-in makes a window with its
  // frame mapping and starts the host, which plays a frame-mode player; the
  // host keeps its sync on, so a loaded machine may drop a late frame.
  std::string playThroughHost(const std::string& clip, const std::string& frames) {
    vantel::testing::ChildProcess standin({bin("messenger_standin"), "--child=" + bin("VantelPlayer"),
                                           "--process_name=vp", "--rpc_timeout=5000",
                                           "--hlog_path=" + folder_.file("host-log"), "--frames=" + frames,
                                           std::string("--frame_window_size=") + kSize, "--stdin"});
    const auto started = standin.waitForLine("messenger: started child pid=");
    EXPECT_TRUE(started) << standin.output();
    if (!started) return {};
    standin.write("@ipc_createPlayerCore=int b:0\n");
    EXPECT_TRUE(standin.waitForLine("call ipc_createPlayerCore")) << standin.output();
    standin.write("@ipc_initPlayer i:1 w:clip w:" + clip + " l:0 b:0 b:0 b:1 b:0 i:WINDOW f:100 b:0 f:1 i:0 i:0\n");
    const bool prepared = standin.waitForLine("received ipc_OnPrepared", 60000).has_value();
    EXPECT_TRUE(prepared) << standin.output();
    if (prepared) {
      standin.write("@ipc_start i:1\n");
      EXPECT_TRUE(standin.waitForLine("received ipc_OnCompletion", 60000)) << standin.output();
    }
    standin.write("@ipc_destroyPlayerCore i:1\n");
    standin.closeStdin();
    EXPECT_TRUE(standin.waitForLine("child exited", 60000)) << standin.output();
    standin.wait(60000);
    return prepared ? frames + "/frames.bgr" : std::string();
  }

  FormatsRuntimeFolder runtime_;
  vantel::testing::TempDir folder_{"sdk-play-formats-"};
};

TEST_P(SdkPlayPixelFormatsE2E, EveryLaneGivesFFmpegsPictureOfTheFastBilinearConversion) {
  const FormatRow row = GetParam();
  const std::string clip = folder_.file(std::string("clip.") + row.container);
  ProcessResult made = runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   std::string("testsrc2=size=") + kSize + ":rate=25", "-frames:v",
                                   std::to_string(kFrames), "-c:v", row.codec, "-pix_fmt", row.pixelFormat, clip});
  ASSERT_EQ(made.status, 0) << made.describe();
  // The decoder gives the format asked for.
  const ProcessResult probed = runProcess(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=pix_fmt", "-of", "csv=p=0", clip});
  ASSERT_EQ(probed.out.substr(0, probed.out.find('\n')), row.pixelFormat) << probed.describe();

  const std::string exact = folder_.file("fast_bilinear.bgr");
  const std::string reference = folder_.file("default.bgr");
  // FFmpeg's own decode, and the same with the fast bilinear conversion.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"-sws_flags", "fast_bilinear"}}) {
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-i", clip};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "bgr24", options.empty() ? reference : exact});
    const ProcessResult decoded = runProcess(argv);
    ASSERT_EQ(decoded.status, 0) << decoded.describe();
  }

  for (Lane lane : {Lane::kRunMode0, Lane::kRunMode1, Lane::kRunMode2, Lane::kHost}) {
    SCOPED_TRACE(laneName(lane));
    const Played played = play(lane, clip);
    if (played.frames.empty()) continue;
    const ProcessResult compared = runProcess({"/usr/bin/python3", FRAMES_VS_FFMPEG_SCRIPT, played.frames, exact,
                                               reference, std::to_string(kWidth), std::to_string(kHeight)});
    EXPECT_EQ(compared.status, 0) << compared.describe();
    const auto figures = vantel::testing::findForm(
        compared.out, "frames %u equal %u unequal %u psnr min %[0-9.] mean %[0-9.] max_diff %u");
    ASSERT_TRUE(figures) << compared.describe();
    // Each printed frame was written, and compared.
    if (lane != Lane::kHost) {
      EXPECT_EQ(figures->fields[0], std::to_string(played.frameLines));
    }
    if (row.sameAsDefault) {
      EXPECT_EQ(figures->fields[3], "99.00") << compared.out;
      EXPECT_EQ(figures->fields[5], "0") << compared.out;
    }
    std::cout << row.pixelFormat << ' ' << laneName(lane) << " against FFmpeg's default BGR24 decode: " << compared.out;
    RecordProperty(laneName(lane), compared.out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SdkPlayPixelFormatsE2E,
    ::testing::Values(FormatRow{"yuv420p", "libx264", "mp4", true}, FormatRow{"yuv422p", "libx264", "mp4", true},
                      FormatRow{"yuv444p", "libx264", "mp4", false}, FormatRow{"yuv420p10le", "libx264", "mp4", false},
                      FormatRow{"nv12", "rawvideo", "avi", false}),
    [](const ::testing::TestParamInfo<FormatRow>& info) { return std::string(info.param.pixelFormat); });

}  // namespace
