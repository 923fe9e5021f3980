// A host plays a real clip through the core library it loaded with dlopen:
// the prepare result, every decoded video frame against ffprobe's list, the
// duration, the refusal of a broken and of a missing file, the configuration
// dumps, and tear-down from every stage of the play leaving no thread behind.
// Audio plays on the library's virtual sound device in real time, so a play
// costs the clip's length.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "media/core/player/IRkWindowsPresenter.h"
#include "media/core/utils/RkMediaTrackInfo.h"
#include "media/core/testing/RkCoreHost.h"
#include "media/core/testing/RkDecodeTestMedia.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/Window.h"
#include "support/testing/RunProcess.h"

namespace {

using rkcore::testing::RkCoreHost;
using rkcore::testing::RkHostClient;

// Public configuration ids.
constexpr int32_t kKeyBufferStrategy = 125;
constexpr int32_t kKeyVideoRendererType = 405;
constexpr int32_t kKeyEnableAVSync = 400;
// Renderer types: the first that starts on the core's device, and none.
constexpr int32_t kRendererAny = -2;
constexpr int32_t kRendererNone = -1;
// ASync call type of a prepare, error type of success, and the three error
// types of a source that cannot be opened.
constexpr int32_t kAsyncPrepare = 1;
constexpr int32_t kErrorTypeNone = 1000;
constexpr int32_t kErrorInvalidArgument = 11000012;
// Infos of the first clip opened, the first audio frame, the end.
constexpr int32_t kInfoFirstClipOpened = 101;
constexpr int32_t kInfoFirstAudioFrame = 105;
constexpr int32_t kInfoFirstVideoFrameRendered = 106;
constexpr int32_t kInfoEos = 154;

std::mutex g_e2eLogMutex;
std::vector<std::string> g_e2eLog;

void collectLog(int, const char*, const char* text) {
  std::lock_guard<std::mutex> lock(g_e2eLogMutex);
  g_e2eLog.push_back(text ? text : "");
}

std::vector<std::string> takeLog() {
  std::lock_guard<std::mutex> lock(g_e2eLogMutex);
  std::vector<std::string> out;
  out.swap(g_e2eLog);
  return out;
}

// How many lines of the log so far hold `part`; the log is kept.
size_t logLinesWith(const std::string& part) {
  std::lock_guard<std::mutex> lock(g_e2eLogMutex);
  return static_cast<size_t>(std::count_if(
      g_e2eLog.begin(), g_e2eLog.end(), [&](const std::string& text) { return text.find(part) != std::string::npos; }));
}

// The lines of the last "Dump initConfig ====" in the log.
std::vector<std::string> lastDump(const std::vector<std::string>& log) {
  std::vector<std::string> lines;
  for (const std::string& text : log) {
    const size_t at = text.find("Dump initConfig ====\n");
    if (at == std::string::npos) continue;
    lines.clear();
    std::istringstream in(text.substr(at + 21));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
  }
  return lines;
}

size_t threadCount() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
  }
  return count;
}

struct Reference {
  std::string path;
  std::vector<int64_t> videoPtsUs;
  std::vector<int64_t> keyPtsUs;
  double durationS = 0;
};

std::vector<int64_t> probePtsUs(const std::string& path, bool keyOnly) {
  std::vector<std::string> args = {"ffprobe", "-v", "error"};
  if (keyOnly) args.insert(args.end(), {"-skip_frame", "nokey"});
  args.insert(args.end(), {"-select_streams", "v", "-show_entries", "frame=pts_time", "-of", "csv=p=0", path});
  std::vector<int64_t> pts;
  std::istringstream in(vantel::testing::runProcess(args).out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line != "N/A") pts.push_back(std::llround(std::stod(line) * 1e6));
  }
  return pts;
}

