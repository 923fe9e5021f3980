// Real-time playback: a 10 s 1920x1080 25 fps H.264 clip (ffmpeg's testsrc2)
// decoded by libavcodec on a thread of its own, a few frames ahead, and
// written frame by frame into the video render manager, which the A/V sync
// manager paces on the real clock (video only, so the video is the master);
// the Direct3D 9, the GDI and the Direct3D 11 presenters (the last through
// the renderer library, as the core loads it) draw into a 1920x1080 stand-in
// window, on two cores (the process's affinity narrowed to its first two
// CPUs). The counters are the frames the render manager answered with a drop
// (late by the sync's rules) and the frames drawn; the time is the whole
// clip's wall time (10 s when it keeps up).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/core/renderer/avsync/RkAVSyncManager.h"
#include "media/core/renderer/video/RkVideoRenderManager.h"
#include "media/core/renderer/video/bench/RkBenchBackEnds.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaRecords.h"
#include "platform/window/Window.h"
#include "support/testing/RunProcess.h"
#include "support/testing/ScopedCores.h"
#include "support/testing/TempDir.h"

namespace {

vantel::testing::TempDir& playbackDir() {
  static vantel::testing::TempDir dir("vantel-playback-bench-");
  return dir;
}

const std::string& playbackClip() {
  static const std::string path = [] {
    const std::string file = playbackDir().file("clip.mp4");
    const auto r = vantel::testing::runProcess({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                                "testsrc2=s=1920x1080:r=25:d=10", "-c:v", "libx264", "-preset",
                                                "veryfast", "-pix_fmt", "yuv420p", file});
    if (r.status != 0) std::abort();
    return file;
  }();
  return path;
}

// Decodes the clip on its own thread into a short queue of core frames
// (pts in microseconds); null after the last frame.
class DecodeAhead {
 public:
  explicit DecodeAhead(const std::string& path) : thread_([this, path] { run(path); }) {}
  ~DecodeAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    for (RkFrame* f : queue_) rkFrameFree(&f);
  }

  RkFrame* take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || done_; });
    if (queue_.empty()) return nullptr;
    RkFrame* f = queue_.front();
    queue_.pop_front();
    changed_.notify_all();
    return f;
  }

 private:
  static constexpr size_t kAhead = 8;

  bool push(RkFrame* f) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < kAhead || stop_; });
    if (stop_) return false;
    queue_.push_back(f);
    changed_.notify_all();
    return true;
  }

  void run(const std::string& path) {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = -1;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0 &&
        avformat_find_stream_info(format, nullptr) >= 0 &&
        (stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)) >= 0) {
      codec = avcodec_alloc_context3(avcodec_find_decoder(format->streams[stream]->codecpar->codec_id));
      avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
      if (avcodec_open2(codec, nullptr, nullptr) < 0) avcodec_free_context(&codec);
    }
    bool flushing = false, more = codec != nullptr;
    while (more) {
      const int r = avcodec_receive_frame(codec, frame);
      if (r == 0) {
        RkFrame* f = RkFFmpegWrapperUtils::AVFrameToRkFrame(frame);
        f->pts = av_rescale_q(frame->best_effort_timestamp, format->streams[stream]->time_base, {1, 1000000});
        av_frame_unref(frame);
        if (!push(f)) {
          rkFrameFree(&f);
          break;
        }
      } else if (r == AVERROR_EOF || flushing) {
        more = false;
      } else if (av_read_frame(format, packet) < 0) {
        avcodec_send_packet(codec, nullptr);
        flushing = true;
      } else {
        if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
      }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<RkFrame*> queue_;
  bool stop_ = false;
  bool done_ = false;
  std::thread thread_;
};

// args: renderer type (105 Direct3D 9, 106 GDI, 107 Direct3D 11).
void BM_PlayClip1080p(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  vantel::testing::ScopedCores cores(2);
  if (!cores.ok()) {
    state.SkipWithError("fewer than two cores");
    return;
  }
  const std::string& clip = playbackClip();
  ::setenv("VANTEL_RUNTIME_DIR", playbackDir().file("rt").c_str(), 1);
  int64_t dropped = 0, drawn = 0;
  for (auto _ : state) {
    const auto window = platform::window::createWindow(1920, 1080);
    std::unique_ptr<IRkVideoDevice> device = rkbench::makeDevice(type, window);
    if (!device) {
      state.SkipWithError("no device");
      platform::window::destroyWindow(window);
      break;
    }
    RkAVSyncManager sync(1);
    sync.setAudioStreamExist(false);
    sync.start();
    {
      RkVideoRenderManager manager(&sync, rk_utils::RkCoreContext(1, nullptr));
      manager.setVideoRenderTarget(device.get());
      manager.setVideoGravity(0);
      RkVideoRenderManagerConfig config;
      config.videoRendererTypes = {type};
      if (manager.init(config) != 0) std::abort();
      DecodeAhead source(clip);
      while (RkFrame* f = source.take()) {
        RkFrameWrapper wrapper;
        wrapper.frame = f;
        wrapper.unscaledPtsUs = f->pts;
        const int32_t result = manager.writeFrame(&wrapper);
        wrapper.frame = nullptr;
        rkFrameFree(&f);
        if (result == RK_ERROR_GENERAL_SKIP_FRAME || result == RK_ERROR_GENERAL_SKIP_GOP)
          ++dropped;
        else if (result == 0)
          ++drawn;
      }
      manager.unInit();
    }
    sync.stop();
    device.reset();
    platform::window::destroyWindow(window);
  }
  state.counters["dropped"] = static_cast<double>(dropped) / static_cast<double>(state.iterations());
  state.counters["drawn"] = static_cast<double>(drawn) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlayClip1080p)
    ->ArgName("renderer")
    ->Arg(RK_VIDEO_RENDERER_D3D9)
    ->Arg(RK_VIDEO_RENDERER_GDI)
    ->Arg(RK_VIDEO_RENDERER_D3D11)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
