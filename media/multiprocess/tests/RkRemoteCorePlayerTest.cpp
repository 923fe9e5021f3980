// A real core player in a child process: tools/mp_child serves the manager
// pipe the test plays, its stub owns the core player, and the host drives it
// through RkPlayerProxy alone. A clip made by ffmpeg plays to its end; every
// picture the host receives equals ffmpeg's own decoding of the clip, byte
// for byte, in order; the prepare result and the end arrive as events. Then
// the host destroys the player and goes, and the child ends with 0. Clips of
// 320x240 and 322x240 (odd chroma width) play on two players of one child.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/IRkWindowsPlayerInitConfig.h"
#include "media/core/player/RkCoreExports.h"
#include "media/core/renderer/video/IRkVideoFrameCallback.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/multiprocess/RkFrameOps.h"
#include "media/multiprocess/RkPlayerProxy.h"
#include "media/multiprocess/testing/ManagerPipeHost.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/Window.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "support/testing/TestClip.h"

using rkmultiprocess::testing::ManagerPipeHost;

namespace {

// Configuration keys and values of a host that takes every frame itself:
// no first buffering, no A/V sync, no drawing.
constexpr int32_t kRemoteKeyBufferStrategy = 125;
constexpr int32_t kRemoteKeyEnableAVSync = 400;
constexpr int32_t kRemoteKeyVideoRendererType = 405;
constexpr int32_t kRemoteRendererNone = -1;
constexpr int32_t kRemoteAsyncPrepare = 1;
constexpr int32_t kRemoteErrorTypeNone = 1000;
constexpr int32_t kRemoteInfoEos = 154;

// The host's callbacks: every picture as its tight planes, the prepare
// result and the end.
class RemotePictureCollector : public IRkPlayerMessageCallback, public IRkVideoFrameCallback {
 public:
  struct Picture {
    int64_t pts;
    int32_t format, width, height;
    std::string bytes;  // the planes, tight, one after the other
  };

  void onASyncCallResult(int32_t type, int64_t, int32_t errorType, int32_t errorCode) override {
    Note([&] { asyncResults.push_back({type, errorType, errorCode}); });
  }
  void onInfoLong(int32_t type, int64_t, int64_t) override {
    if (type == kRemoteInfoEos) Note([&] { ++ends; });
  }
  void onInfoObject(int32_t, void*) override {}
  void onError(int32_t type, int32_t code) override {
    Note([&] { errors.push_back({type, code, 0}); });
  }
  void onDetailInfo(RkPlayerDetailInfo*) override {}
  void onRkFrame(RkFrame* frame, int32_t, int32_t) override {
    Picture picture{frame->pts, frame->format, frame->width, frame->height, {}};
    for (int plane = 0; plane < 3; ++plane) {
      const int rows = rkmp::rkVideoPlaneRows(frame->format, plane, frame->height);
      const int width = plane == 0 ? frame->width : (frame->width + 1) / 2;
      for (int r = 0; r < rows; ++r) {
        picture.bytes.append(reinterpret_cast<const char*>(frame->data[plane] + r * frame->linesize[plane]), width);
      }
    }
    Note([&] { pictures.push_back(std::move(picture)); });
  }

  template <class Done>
  bool WaitFor(Done done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), done);
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<int32_t>> asyncResults;
  std::vector<std::vector<int32_t>> errors;
  std::vector<Picture> pictures;
  int ends = 0;

 private:
  template <class Change>
  void Note(Change change) {
    std::lock_guard<std::mutex> lock(mutex);
    change();
    changed.notify_all();
  }
};

std::string readFile(const std::string& path) { return vantel::testing::readFileBytes(path); }

// Makes the clip of one size and ffmpeg's own decoding of it.
struct RemoteClip {
  std::string path;
  std::string reference;  // every picture, tight yuv420p planes
};

RemoteClip makeRemoteClip(const std::string& folder, int width) {
  const std::string size = std::to_string(width) + "x240";
  RemoteClip clip{folder + "/clip" + size + ".mp4", {}};
  const std::string raw = folder + "/clip" + size + ".yuv";
  auto made = vantel::testing::makeTestClip(clip.path, {.size = size, .seconds = 1});
  EXPECT_EQ(made.status, 0) << made.describe();
  made = vantel::testing::runProcess(
      {"ffmpeg", "-v", "error", "-i", clip.path, "-f", "rawvideo", "-pix_fmt", "yuv420p", raw});
  EXPECT_EQ(made.status, 0) << made.describe();
  clip.reference = readFile(raw);
  return clip;
}