const Reference& clipA() {
  static const Reference reference = [] {
    Reference r;
    std::string error;
    r.path =
        rkcore::testing::referenceMedia("e2e_player_a.mp4",
                                        {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-f", "lavfi", "-i",
                                         "sine=f=440:r=48000", "-t", "3", "-c:v", "libx264", "-g", "25", "-c:a", "aac"},
                                        &error);
    if (r.path.empty()) return r;
    r.videoPtsUs = probePtsUs(r.path, false);
    r.keyPtsUs = probePtsUs(r.path, true);
    const auto format = vantel::testing::runProcess(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", r.path});
    r.durationS = std::stod(format.out);
    return r;
  }();
  return reference;
}

// A probe value of the first stream of a kind, as ffprobe prints it.
std::string probeStream(const std::string& path, const char* stream, const char* entry) {
  std::string out = vantel::testing::runProcess({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                                 std::string("stream=") + entry, "-of", "csv=p=0", path})
                        .out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A broken copy of clip A (its first 2000 bytes) and a path that does not
// exist; ffprobe refuses both.
std::string brokenClip() {
  const std::string path = clipA().path + ".bad.mp4";
  std::ifstream in(clipA().path, std::ios::binary);
  std::string head(2000, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  std::ofstream(path, std::ios::binary).write(head.data(), in.gcount());
  return path;
}

class RkCorePlayerE2E : public ::testing::Test {
 protected:
  RkCorePlayerE2E() : host(RKCORE_SHARED_LIBRARY) {}

  void SetUp() override {
    ASSERT_TRUE(host.ok()) << host.error;
    ASSERT_FALSE(clipA().path.empty());
    ASSERT_EQ(clipA().videoPtsUs.size(), 75u);
    host.SetLogCallback(&collectLog);
    host.SetLogLevel(2);
    host.InitSDK();
    window = platform::window::createWindow(320, 240);
  }
  void TearDown() override {
    if (player) host.DestroyRkWindowsPlayer(&player);
    platform::window::destroyWindow(window);
    host.SetLogCallback(nullptr);
  }

  // A player configured as a host that takes every frame itself: no first
  // buffering, no drawing, no A/V sync.
  void createPlayer(bool buffering = false) {
    player = host.CreateRkWindowsPlayer();
    ASSERT_NE(player, nullptr);
    configure(buffering);
  }
  // A reset puts the configuration back to its defaults: a host sets it again.
  void configure(bool buffering = false, int32_t rendererType = kRendererNone) {
    IRkWindowsPlayerInitConfig* config = host.CreateInitConfig();
    ASSERT_NE(config, nullptr);
    if (!buffering) {
      EXPECT_TRUE(config->setInt(kKeyBufferStrategy, 0));
      EXPECT_TRUE(config->setBool(kKeyEnableAVSync, false));
    }
    EXPECT_TRUE(config->setInt(kKeyVideoRendererType, rendererType));
    EXPECT_EQ(player->setInitConfig(config), 0);
    host.DestroyInitConfig(&config);
    EXPECT_EQ(player->setMessageCallback(&client), 0);
    EXPECT_EQ(player->setVideoFrameCallback(&client), 0);
    EXPECT_EQ(player->setHwnd(reinterpret_cast<void*>(static_cast<uintptr_t>(window))), 0);
  }

  // Prepares and plays clip A to its last frame, as the host sees it.
  void playClipA() {
    const char* const kDropLine = "[video]pts lag, drop the frame";
    const size_t dropsBefore = logLinesWith(kDropLine);
    client.clear();
    ASSERT_EQ(player->setDataSource(clipA().path.c_str()), 0);
    ASSERT_EQ(player->prepareAsync(), 0);
    ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 1; }, "async"));
    const auto results = client.reports("async");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].first, kAsyncPrepare);
    EXPECT_EQ(results[0].second, 0);
    EXPECT_EQ(results[0].third, kErrorTypeNone);
    EXPECT_EQ(results[0].fourth, 0);
    ASSERT_EQ(player->start(), 0);
    const size_t expected = clipA().videoPtsUs.size();
    // The end of the media follows the last frame.
    ASSERT_TRUE(client.waitForInfo(kInfoEos, 1));
    const auto frames = client.frames();
    // With the A/V sync on, a machine too busy to keep up drops late frames:
    // each drop has its line in the core's log. Every other frame comes, in
    // the clip's order.
    const size_t drops = logLinesWith(kDropLine) - dropsBefore;
    ASSERT_EQ(frames.size() + drops, expected);
    size_t next = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const auto& pts = clipA().videoPtsUs;
      const auto at = std::find(pts.begin() + static_cast<std::ptrdiff_t>(next), pts.end(), frames[i].ptsUs);
      ASSERT_NE(at, pts.end()) << "frame " << i << " pts " << frames[i].ptsUs;
      next = static_cast<size_t>(at - pts.begin()) + 1;
      EXPECT_EQ(frames[i].width, 320) << i;
      EXPECT_EQ(frames[i].height, 240) << i;
    }
    RecordProperty("frames_dropped_by_the_sync", static_cast<int>(drops));
    EXPECT_NEAR(static_cast<double>(player->getDurationMs()), clipA().durationS * 1000.0, 50.0);
    // The end of the media follows the last frame: one INFO_LONG0_EOS; the
    // first clip, the first audio frame and the first video frame rendered
    // are reported once each (the facade's own rendering reports the frame
    // it takes first; with external rendering the core reports the first it
    // drew).
    EXPECT_EQ(client.infoCount(kInfoEos), 1u);
    EXPECT_EQ(client.frames().size(), frames.size()) << "no frame after the end";
    for (int32_t info : {kInfoFirstClipOpened, kInfoFirstAudioFrame, kInfoFirstVideoFrameRendered}) {
      EXPECT_EQ(client.infoCount(info), 1u) << info;
    }
    EXPECT_TRUE(client.reports("error").empty());
    // Every frame went through the sync: the count matches ffprobe's.
    EXPECT_EQ(player->getPropertyLong(kPropertyFramesThroughSync), static_cast<int64_t>(expected));
    checkMediaInfo();
  }

  // The media-info text names what ffprobe finds in clip A.
  void checkMediaInfo() {
    std::string text;
    player->getPropertyString(kPropertyMediaInfo, &text);
    text += "\n";  // the last line has no end of its own
    auto upper = [](std::string value) {
      for (char& ch : value) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return value;
    };
    const std::string& path = clipA().path;
    for (const std::string& line :
         {"Width=" + probeStream(path, "v", "width"), "Height=" + probeStream(path, "v", "height"),
          "VideoCodec=RK_CODEC_ID_" + upper(probeStream(path, "v", "codec_name")),
          "AudioCodec=RK_CODEC_ID_" + upper(probeStream(path, "a", "codec_name")),
          "SampleRate=" + probeStream(path, "a", "sample_rate"), "Channels=" + probeStream(path, "a", "channels")}) {
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << text;
    }
  }

  static constexpr int32_t kPropertyFramesThroughSync = 208;
  static constexpr int32_t kPropertyMediaInfo = 0;
  RkCoreHost host;
  RkHostClient client;
  platform::window::WindowId window = 0;
  IRkWindowsPlayer* player = nullptr;
};

