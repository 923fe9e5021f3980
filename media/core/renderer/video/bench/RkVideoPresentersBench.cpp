// One 1920x1080 yuv420p frame of ffmpeg's test picture (testsrc2) shown in a
// 1920x1080 window and in a 1280x720 one (scaled) through the Direct3D 9
// and the GDI presenters, as the render manager shows a frame: the layer
// takes the frame, the presenter paints and presents into the window. Each
// on one core and on two (the process's affinity narrowed to its first one
// or two CPUs). Beside them, in the same run: libswscale's yuv420p to BGRA
// scaling of the same frame (bicubic, as ffmpeg's scale filter), and the
// ffmpeg command line
//   ffmpeg -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i f.yuv -vf scale=W:H -pix_fmt bgra -f null -
// timed on 61 copies of the frame less 1 copy, over 60 (its start-up left out).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

extern "C" {
#include <libswscale/swscale.h>
}

#include "media/core/renderer/video/d3d9/RkVideoDeviceD3D9.h"
#include "media/core/renderer/video/d3d9/RkWindowsVideoRenderD3D9.h"
#include "media/core/renderer/video/gdi/RkVideoDeviceGDI.h"
#include "media/core/renderer/video/gdi/RkWindowsVideoRenderGDI.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "platform/window/Window.h"
#include "support/testing/RunProcess.h"
#include "support/testing/ScopedCores.h"
#include "support/testing/TempDir.h"

namespace {

constexpr int kFrameWidth = 1920, kFrameHeight = 1080;

// The folder of this run: the runtime folder for windows and the frame file.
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

enum class Presenter { D3D9, GDI };

// args: presenter, window width, window height, cores.
void BM_Present(benchmark::State& state) {
  const auto presenter = static_cast<Presenter>(state.range(0));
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
    std::unique_ptr<IRkVideoDevice> device;
    std::unique_ptr<IRkWindowsVideoRender> render;
    if (presenter == Presenter::D3D9) {
      auto d3d9 = std::make_unique<RkVideoDeviceD3D9>(window, 0);
      if (!d3d9->createDeviceManager()) std::abort();
      render = std::make_unique<RkWindowsVideoRenderD3D9>(d3d9.get(), true);
      device = std::move(d3d9);
    } else {
      device = std::make_unique<RkVideoDeviceGDI>(window);
      render = std::make_unique<RkWindowsVideoRenderGDI>(device.get(), true);
    }
    IRkVideoLayer* layer = render->CreateLayer(0);
    if (!layer) std::abort();
    for (auto _ : state) {
      layer->UpdateData(frame);
      if (!render->Paint()) state.SkipWithError("paint failed");
    }
    render.reset();
  }
  rkFrameFree(&frame);
  platform::window::destroyWindow(window);
}

void presentArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"presenter", "w", "h", "cores"});
  for (const Presenter p : {Presenter::D3D9, Presenter::GDI})
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}})
      for (const int cores : {1, 2}) b->Args({static_cast<int64_t>(p), w, h, cores});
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

// Wall time of the ffmpeg command line on `frames` copies of the frame.
double ffmpegSeconds(int frames, int w, int h) {
  const std::string file = benchDir().file("f" + std::to_string(frames) + ".yuv");
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < frames; ++i) out << testPicture();
  }
  const std::string scale = "scale=" + std::to_string(w) + ":" + std::to_string(h);
  const auto start = std::chrono::steady_clock::now();
  const auto r =
      vantel::testing::runProcess({"ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                                   "1920x1080", "-i", file, "-vf", scale, "-pix_fmt", "bgra", "-f", "null", "-"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.status != 0) std::abort();
  return seconds;
}

// args: window width, window height, cores. Milliseconds per frame.
void BM_FfmpegCommand(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  vantel::testing::ScopedCores cores(static_cast<int>(state.range(2)));
  if (!cores.ok()) {
    state.SkipWithError("not that many cores");
    return;
  }
  for (auto _ : state) state.SetIterationTime((ffmpegSeconds(61, w, h) - ffmpegSeconds(1, w, h)) / 60);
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
