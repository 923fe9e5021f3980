// One 1920x1080 yuv420p frame of ffmpeg's test picture (testsrc2) shown in a
// 1920x1080 window and in a 1280x720 one (scaled) through the Direct3D 9,
// the GDI and the Direct3D 11 presenters, as the render manager shows a
// frame: the layer takes the frame, the presenter paints and presents into
// the window. Each on one core and on two (the process's affinity narrowed
// to its first one or two CPUs). The times are steady frames: the first
// paint, which makes the textures, swap chains and workers, is drawn before
// the timed loop.
//
// Beside each presenter, in the same run and on the same cores, the ffmpeg
// command line converts the same frame to BGRA at 1920x1080
//   ffmpeg -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i f.yuv -vf scale=1920:1080 -pix_fmt bgra -f null -
// (61 copies of the frame less 1 copy, over 60, before and after the
// presenter's loop): the counter ffmpeg_ms is its time a frame, x_ffmpeg the
// presenter's time over it. For the scaled window, ffmpeg also converts the
// frame scaled to the window's size (-vf scale=1280:720, bicubic):
// ffmpeg_scaled_ms and x_ffmpeg_scaled. Further rows: libswscale's own
// conversion in process (bicubic, as ffmpeg's scale filter) and the ffmpeg
// command line alone at both window sizes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

extern "C" {
#include <libswscale/swscale.h>
}

#include "media/core/renderer/video/bench/RkBenchBackEnds.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "platform/window/Window.h"
#include "support/testing/RunProcess.h"
#include "support/testing/ScopedCores.h"
#include "support/testing/TempDir.h"

namespace {

constexpr int kFrameWidth = 1920, kFrameHeight = 1080;

// The folder of this run: the runtime folder for windows.
vantel::testing::TempDir& benchDir() {
  static vantel::testing::TempDir dir("vantel-presenters-bench-");
  return dir;
}

// One frame of ffmpeg's test picture, made once per run.
const std::string& testPicture() {
  static const std::string frame = [] {
    const auto r =
        vantel::testing::runProcess({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=s=1920x1080",
                                     "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"});
    if (r.status != 0 || r.out.size() != size_t(kFrameWidth) * kFrameHeight * 3 / 2) std::abort();
    return r.out;
  }();
  return frame;
}

RkFrame* pictureFrame() {
  RkFrame* f = rkFrameAllocVideo(RK_PIX_FMT_YUV420P, kFrameWidth, kFrameHeight);
  const auto* src = reinterpret_cast<const uint8_t*>(testPicture().data());
  for (int p = 0; p < 3; ++p) {
    const int w = p ? kFrameWidth / 2 : kFrameWidth, h = p ? kFrameHeight / 2 : kFrameHeight;
    for (int y = 0; y < h; ++y) std::memcpy(f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p], src + y * w, w);
    src += static_cast<size_t>(w) * h;
  }
  return f;
}

double ffmpegMilliseconds(int w = kFrameWidth, int h = kFrameHeight) {
  return rkbench::ffmpegMillisecondsPerFrame(testPicture(), kFrameWidth, kFrameHeight, w, h);
}

// args: renderer type (105 Direct3D 9, 106 GDI, 107 Direct3D 11), window
// width, window height, cores.
void BM_Present(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
  vantel::testing::ScopedCores cores(static_cast<int>(state.range(3)));
  if (!cores.ok()) {
    state.SkipWithError("not that many cores");
    return;
  }
  ::setenv("VANTEL_RUNTIME_DIR", benchDir().file("rt").c_str(), 1);
  const auto window = platform::window::createWindow(w, h);
  RkFrame* frame = pictureFrame();
  {
    std::unique_ptr<IRkVideoDevice> device = rkbench::makeDevice(type, window);
    std::unique_ptr<IRkWindowsVideoRender> render = device ? rkbench::makePresenter(type, device.get()) : nullptr;
    IRkVideoLayer* layer = render ? render->CreateLayer(0) : nullptr;
    if (!layer) {
      state.SkipWithError("no device, presenter or layer");
    } else {
      // The first paint makes what later frames reuse.
      layer->UpdateData(frame);
      if (!render->Paint()) state.SkipWithError("paint failed");
      const bool scaled = w != kFrameWidth || h != kFrameHeight;
      const double ffmpegBefore = ffmpegMilliseconds();
      const double scaledBefore = scaled ? ffmpegMilliseconds(w, h) : 0;
      const auto start = std::chrono::steady_clock::now();
      for (auto _ : state) {
        layer->UpdateData(frame);
        if (!render->Paint()) state.SkipWithError("paint failed");
      }
      const double frameMs =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
          static_cast<double>(state.iterations());
      const double ffmpeg = (ffmpegBefore + ffmpegMilliseconds()) / 2;
      state.counters["ffmpeg_ms"] = ffmpeg;
      state.counters["x_ffmpeg"] = frameMs / ffmpeg;
      if (scaled) {
        const double ffmpegScaled = (scaledBefore + ffmpegMilliseconds(w, h)) / 2;
        state.counters["ffmpeg_scaled_ms"] = ffmpegScaled;
        state.counters["x_ffmpeg_scaled"] = frameMs / ffmpegScaled;
      }
    }
    render.reset();
  }
  rkFrameFree(&frame);
  platform::window::destroyWindow(window);
}

void presentArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"renderer", "w", "h", "cores"});
  for (const int type : {RK_VIDEO_RENDERER_D3D9, RK_VIDEO_RENDERER_GDI, RK_VIDEO_RENDERER_D3D11})
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}})
      for (const int cores : {1, 2}) b->Args({type, w, h, cores});
}
BENCHMARK(BM_Present)->Apply(presentArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// args: window width, window height, cores.
void BM_Swscale(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  vantel::testing::ScopedCores cores(static_cast<int>(state.range(2)));
  SwsContext* sws = sws_getContext(kFrameWidth, kFrameHeight, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                   nullptr, nullptr, nullptr);
  std::string out(size_t(w) * h * 4, '\0');
  const auto* base = reinterpret_cast<const uint8_t*>(testPicture().data());
  const uint8_t* planes[4] = {base, base + kFrameWidth * kFrameHeight, base + kFrameWidth * kFrameHeight * 5 / 4,
                              nullptr};
  const int lines[4] = {kFrameWidth, kFrameWidth / 2, kFrameWidth / 2, 0};
  uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out.data()), nullptr, nullptr, nullptr};
  const int dstLines[4] = {w * 4, 0, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(sws_scale(sws, planes, lines, 0, kFrameHeight, dst, dstLines));
  sws_freeContext(sws);
}
BENCHMARK(BM_Swscale)
    ->ArgNames({"w", "h", "cores"})
    ->Args({1920, 1080, 1})
    ->Args({1280, 720, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// args: window width, window height, cores. Milliseconds per frame.
void BM_FfmpegCommand(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  vantel::testing::ScopedCores cores(static_cast<int>(state.range(2)));
  if (!cores.ok()) {
    state.SkipWithError("not that many cores");
    return;
  }
  for (auto _ : state)
    state.SetIterationTime(rkbench::ffmpegMillisecondsPerFrame(testPicture(), kFrameWidth, kFrameHeight, w, h) / 1000);
}
BENCHMARK(BM_FfmpegCommand)
    ->ArgNames({"w", "h", "cores"})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 2})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