// Plays the clip on the remote player of pipe `pipe` to its end and
// compares every picture; the player is destroyed afterwards.
void playRemotely(ManagerPipeHost& host, const std::string& pipe, const RemoteClip& clip, int width) {
  const size_t pictureSize = static_cast<size_t>(width) * 240 + 2 * static_cast<size_t>((width + 1) / 2) * 120;
  ASSERT_EQ(clip.reference.size() % pictureSize, 0u);
  const size_t expected = clip.reference.size() / pictureSize;
  ASSERT_GT(expected, 0u);

  auto proxy = std::make_unique<RkPlayerProxy>();
  ASSERT_EQ(proxy->Init(pipe), 0);
  ASSERT_EQ(host.CreatePlayer(pipe), "0");
  const int32_t id = proxy->getPlayerId();

  // The host's configuration is made by the core library here and crosses
  // key by key.
  IRkWindowsPlayerInitConfig* config = CreateInitConfig();
  ASSERT_NE(config, nullptr);
  config->setInt(kRemoteKeyBufferStrategy, 0);
  config->setBool(kRemoteKeyEnableAVSync, false);
  config->setInt(kRemoteKeyVideoRendererType, kRemoteRendererNone);
  EXPECT_EQ(proxy->setInitConfig(config), 0);
  DestroyInitConfig(&config);
  RemotePictureCollector collector;
  EXPECT_EQ(proxy->setMessageCallback(&collector), 0);
  EXPECT_EQ(proxy->setVideoFrameCallback(&collector), 0);
  const platform::window::WindowId window = platform::window::createWindow(width, 240);
  EXPECT_EQ(proxy->setHwnd(reinterpret_cast<void*>(static_cast<uintptr_t>(window))), 0);
  ASSERT_EQ(proxy->setDataSource(clip.path.c_str()), 0);
  ASSERT_EQ(proxy->prepareAsync(), 0);
  ASSERT_TRUE(collector.WaitFor([&] { return !collector.asyncResults.empty(); }));
  EXPECT_EQ(collector.asyncResults[0], (std::vector<int32_t>{kRemoteAsyncPrepare, kRemoteErrorTypeNone, 0}));
  ASSERT_EQ(proxy->start(), 0);
  ASSERT_TRUE(collector.WaitFor([&] { return collector.ends > 0; }));

  std::vector<RemotePictureCollector::Picture> pictures;
  {
    std::lock_guard<std::mutex> lock(collector.mutex);
    pictures = collector.pictures;
    EXPECT_TRUE(collector.errors.empty());
  }
  ASSERT_EQ(pictures.size(), expected);
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(pictures[i].format, RK_PIX_FMT_YUV420P) << i;
    EXPECT_EQ(pictures[i].width, width) << i;
    EXPECT_EQ(pictures[i].height, 240) << i;
    if (i > 0) {
      EXPECT_GT(pictures[i].pts, pictures[i - 1].pts) << i;
    }
    EXPECT_TRUE(pictures[i].bytes == clip.reference.substr(i * pictureSize, pictureSize)) << "picture " << i;
  }

  EXPECT_EQ(proxy->stop(), 0);
  proxy.reset();
  EXPECT_EQ(host.DestroyPlayer(id), "0");
  platform::window::destroyWindow(window);
}

TEST(RkRemoteCorePlayer, ClipsPlayInTheChildAndEveryPictureEqualsFfmpegs) {
  platform::runtime::testing::TempRuntimeDir rt;
  vantel::testing::TempDir dir("rkmp-remote-");
  ManagerPipeHost host;
  ASSERT_EQ(host.initResult, 0);
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  vantel::testing::ChildProcess child({std::string(bin ? bin : ".") + "/mp_child", "-product=", "-version=1"});
  ASSERT_TRUE(host.listener.WaitConnected());
  // An even and an odd chroma width, one player each in the same child.
  int player = 0;
  for (int width : {320, 322}) {
    SCOPED_TRACE(width);
    playRemotely(host, "\\\\.\\Pipe\\Player" + std::to_string(++player), makeRemoteClip(dir.path(), width), width);
  }
  host.Close();
  const std::optional<int> status = child.wait();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