TEST_F(RkCorePlayerE2E, PlaysEveryVideoFrameOfTheClip) {
  createPlayer();
  playClipA();
  EXPECT_EQ(player->stop(), 0);
  EXPECT_EQ(player->release(), 0);
}

// With the default first buffering and A/V sync the prepare result follows
// the first buffering, and the clip plays out in real time.
TEST_F(RkCorePlayerE2E, PlaysWithFirstBufferingAndAVSync) {
  createPlayer(true);
  playClipA();
  EXPECT_EQ(player->stop(), 0);
}

// With external rendering and no renderer type chosen the core draws on the
// window with the first renderer that starts on its device, while the host
// still receives every frame: the first frame drawn is reported once.
TEST_F(RkCorePlayerE2E, DrawingOnTheWindowReportsTheFirstVideoFrameOnce) {
  createPlayer(true);
  ASSERT_TRUE(player->getPresenter()->SetMode(0));
  configure(true, kRendererAny);
  playClipA();
  const auto shown = platform::window::readSurface(window);
  ASSERT_TRUE(shown.has_value());
  EXPECT_GT(shown->frameCounter, 0u) << "the core presented frames on the window";
  EXPECT_TRUE(std::any_of(shown->pixels.begin(), shown->pixels.end(), [](uint8_t byte) { return byte != 0; }));
  EXPECT_EQ(player->stop(), 0);
  EXPECT_EQ(player->release(), 0);
}

// With external rendering the prepare hands the window to the core, which
// refuses a handle that names no window: the prepare fails at once and
// nothing is reported.
TEST_F(RkCorePlayerE2E, AHandleThatIsNoWindowFailsThePrepare) {
  createPlayer();
  ASSERT_TRUE(player->getPresenter()->SetMode(0));
  client.clear();
  ASSERT_EQ(player->setHwnd(reinterpret_cast<void*>(uintptr_t{0x7ffe1234})), 0);
  ASSERT_EQ(player->setDataSource(clipA().path.c_str()), 0);
  EXPECT_EQ(player->prepareAsync(), kErrorInvalidArgument);
  EXPECT_TRUE(client.reports("async").empty());
  EXPECT_TRUE(client.reports("error").empty());
}

TEST_F(RkCorePlayerE2E, RefusedSourcesReportOneErrorAndAResetPlaysAgain) {
  const std::string sources[] = {brokenClip(), clipA().path + ".missing.mp4"};
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    // ffprobe refuses it as well.
    EXPECT_NE(vantel::testing::runProcess({"ffprobe", "-v", "error", source}).status, 0);
    createPlayer();
    client.clear();
    ASSERT_EQ(player->setDataSource(source.c_str()), 0);
    ASSERT_EQ(player->prepareAsync(), 0);
    ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 1; }, "error"));
    // STOP runs on the player thread after everything the prepare posted.
    EXPECT_EQ(player->stop(), 0);
    const auto errors = client.reports("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_GE(errors[0].first, 1100);
    EXPECT_LE(errors[0].first, 1102);
    EXPECT_TRUE(client.reports("async").empty()) << "no prepare result";
    const auto openCode = static_cast<int32_t>(errors[0].second);

    // A synchronous prepare answers with the demuxer's code.
    EXPECT_EQ(player->reset(), 0);
    ASSERT_EQ(player->setDataSource(source.c_str()), 0);
    EXPECT_EQ(player->prepare(), openCode);
    EXPECT_EQ(client.reports("error").size(), 1u) << "a synchronous prepare reports nothing";

    EXPECT_EQ(player->reset(), 0);
    configure();
    playClipA();
    EXPECT_EQ(player->stop(), 0);
    host.DestroyRkWindowsPlayer(&player);
  }
}

