// The worker's settings on recording stages: each message stored and pushed
// into the stages, the options, the surfaces with the video device made for
// a window (Direct3D 9, else the renderer library's Direct3D 11, else GDI)
// and its release, and the surface switch that repositions without a result.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/core/device/RkDX11RendererExports.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/player/RkPlayerOptionNames.h"
#include "media/core/player/tests/RkPlayerWorkerFixture.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkErrorCode.h"
#include "platform/d3d11/StandIn.h"
#include "platform/module/Module.h"
#include "platform/window/Window.h"
#include "support/testing/TempDir.h"

namespace {

using namespace rkplayer_worker_testing;

// One video track and one audio track give two contexts, so the expected lines name two demuxers.
// Audio takes index 0 and video index 1 although video is written first, hence "decoder 0 audio"
// and "decoder 1 video" below.
const std::string kSettingsSource = sourceAssets(sourceTracks("video") + sourceTracks("audio"));

// Without the variable the library is looked up in the current directory, so the tests then depend
// on where they are run from.
std::string rendererLibraryFolder() {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  return bin ? bin : ".";
}

// Adds real window handles and a controlled module lookup to the worker fixture, with short
// senders that pack arguments into the block fields the handler reads. Overrides and caches are
// process-wide, so both SetUp and TearDown reset them.
class RkPlayerWorkerOptionsTest : public RkPlayerWorkerFixture {
 protected:
  void SetUp() override {
    ::setenv("VANTEL_RUNTIME_DIR", (dir.path() + "/rt").c_str(), 1);
    // The caches are emptied before the redirect, so that a library found by an earlier test is
    // not used in place of the redirected one.
    rkResetRendererModuleCachesForTesting();
    platform::module::redirectModuleForTesting(kRkDX11RendererModule, rendererLibraryFolder());
  }
  void TearDown() override {
    // The worker goes before the windows, because the device it may still hold was made for one of
    // them.
    worker.reset();
    for (auto w : windows) platform::window::destroyWindow(w);
    platform::module::resetOverridesForTesting();
    rkResetRendererModuleCachesForTesting();
  }
  // Window ids are 32-bit numbers; widening through uintptr_t gives the pointer-shaped handle that
  // the surface messages carry. Each id is kept so that TearDown can destroy its window.
  void* newWindow() {
    windows.push_back(platform::window::createWindow(32, 24));
    return reinterpret_cast<void*>(static_cast<uintptr_t>(windows.back()));
  }
  int32_t other(Block& block) { return worker->handleOthersMessage(block); }
  int32_t setSurface(void* surface) {
    Block block;
    block.msgType = RK_PLAYER_MSG_API_SET_VIDEO_SURFACE;
    block.pParam = surface;
    return other(block);
  }
  // The type travels in nParam2 and reaches the video decoder: a null surface with type 2 is
  // recorded there as "video surface null 2".
  int32_t setSurfaceWithType(void* surface, int32_t type) {
    Block block;
    block.msgType = RK_PLAYER_MSG_API_SET_VIDEO_SURFACE_WITH_TYPE;
    block.pParam = surface;
    block.nParam2 = type;
    return other(block);
  }
  // The handler's result is dropped, so callers judge an option by the recorded stage calls or the
  // worker's state. The calls below leave second at 0.
  void option(int32_t id, int64_t value, int64_t second = 0) {
    Block block;
    block.msgType = RK_PLAYER_MSG_API_SET_OPTION;
    block.nParam2 = id;
    block.lParam1 = value;
    block.lParam2 = second;
    other(block);
  }
  // Returns -1 when the worker has no device, which cannot be mistaken for the device types 0, 1
  // and 2 that the tests expect.
  int deviceType() const {
    auto* device = static_cast<IRkVideoDevice*>(worker->videoSurface());
    return device ? device->GetDeviceType() : -1;
  }

