// A 1920 x 1080 YUV 4:2:0 frame converted (three plane uploads and the YUV
// pass) and drawn through a layer into a window's swap chain, on the
// software Direct3D 9 device; steady frames (the first one is drawn before
// the timed loop).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/renderer/video/d3d9/RkVideoDeviceD3D9.h"
#include "media/core/renderer/video/d3d9/RkVideoLayerD3D9.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "platform/window/Window.h"

namespace {

using namespace platform::d3d9;

void BM_YuvFrameConvertedAndDrawn(benchmark::State& state) {
  char dir[] = "/tmp/vantel-bench-XXXXXX";
  if (!::mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  ::setenv("VANTEL_RUNTIME_DIR", (std::string(dir) + "/rt").c_str(), 1);
  const int w = 1920, h = 1080;
  const auto window = platform::window::createWindow(w, h);
  RkVideoDeviceD3D9 device(window, 0);
  if (!device.createDeviceManager()) {
    state.SkipWithError("no device");
    return;
  }
  IDirect3DDevice9* d3d = rkQueryD3D9Device(&device);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = window;
  pp.Windowed = 1;
  IDirect3DSwapChain9* chain = nullptr;
  d3d->CreateAdditionalSwapChain(&pp, &chain);
  IDirect3DSurface9* backBuffer = nullptr;
  chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);

  RkFrame* frame = rkFrameAllocVideo(RK_PIX_FMT_YUV420P, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(16 + (x + y) % 220);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < h / 2; ++y) std::memset(frame->data[p] + y * frame->linesize[p], p == 1 ? 90 : 170, w / 2);

  RkVideoLayerD3D9 layer(&device);
  const auto drawFrame = [&] {
    layer.UpdateData(frame);
    d3d->BeginScene();
    const bool prepared = layer.Prepare();
    d3d->SetRenderTarget(0, backBuffer);
    d3d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    const bool painted = layer.Paint();
    d3d->EndScene();
    if (!prepared || !painted) state.SkipWithError("drawing failed");
    benchmark::ClobberMemory();
  };
  // The first frame makes the textures and workers later frames reuse.
  drawFrame();
  for (auto _ : state) drawFrame();
  state.SetItemsProcessed(state.iterations());
  rkFrameFree(&frame);
  backBuffer->Release();
  chain->Release();
  d3d->Release();
  platform::window::destroyWindow(window);
}
BENCHMARK(BM_YuvFrameConvertedAndDrawn)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