TEST_F(RkCorePlayerE2E, TheConfigurationDumpsShowTheHostsKeys) {
  takeLog();
  IRkWindowsPlayerInitConfig* config = host.CreateInitConfig();
  ASSERT_NE(config, nullptr);
  config->dump();
  const std::vector<std::string> fresh = lastDump(takeLog());
  ASSERT_EQ(fresh.size(), 66u);
  EXPECT_EQ(fresh.front(), "startPlayingTimeMs:0");
  EXPECT_EQ(fresh.back(), "playerSchedulingThreadPriority:-1");
  host.DestroyInitConfig(&config);

  createPlayer();  // its setInitConfig makes the worker dump its copy
  // A synchronous call after it: the worker has handled the configuration.
  EXPECT_EQ(player->setDataSource(clipA().path.c_str()), 0);
  const std::vector<std::string> worker = lastDump(takeLog());
  ASSERT_EQ(worker.size(), 66u);
  EXPECT_NE(std::find(worker.begin(), worker.end(), "bEnableVideoFrameCallback:1"), worker.end());
  EXPECT_NE(std::find(worker.begin(), worker.end(), "subtitleOutputType:1"), worker.end());
}

TEST_F(RkCorePlayerE2E, TearDownFromEveryStageLeavesNoThread) {
  // One player made and destroyed first: what the library keeps for the
  // process (its cleanup thread) is counted in.
  createPlayer();
  host.DestroyRkWindowsPlayer(&player);
  const size_t before = threadCount();
  enum Stage { kPreparing, kPrepared, kPlaying };
  for (Stage stage : {kPreparing, kPrepared, kPlaying}) {
    SCOPED_TRACE(stage);
    createPlayer();
    client.clear();
    ASSERT_EQ(player->setDataSource(clipA().path.c_str()), 0);
    ASSERT_EQ(player->prepareAsync(), 0);
    if (stage != kPreparing) {
      ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 1; }, "async"));
    }
    if (stage == kPlaying) {
      ASSERT_EQ(player->start(), 0);
      ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 10; }, "frames"));
    }
    EXPECT_EQ(player->stop(), 0);
    EXPECT_EQ(player->reset(), 0);
    EXPECT_EQ(player->release(), 0);
    host.DestroyRkWindowsPlayer(&player);
    EXPECT_EQ(threadCount(), before);
  }
}

// Seeks through the exports with the default buffering and A/V sync, made
// once the first frame arrived. Judged by pts: the first frame after a flush
// reaches the worker one frame late, so frames of the old position may still
// arrive between the call and the result (they lie below 500 ms).
class RkCorePlayerSeekE2E : public RkCorePlayerE2E {
 protected:
  void startPlaying() {
    createPlayer(true);
    client.clear();
    ASSERT_EQ(player->setDataSource(clipA().path.c_str()), 0);
    ASSERT_EQ(player->prepareAsync(), 0);
    ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 1; }, "async"));
    ASSERT_EQ(player->start(), 0);
    ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 1; }, "frames"));
  }
  // Waits for the seek result (the second async report) and keeps the
  // position the host reads when it arrives.
  void awaitSeekResult() {
    {
      std::unique_lock<std::mutex> lock(m_positionMutex);
      ASSERT_TRUE(m_resultCond.wait_for(lock, std::chrono::seconds(120), [&] { return m_resultSeen; }));
    }
    const size_t atResult = framesAtResult();
    ASSERT_TRUE(client.waitFor([&](size_t n) { return n > atResult; }, "frames"));
  }
  // The first frame after `fromFrame` at or past 500 ms.
  RkHostClient::VideoFrame firstNewFrame(size_t fromFrame) {
    const auto frames = client.frames();
    for (size_t i = fromFrame; i < frames.size(); ++i) {
      if (frames[i].ptsUs >= 500000) return frames[i];
    }
    return {-1, 0, 0, 0};
  }
  // How many frames had arrived when the seek result did.
  size_t framesAtResult() {
    const auto frames = client.frames();
    const size_t resultIndex = reportIndexOfSeekResult();
    size_t count = 0;
    for (const auto& frame : frames) count += frame.reportsBefore <= resultIndex ? 1 : 0;
    return count;
  }
  size_t reportIndexOfSeekResult() {
    std::lock_guard<std::mutex> lock(m_positionMutex);
    return m_resultReportIndex;
  }
  // Records the position and the report index when a seek result arrives.
  void watchSeekResult() {
    {
      std::lock_guard<std::mutex> lock(m_positionMutex);
      m_resultSeen = false;
    }
    client.afterReport = [this](const RkHostClient::Report& report) {
      if (report.kind != "async" || report.first != kAsyncSeek) return;
      const int64_t position = player->getCurrentPositionMs();
      std::lock_guard<std::mutex> lock(m_positionMutex);
      m_positionAtResultMs = position;
      m_resultReportIndex = reportCount();
      m_resultSeen = true;
      m_resultCond.notify_all();
    };
  }
  size_t reportCount() {
    return client.reports("async").size() + client.reports("long").size() + client.reports("error").size() +
           client.reports("object").size() - 1;
  }
  int64_t positionAtResult() {
    std::lock_guard<std::mutex> lock(m_positionMutex);
    return m_positionAtResultMs;
  }

  static constexpr int32_t kAsyncSeek = 2;
  std::mutex m_positionMutex;
  int64_t m_positionAtResultMs = -1;
  size_t m_resultReportIndex = 0;
  bool m_resultSeen = false;
  std::condition_variable m_resultCond;
};