  vantel::testing::TempDir dir;
  std::vector<uint32_t> windows;
};

// Each setting reaches the stages that exist; the empty normalisation text
// applies nothing; gravity 3 fills the picture.
TEST_F(RkPlayerWorkerOptionsTest, SettingsReachTheStages) {
  // One struct serves messages that read different block fields; a row sets the field its message
  // uses and leaves the others neutral. The lines are compared as a whole, so an extra stage call
  // fails the row too.
  struct Row {
    const char* name;
    int32_t type;
    float f;
    bool b;
    int32_t n;
    std::vector<std::string> lines;
  };
  // In the rate lines the last number is the change's id, so "param 6 1.5 1" is rate 1.5 with id
  // 1. Gravity 2 passes through unchanged, while 3 arrives at the render manager as 1.
  const std::vector<Row> rows = {
      {"rate",
       RK_PLAYER_MSG_API_SET_PLAYBACK_RATE,
       1.5f,
       false,
       0,
       {"post 0 param 6 1.5 1", "decoder 0 audio rate 1.5 1", "decoder 1 video rate 1.5 1"}},
      {"volume", RK_PLAYER_MSG_API_SET_AUDIO_VOLUME, 0.25f, false, 0, {"audio-rm volume 0.25"}},
      {"mute", RK_PLAYER_MSG_API_SET_AUDIO_MUTE, 0, true, 0, {"audio-rm mute 1"}},
      {"gravity 2", RK_PLAYER_MSG_API_SET_VIDEO_GRAVITY, 0, false, 2, {"video-rm gravity 2"}},
      {"gravity 3", RK_PLAYER_MSG_API_SET_VIDEO_GRAVITY, 0, false, 3, {"video-rm gravity 1"}},
      {"loopback",
       RK_PLAYER_MSG_API_SET_LOOPBACK,
       0,
       true,
       0,
       {"demuxer 0 setLoopbackAsync 1 0 0", "demuxer 1 setLoopbackAsync 1 0 0"}},
  };
  startPlaying(kSettingsSource);
  for (const Row& row : rows) {
    stages.clear();
    Block block;
    block.msgType = row.type;
    block.fParam = row.f;
    block.bParam = row.b;
    block.nParam2 = row.n;
    EXPECT_EQ(other(block), 0) << row.name;
    EXPECT_EQ(stages.lines(), row.lines) << row.name;
  }
  // The empty text must leave no line at all, while "I=-16" arrives unchanged as param 11 of the
  // post-process.
  for (const char* text : {"", "I=-16"}) {
    stages.clear();
    Block block;
    block.msgType = RK_PLAYER_MSG_API_SET_AUDIO_NORMALIZE_VOLUME_PARAMS;
    auto* object = new RkPlayerMessageParamsFFmpegFilter;
    object->params = text;
    block.pParamsObject = object;
    other(block);
    EXPECT_EQ(stages.lines(), *text ? std::vector<std::string>{"post 0 param 11 I=-16"} : std::vector<std::string>{});
  }
  // A block without a params object is an invalid argument, unlike an object whose text is empty.
  Block missing;
  missing.msgType = RK_PLAYER_MSG_API_SET_AUDIO_NORMALIZE_VOLUME_PARAMS;
  EXPECT_EQ(other(missing), RK_ERROR_GENERAL_INVALID_ARG);

  // A rate set before prepare is stored; the next change has the next id.
  stages.clear();
  Block rate;
  rate.msgType = RK_PLAYER_MSG_API_SET_PLAYBACK_RATE;
  rate.fParam = 2.0f;
  other(rate);
  // The rate row above used id 1, so this line reads as param 6, rate 2, id 2.
  EXPECT_EQ(stages.linesStartingWith("post"), std::vector<std::string>{"post 0 param 6 2 2"});
}

// A rate the host sets before the source and the prepare, when no decoder
// and no post-process exist yet, reaches them when the decoders start, once;
// the normal rate 1 sends nothing then.
TEST_F(RkPlayerWorkerOptionsTest, ARateSetBeforeThePrepareReachesTheDecodersWhenTheyStart) {
  for (const float rate : {2.0f, 1.0f}) {
    SCOPED_TRACE(rate);
    makeWorker(kSettingsSource);
    Block block;
    block.msgType = RK_PLAYER_MSG_API_SET_PLAYBACK_RATE;
    block.fParam = rate;
    other(block);
    ASSERT_EQ(prepare(false), 0);
    // Every context needs its own completion before the worker counts as prepared and START can be
    // accepted.
    for (size_t i = 0; i < worker->trackContextCount(); ++i) demuxerPrepared(static_cast<int32_t>(i), 0);
    // Cleared after the prepare, because building the post-process records a "param 12 rate ..."
    // line that the search for " rate " below would also pick up.
    stages.clear();
    ASSERT_EQ(state(RK_PLAYER_MSG_API_START), 0);
    std::vector<std::string> rates;
    for (const std::string& line : stages.lines()) {
      if (line.find(" rate ") != std::string::npos || line.find("param 6 ") != std::string::npos) rates.push_back(line);
    }
    if (rate == 1.0f) {
      EXPECT_TRUE(rates.empty());
    } else {
      // The exact list proves that each stage gets the rate once, the post-process before the
      // decoders. The id is 2 here, although the host sent a single rate message.
      EXPECT_EQ(rates, (std::vector<std::string>{"post 0 param 6 2 2", "decoder 0 audio rate 2 2",
                                                 "decoder 1 video rate 2 2"}));
    }
  }
}

// Options with their stage calls; flags that re-apply a callback; unknown
// ids change nothing.
TEST_F(RkPlayerWorkerOptionsTest, OptionsReachTheStages) {
  // The rows run on one worker and build on each other: the video callback row expects a null
  // audio callback because the row before switched audio off. Skip end is given in milliseconds
  // and sent in microseconds, 1500 becoming 1500000; INT64_MAX times 1000 would overflow, so it is
  // held at INT64_MAX.
  const struct {
    const char* name;
    int32_t id;
    int64_t value;
    std::vector<std::string> lines;
  } rows[] = {
      {"retry reset",
       LONG0_RESET_DEMUXER_RETRY_CNT,
       0,
       {"demuxer 0 setOptionLongAsync 1 0", "demuxer 1 setOptionLongAsync 1 0"}},
      {"skip end",
       LONG1_SKIP_END_TIME_MS,
       1500,
       {"demuxer 0 setOptionLongAsync 0 1500000", "demuxer 1 setOptionLongAsync 0 1500000"}},
      {"a skip end past the microsecond range stays the farthest",
       LONG1_SKIP_END_TIME_MS,
       INT64_MAX,
       {"demuxer 0 setOptionLongAsync 0 9223372036854775807", "demuxer 1 setOptionLongAsync 0 9223372036854775807"}},
      {"dolby level", LONG1_DOLBY_OUTPUT_REFERENCE_LEVEL, 5, {"decoder 0 audio level 5"}},
      {"audio process callback on",
       LONG1_ENABLE_AUDIO_PROCESS_CALLBACK,
       1,
       {"audio-rm postframes", "video-rm postframes null"}},
      {"audio process callback 2 is off",
       LONG1_ENABLE_AUDIO_PROCESS_CALLBACK,
       2,
       {"audio-rm postframes null", "video-rm postframes null"}},
      {"video process callback on",
       LONG1_ENABLE_VIDEO_PROCESS_CALLBACK,
       1,
       {"audio-rm postframes null", "video-rm postframes"}},
      {"unknown", 4242, 1, {}},
  };
  startPlaying(kSettingsSource);
  // The callback has to be stored before the flag rows run, since a flag only decides whether a
  // render manager gets this callback or null.
  Block post;
  post.msgType = RK_PLAYER_MSG_API_SET_POSTPROCESS_FRAME_CALLBACK;
  post.pParam = &videoFrames;  // any non-null callback
  other(post);
  for (const auto& row : rows) {
    stages.clear();
    option(row.id, row.value);
    EXPECT_EQ(stages.lines(), row.lines) << row.name;
  }
}

// Buffering on pause off: PAUSE pauses the demuxers, RESUME resumes them;
// turning it on while paused resumes them at once; a seek completed while
// paused pauses them again.
TEST_F(RkPlayerWorkerOptionsTest, BufferingOnPauseOffHoldsTheDemuxersWhilePaused) {
  startPlaying(kSettingsSource);
  option(LONG1_CONTINUE_BUFFERING_ON_PAUSE, 0);
  stages.clear();
  ASSERT_EQ(state(RK_PLAYER_MSG_API_PAUSE), 0);
  EXPECT_EQ(stages.linesStartingWith("demuxer"),
            (std::vector<std::string>{"demuxer 0 pauseAsync 1", "demuxer 1 pauseAsync 1"}));
  stages.clear();
  // The value 8 identifies this seek and comes back in the report "async 2 8 1000 0".
  Block seek;
  seek.msgType = RK_PLAYER_MSG_API_SEEK;
  seek.lParam1 = 1000000;
  seek.lParam2 = 8;
  worker->handleStateMessage(seek);
  for (int32_t i = 0; i < 2; ++i) {
    Block paused;
    paused.msgType = RK_PLAYER_MSG_CB_DEMUXER_PAUSE_COMPLETE;
    paused.nParam2 = i;
    // Pauses are numbered: PAUSE sent number 1, the seek's own pause is number 2, and the pause
    // after the seek is number 3. The completion has to carry the number of the pause it answers.
    paused.nParam3 = 2;
    deliver(paused);
  }
  for (int32_t i = 0; i < 2; ++i) {
    Block sought;
    sought.msgType = RK_PLAYER_MSG_CB_DEMUXER_SEEK_COMPLETE;
    sought.nParam2 = i;
    sought.nParam3 = 1;
    deliver(sought);
  }
  stages.clear();
  Block frame;
  // This frame completes the seek. The worker is still paused with buffering on pause off, so the
  // demuxers are held again.
  frame.msgType = RK_PLAYER_MSG_CB_RENDER_FIRST_AUDIO_FRAME_AFTER_SYNC_FLUSH;
  deliver(frame);
  EXPECT_EQ(client.reports, std::vector<std::string>{"async 2 8 1000 0"});
  EXPECT_EQ(stages.linesStartingWith("demuxer"),
            (std::vector<std::string>{"demuxer 0 pauseAsync 3", "demuxer 1 pauseAsync 3"}))
      << "paused again";
  stages.clear();
  option(LONG1_CONTINUE_BUFFERING_ON_PAUSE, 1);
  EXPECT_EQ(stages.linesStartingWith("demuxer"),
            (std::vector<std::string>{"demuxer 0 resumeAsync", "demuxer 1 resumeAsync"}));
  stages.clear();
  ASSERT_EQ(state(RK_PLAYER_MSG_API_RESUME), 0);
  EXPECT_TRUE(stages.linesStartingWith("demuxer").empty()) << "buffering on pause is on again";
}

// SET_VIDEO_SURFACE makes the first device that works; a null handle or one
// that is no window is refused with 11000012 and changes nothing.
TEST_F(RkPlayerWorkerOptionsTest, ASurfaceGetsTheFirstDeviceThatWorks) {
  // Failures are produced by hiding modules: without d3d9.dll the first choice fails, and without
  // the renderer library the second fails too, which leaves GDI.
  const struct {
    const char* name;
    bool d3d9Fails;
    bool noLibrary;
    int device;  // 0 Direct3D 9, 1 Direct3D 11, 2 GDI
  } rows[] = {
      {"Direct3D 9", false, false, 0},
      {"Direct3D 11 when Direct3D 9 fails", true, false, 1},
      {"GDI without either", true, true, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from empty caches and no overrides, or the modules hidden for one row would
    // decide the next. The reset also drops the redirect from SetUp, so it is set again below.
    rkResetRendererModuleCachesForTesting();
    platform::module::resetOverridesForTesting();
    if (row.noLibrary) {
      platform::module::hideModuleForTesting(kRkDX11RendererModule);
    } else {
      platform::module::redirectModuleForTesting(kRkDX11RendererModule, rendererLibraryFolder());
    }
    if (row.d3d9Fails) platform::module::hideModuleForTesting("d3d9.dll");
    makeWorker(kSettingsSource);
    EXPECT_EQ(setSurface(newWindow()), 0);
    EXPECT_EQ(deviceType(), row.device);
  }
  // This is the GDI device of the last row; the refused handles below must leave the very same
  // pointer in place.
  void* kept = worker->videoSurface();
  EXPECT_EQ(setSurface(nullptr), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(setSurface(reinterpret_cast<void*>(uintptr_t{0x7ffe1234})), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(worker->videoSurface(), kept);
}

// A second window's device replaces the first once the decoders and the
// render manager hold it; RESET releases the last; a null surface with a
// type clears the surface of decoders and render manager.
TEST_F(RkPlayerWorkerOptionsTest, ReplacedDevicesAreReleased) {
  // Hiding Direct3D 9 forces the Direct3D 11 device, whose live instances can be counted, so a
  // device that is not released shows up as a higher number.
  platform::module::hideModuleForTesting("d3d9.dll");
  const int before = platform::d3d11::liveDevices();
  startPlaying(kSettingsSource);
  ASSERT_EQ(setSurface(newWindow()), 0);
  ASSERT_EQ(deviceType(), 1);
  EXPECT_EQ(platform::d3d11::liveDevices(), before + 1);
  stages.clear();
  ASSERT_EQ(setSurface(newWindow()), 0);
  EXPECT_EQ(platform::d3d11::liveDevices(), before + 1) << "the first device is released";
  // Only the video decoder and the video render manager take a surface; the audio decoder 0 gets
  // no call.
  EXPECT_EQ(stages.lines(), (std::vector<std::string>{"decoder 1 video surface 0", "video-rm target"}));
  stages.clear();
  EXPECT_EQ(setSurfaceWithType(nullptr, 2), 0);
  EXPECT_EQ(stages.lines(), (std::vector<std::string>{"decoder 1 video surface null 2", "video-rm target null"}));
  EXPECT_EQ(platform::d3d11::liveDevices(), before) << "nothing uses the device any more";

  // The null surface released the previous device, so a new one is needed for RESET to have
  // something to release.
  ASSERT_EQ(setSurface(newWindow()), 0);
  EXPECT_EQ(platform::d3d11::liveDevices(), before + 1);
  ASSERT_EQ(state(RK_PLAYER_MSG_API_STOP), 0);
  ASSERT_EQ(state(RK_PLAYER_MSG_API_RESET), 0);
  EXPECT_EQ(platform::d3d11::liveDevices(), before);
  EXPECT_EQ(worker->videoSurface(), nullptr);
}

// Paused for a surface switch, RESUME without a surface waits for one; the
// new surface repositions at the video position, and its completion
// reports no seek result.
TEST_F(RkPlayerWorkerOptionsTest, ASurfaceSwitchRepositionsWithoutAResult) {
  startPlaying(kSettingsSource);
  // With an unknown duration the option changes nothing.
  ASSERT_EQ(state(RK_PLAYER_MSG_API_PAUSE), 0);
  // The switch state goes from 0 to 1 when paused for a switch, 2 when RESUME waits for a surface,
  // 3 while repositioning, and back to 0. The option needs both a known duration and a paused
  // worker to leave 0.
  option(LONG0_CURRENT_PAUSE_FOR_SWITCHING_SURFACE, 0);
  EXPECT_EQ(worker->surfaceSwitchState(), 0);
  ASSERT_EQ(state(RK_PLAYER_MSG_API_RESUME), 0);
  runtime.updateDurationUs(3000000);
  option(LONG0_CURRENT_PAUSE_FOR_SWITCHING_SURFACE, 0);
  EXPECT_EQ(worker->surfaceSwitchState(), 0) << "only while paused";
  ASSERT_EQ(state(RK_PLAYER_MSG_API_PAUSE), 0);
  option(LONG0_CURRENT_PAUSE_FOR_SWITCHING_SURFACE, 0);
  EXPECT_EQ(worker->surfaceSwitchState(), 1);
  ASSERT_EQ(state(RK_PLAYER_MSG_API_RESUME), 0);
  EXPECT_EQ(worker->surfaceSwitchState(), 2);
  // Set before the surface arrives, because the reposition starts from this value: it becomes the
  // 1200000 in the seekAsync line below.
  runtime.setVideoPositionUs(1200000);
  stages.clear();
  ASSERT_EQ(setSurface(newWindow()), 0);
  EXPECT_EQ(worker->surfaceSwitchState(), 3);
  EXPECT_EQ(worker->seekState(), 1);
  // Both demuxers finish pausing before either reports its seek. The number is 1 for both kinds,
  // since with buffering on pause left on, the earlier PAUSE messages sent the demuxers no
  // numbered pause.
  for (int32_t type : {RK_PLAYER_MSG_CB_DEMUXER_PAUSE_COMPLETE, RK_PLAYER_MSG_CB_DEMUXER_SEEK_COMPLETE}) {
    for (int32_t i = 0; i < 2; ++i) {
      Block block;
      block.msgType = type;
      block.nParam2 = i;
      block.nParam3 = 1;
      deliver(block);
    }
  }
  EXPECT_EQ(stages.linesStartingWith("demuxer 0 seek"), std::vector<std::string>{"demuxer 0 seekAsync 1200000 3 1"});
  stages.clear();
  Block frame;
  // Here the first video frame ends the reposition, and the RESUME that was waiting then takes
  // effect as "audio-rm play".
  frame.msgType = RK_PLAYER_MSG_CB_RENDER_FIRST_VIDEO_FRAME_AFTER_SYNC_FLUSH;
  deliver(frame);
  EXPECT_EQ(worker->surfaceSwitchState(), 0);
  EXPECT_EQ(worker->seekState(), 0);
  EXPECT_TRUE(client.reports.empty()) << "no seek result";
  EXPECT_EQ(stages.linesStartingWith("audio-rm"), std::vector<std::string>{"audio-rm play"}) << "resumed";
}

// GET_AVSYNC_CLOCK answers through its output.
TEST_F(RkPlayerWorkerOptionsTest, TheClockIsAnsweredThroughTheOutput) {
  startPlaying(kSettingsSource);
  // A marker value: the check only requires that the handler overwrote it, not what the clock
  // reads.
  int64_t answer = 12345;
  Block block;
  block.msgType = RK_PLAYER_MSG_API_GET_AVSYNC_CLOCK;
  block.pParam = &answer;
  EXPECT_EQ(other(block), 0);
  EXPECT_NE(answer, 12345);
}

}  // namespace