TEST_F(RkCorePlayerSeekE2E, AnAccurateSeekLandsOnItsPositionAndReportsOnce) {
  startPlaying();
  watchSeekResult();
  const size_t framesAtCall = client.frames().size();
  ASSERT_EQ(player->seekToAsync(2000, 3, 77), 0);
  EXPECT_EQ(player->getCurrentPositionMs(), 2000);
  awaitSeekResult();
  const auto results = client.reports("async");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].first, kAsyncSeek);
  EXPECT_EQ(results[1].second, 77);
  EXPECT_EQ(results[1].fourth, 0);
  EXPECT_NEAR(static_cast<double>(positionAtResult()), 2000.0, 40.0);
  const auto first = firstNewFrame(framesAtCall);
  RecordProperty("positionAtResultMs", std::to_string(positionAtResult()));
  RecordProperty("firstFramePtsUs", std::to_string(first.ptsUs));
  EXPECT_NEAR(static_cast<double>(first.ptsUs), 2000000.0, 40000.0);
  ASSERT_TRUE(client.waitForInfo(kInfoEos, 1));
  const auto frames = client.frames();
  const size_t resultIndex = reportIndexOfSeekResult();
  for (const auto& frame : frames) {
    if (frame.reportsBefore > resultIndex) {
      EXPECT_GE(frame.ptsUs, 1960000) << "a frame after the result";
    }
  }
  EXPECT_EQ(client.reports("async").size(), 2u);
  client.afterReport = nullptr;
  EXPECT_EQ(player->stop(), 0);
}

// Modes 1 and 2 land on ffprobe's key frame before and after the position.
TEST_F(RkCorePlayerSeekE2E, KeyFrameModesLandOnTheKeyFrameBeforeAndAfter) {
  const auto& keys = clipA().keyPtsUs;
  ASSERT_GE(keys.size(), 3u);
  int64_t before = 0;
  int64_t after = 0;
  for (int64_t key : keys) {
    if (key <= 1500000) before = key;
    if (key >= 1500000 && after == 0) after = key;
  }
  for (const auto& row : {std::pair<int32_t, int64_t>{1, before}, std::pair<int32_t, int64_t>{2, after}}) {
    SCOPED_TRACE(row.first);
    startPlaying();
    watchSeekResult();
    const size_t framesAtCall = client.frames().size();
    ASSERT_EQ(player->seekToAsync(1500, row.first, 10 + row.first), 0);
    awaitSeekResult();
    EXPECT_EQ(client.reports("async")[1].second, 10 + row.first);
    RecordProperty("mode" + std::to_string(row.first) + "FirstFramePtsUs",
                   std::to_string(firstNewFrame(framesAtCall).ptsUs));
    EXPECT_EQ(firstNewFrame(framesAtCall).ptsUs, row.second);
    client.afterReport = nullptr;
    EXPECT_EQ(player->stop(), 0);
    host.DestroyRkWindowsPlayer(&player);
  }
}

// Two seeks back to back report only the second's opaque; START after the
// end of the media plays from 0 again with a seek result of opaque 0.
TEST_F(RkCorePlayerSeekE2E, ASupersededSeekAndARestartAfterTheEnd) {
  startPlaying();
  watchSeekResult();
  ASSERT_EQ(player->seekToAsync(1000, 3, 1), 0);
  ASSERT_EQ(player->seekToAsync(2000, 3, 2), 0);
  awaitSeekResult();
  ASSERT_TRUE(client.waitForInfo(kInfoEos, 1));
  auto results = client.reports("async");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].second, 2);

  const size_t framesAtStart = client.frames().size();
  client.afterReport = nullptr;
  ASSERT_EQ(player->start(), 0);
  ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 3; }, "async"));
  ASSERT_TRUE(client.waitFor([&](size_t n) { return n > framesAtStart; }, "frames"));
  results = client.reports("async");
  EXPECT_EQ(results[2].first, kAsyncSeek);
  EXPECT_EQ(results[2].second, 0);
  EXPECT_EQ(client.frames()[framesAtStart].ptsUs, 0);
  client.afterReport = nullptr;
  EXPECT_EQ(player->stop(), 0);
}

// b.m4a: another audio track (880 Hz at 44100 Hz); c.mp4: clip A's sources
// at 160x120 with audio at 32000 Hz, a second definition.
std::string switchMedia(const char* name) {
  std::string error;
  if (std::string(name) == "b.m4a") {
    return rkcore::testing::referenceMedia(
        "e2e_player_b.m4a", {"-f", "lavfi", "-i", "sine=f=880:r=44100", "-t", "3", "-c:a", "aac"}, &error);
  }
  return rkcore::testing::referenceMedia(
      "e2e_player_c.mp4",
      {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25", "-f", "lavfi", "-i", "sine=f=440:r=48000", "-t", "3", "-c:v",
       "libx264", "-g", "25", "-c:a", "aac", "-ar", "32000"},
      &error);
}

// Track and definition switches through the exports, with the audio frames
// the host receives; sample rates against ffprobe's.
class RkCorePlayerSwitchE2E : public RkCorePlayerE2E {
 protected:
  void SetUp() override {
    RkCorePlayerE2E::SetUp();
    b = switchMedia("b.m4a");
    c = switchMedia("c.mp4");
    ASSERT_FALSE(b.empty());
    ASSERT_FALSE(c.empty());
  }
  void createAudioPlayer(bool shortQueue = true) {
    player = host.CreateRkWindowsPlayer();
    ASSERT_NE(player, nullptr);
    IRkWindowsPlayerInitConfig* config = host.CreateInitConfig();
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(config->setInt(kKeyVideoRendererType, -1));
    EXPECT_TRUE(config->setBool(kKeyEnableAudioFrameCallback, true));
    // A demuxer switches a track once it is ahead by a second: with the
    // default six-second queue it reads a three-second clip to its end
    // before the switch comes, and none of b would be heard; a queue of
    // 1.5 s lets the switch happen in the clip.
    if (shortQueue) {
      EXPECT_TRUE(config->setLong(kKeyQueueDurationMs, 1500));
    }
    EXPECT_EQ(player->setInitConfig(config), 0);
    host.DestroyInitConfig(&config);
    EXPECT_EQ(player->setMessageCallback(&client), 0);
    EXPECT_EQ(player->setVideoFrameCallback(&client), 0);
    EXPECT_EQ(player->setAudioFrameCallback(&client), 0);
    EXPECT_EQ(player->setHwnd(reinterpret_cast<void*>(static_cast<uintptr_t>(window))), 0);
  }
  int32_t trackIndexOf(const char* name) {
    for (int32_t i = 0; i < player->getTrackCount(); ++i) {
      RkMediaTrackInfo info;
      if (player->getTrackInfo(i, &info) == 0 && info.name == name) return i;
    }
    return -1;
  }
  std::vector<int32_t> asyncCalls(int32_t type) {
    std::vector<int32_t> opaques;
    for (const auto& report : client.reports("async")) {
      if (report.first == type) opaques.push_back(static_cast<int32_t>(report.second));
    }
    return opaques;
  }
  // A select made before prepare may be answered before the prepare is.
  void prepareAndStart(const std::string& source) {
    ASSERT_EQ(player->setDataSource(source.c_str()), 0);
    ASSERT_EQ(player->prepareAsync(), 0);
    for (size_t count = 1; asyncCalls(kAsyncPrepare).empty(); ++count) {
      ASSERT_LE(count, 3u);
      ASSERT_TRUE(client.waitFor([&](size_t n) { return n >= count; }, "async"));
    }
    ASSERT_EQ(player->start(), 0);
  }

  static constexpr int32_t kKeyEnableAudioFrameCallback = 402;
  static constexpr int32_t kKeyQueueDurationMs = 102;
  static constexpr int32_t kAsyncSwitchDefinition = 3;
  static constexpr int32_t kAsyncSelectTrack = 4;
  static constexpr int32_t kInfoResolutionChange = 250;
  std::string b;
  std::string c;
};

// Added and selected before prepare, b plays from the first audio frame on.
TEST_F(RkCorePlayerSwitchE2E, AnAddedTrackSelectedBeforePrepareGivesItsAudioFromTheFirst) {
  createAudioPlayer();
  client.clear();
  ASSERT_EQ(player->addAudioTrackSource(b.c_str(), "b"), 0);
  const int32_t index = trackIndexOf("b");
  ASSERT_GE(index, 0);
  ASSERT_EQ(player->selectTrackAsync(index, 7), 0);
  prepareAndStart(clipA().path);
  ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 20; }, "audio"));
  const std::string rate = probeStream(b, "a", "sample_rate");
  const auto frames = client.audioFrames();
  EXPECT_EQ(std::to_string(frames.front().sampleRate), rate);
  for (const auto& frame : frames) EXPECT_EQ(std::to_string(frame.sampleRate), rate);
  ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 2; }, "async"));
  EXPECT_EQ(asyncCalls(kAsyncSelectTrack), std::vector<int32_t>{7});
  EXPECT_EQ(player->stop(), 0);
}

// Selecting b while A plays moves the audio from A's rate to b's, with one
// select result.
TEST_F(RkCorePlayerSwitchE2E, SelectingATrackDuringPlayMovesTheAudioToIt) {
  createAudioPlayer();
  client.clear();
  prepareAndStart(clipA().path);
  ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 5; }, "audio"));
  EXPECT_EQ(std::to_string(client.audioFrames().front().sampleRate), probeStream(clipA().path, "a", "sample_rate"));
  ASSERT_EQ(player->addAudioTrackSource(b.c_str(), "b"), 0);
  ASSERT_EQ(player->selectTrackAsync(trackIndexOf("b"), 8), 0);
  ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 2; }, "async"));
  // What A had decoded before the switch still plays after the result: how
  // much depends on how far its decoder was ahead. So the clip plays to its
  // end, and from the first frame at b's rate on every frame has it.
  const int32_t bRate = std::stoi(probeStream(b, "a", "sample_rate"));
  const auto isB = [&](const RkHostClient::AudioFrame& frame) { return frame.sampleRate == bRate; };
  constexpr long kFramesOfB = 5;
  ASSERT_TRUE(client.waitForInfo(kInfoEos, 1));
  if (const auto heard = client.audioFrames(); std::count_if(heard.begin(), heard.end(), isB) < kFramesOfB) {
    // On a slow machine A may have been read to its end, or nearly, before
    // the select: the switch is then made there, and b plays when A is
    // started again.
    const size_t atEnd = client.audioFrames().size();
    ASSERT_EQ(player->start(), 0);
    ASSERT_TRUE(client.waitFor([&](size_t n) { return n >= atEnd + 20; }, "audio"));
  }
  const auto frames = client.audioFrames();
  const auto firstOfB = std::find_if(frames.begin(), frames.end(), isB);
  ASSERT_NE(firstOfB, frames.end());
  EXPECT_GE(frames.end() - firstOfB, kFramesOfB);
  for (auto it = firstOfB; it != frames.end(); ++it) EXPECT_TRUE(isB(*it)) << "frame " << it - frames.begin();
  EXPECT_EQ(asyncCalls(kAsyncSelectTrack), std::vector<int32_t>{8});
  EXPECT_EQ(player->stop(), 0);
}

// With the default queue A has been read to its end when b is selected: the
// select is still answered once and b is the selected track, which plays
// when A is started again after its end.
TEST_F(RkCorePlayerSwitchE2E, ASelectMadeAfterTheWholeClipWasReadIsAnswered) {
  createAudioPlayer(false);
  client.clear();
  prepareAndStart(clipA().path);
  ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 5; }, "audio"));
  ASSERT_EQ(player->addAudioTrackSource(b.c_str(), "b"), 0);
  ASSERT_EQ(player->selectTrackAsync(trackIndexOf("b"), 8), 0);
  ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 2; }, "async"));
  EXPECT_EQ(asyncCalls(kAsyncSelectTrack), std::vector<int32_t>{8});
  ASSERT_TRUE(client.waitForInfo(kInfoEos, 1));
  // The track list is updated just after the result is sent.
  RkMediaTrackInfo added;
  ASSERT_EQ(player->getTrackInfo(trackIndexOf("b"), &added), 0);
  EXPECT_TRUE(added.isSelected);
  const size_t atEnd = client.audioFrames().size();
  ASSERT_EQ(player->start(), 0);
  ASSERT_TRUE(client.waitFor([&](size_t n) { return n >= atEnd + 20; }, "audio"));
  EXPECT_EQ(std::to_string(client.audioFrames().back().sampleRate), probeStream(b, "a", "sample_rate"));
  EXPECT_EQ(asyncCalls(kAsyncSelectTrack), std::vector<int32_t>{8});
  EXPECT_EQ(player->stop(), 0);
}

// A rate set before the source plays from the first frame on: at 2.0 the
// sound the host hears of clip A (its samples over their rate) lasts about
// half the clip, while the pictures still cover all of it.
TEST_F(RkCorePlayerSwitchE2E, ARateSetBeforeTheSourcePlaysTheClipInHalfItsDuration) {
  createAudioPlayer(false);
  client.clear();
  ASSERT_EQ(player->setPlaybackRate(2.0f), 0);
  prepareAndStart(clipA().path);
  ASSERT_TRUE(client.waitForInfo(kInfoEos, 1));
  double heardS = 0;
  for (const auto& frame : client.audioFrames()) {
    ASSERT_GT(frame.sampleRate, 0);
    heardS += static_cast<double>(frame.samples) / frame.sampleRate;
  }
  EXPECT_NEAR(heardS, clipA().durationS / 2, 0.15 * clipA().durationS) << "heard " << heardS << " s";
  RecordProperty("heard_s", std::to_string(heardS));
  std::cout << "heard " << heardS << " s of a " << clipA().durationS << " s clip at rate 2\n";
  const auto frames = client.frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_GE(frames.back().ptsUs, clipA().videoPtsUs.back() - 200000);
  EXPECT_EQ(player->stop(), 0);
}

// A definition switch to c: one result, the new resolution reported, the
// audio at c's rate, and c's own audio is the selected track.
TEST_F(RkCorePlayerSwitchE2E, ADefinitionSwitchPlaysTheNewSourceWithItsOwnAudio) {
  createAudioPlayer();
  client.clear();
  ASSERT_EQ(player->addAudioTrackSource(b.c_str(), "b"), 0);
  prepareAndStart(clipA().path);
  ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 5; }, "frames"));
  ASSERT_EQ(player->switchDefinitionAsync(c.c_str(), 0, 9), 0);
  ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 2; }, "async"));
  EXPECT_EQ(asyncCalls(kAsyncSwitchDefinition), std::vector<int32_t>{9});
  // The new source plays to its end with its own audio.
  ASSERT_TRUE(client.waitForInfo(kInfoEos, 1));
  EXPECT_EQ(std::to_string(client.audioFrames().back().sampleRate), probeStream(c, "a", "sample_rate"));
  bool resized = false;
  for (const auto& report : client.reports("long")) {
    resized = resized || (report.first == kInfoResolutionChange && report.second == 160 && report.third == 120);
  }
  EXPECT_TRUE(resized);
  RkMediaTrackInfo added;
  ASSERT_EQ(player->getTrackInfo(trackIndexOf("b"), &added), 0);
  EXPECT_FALSE(added.isSelected);
  EXPECT_EQ(player->stop(), 0);
}

// A host that destroys its player inside the error report or the end of
// the media gets control back, and nothing reaches it afterwards. (Last in
// the file: the library deletes such a player later on its cleanup thread,
// which would move the thread count of a case that runs after it in the
// same process.)
TEST_F(RkCorePlayerE2E, DestroyingThePlayerInsideItsReportReturns) {
  const struct {
    const char* name;
    std::string source;
    const char* kind;
    int32_t first;
  } rows[] = {
      {"inside onError", brokenClip(), "error", -1},
      {"inside the end of the media", clipA().path, "long", kInfoEos},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    createPlayer();
    std::mutex mutex;
    std::condition_variable cond;
    bool returned = false;
    size_t reportsAtDestroy = 0;
    client.clear();
    client.afterReport = [&](const RkHostClient::Report& report) {
      if (report.kind != row.kind || (row.first != -1 && report.first != row.first) || !player) return;
      reportsAtDestroy =
          client.reports("error").size() + client.reports("long").size() + client.reports("async").size();
      host.DestroyRkWindowsPlayer(&player);
      std::lock_guard<std::mutex> lock(mutex);
      returned = true;
      cond.notify_all();
    };
    ASSERT_EQ(player->setDataSource(row.source.c_str()), 0);
    ASSERT_EQ(player->prepareAsync(), 0);
    if (std::string(row.kind) == "long") {
      ASSERT_TRUE(client.waitFor([](size_t n) { return n >= 1; }, "async"));
      ASSERT_EQ(player->start(), 0);
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      ASSERT_TRUE(cond.wait_for(lock, std::chrono::seconds(120), [&] { return returned; }));
    }
    EXPECT_EQ(player, nullptr);
    EXPECT_EQ(client.reports("error").size() + client.reports("long").size() + client.reports("async").size(),
              reportsAtDestroy);
    client.afterReport = nullptr;
  }
}

}  // namespace
