// A 1920x1080 YUV 4:2:0 frame through the library as a player shows it:
// converted by the YUV converter into a texture, drawn onto a swap chain of a
// 1920x1080 window (or a 1280x720 one, scaled) with the copy shader and
// presented, on one core and on two (the process's affinity narrowed to its
// first CPUs), steady frames (the first one is shown before the timed loop);
// beside it, libswscale's own yuv420p to BGRA conversion of the same frame,
// in the same run. The whole presenter is in rkcore_RkVideoPresentersBench.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

extern "C" {
#include <libswscale/swscale.h>
}

#include "media/core/utils/RkMediaEnums.h"
#include "media/d3d11renderer/RkConvertD3D11YUV.h"
#include "media/d3d11renderer/RkD3D11Interop.h"
#include "media/d3d11renderer/RkShaderPassD3D11.h"
#include "media/d3d11renderer/testing/RkD3D11TestFrames.h"
#include "media/d3d11renderer/testing/RkD3D11TestWindow.h"
#include "platform/d3d11/DXGI.h"
#include "support/testing/RunProcess.h"
#include "support/testing/ScopedCores.h"

using namespace platform::d3d11;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// One frame of ffmpeg's test picture, made once per run.
const std::string& testFrame() {
  static const std::string frame = [] {
    const auto r =
        vantel::testing::runProcess({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=s=1920x1080",
                                     "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"});
    if (r.status != 0) std::abort();
    return r.out;
  }();
  return frame;
}

// args: window width, window height, cores.
void BM_ConvertAndPresent1080p(benchmark::State& state) {
  const UINT w = static_cast<UINT>(state.range(0)), h = static_cast<UINT>(state.range(1));
  vantel::testing::ScopedCores cores(static_cast<int>(state.range(2)));
  if (!cores.ok()) {
    state.SkipWithError("not that many cores");
    return;
  }
  RkD3D11TestWindow window(static_cast<int>(w), static_cast<int>(h));
  if (!window.device()) {
    state.SkipWithError("no device");
    return;
  }
  RkConvertD3D11YUV converter(window.device());
  if (!converter.Setup()) std::abort();
  RkTestFrame frame = rkTestFrameFromRaw(RK_PIX_FMT_YUV420P, kWidth, kHeight, testFrame());
  auto picture = window.target(kWidth, kHeight);
  ID3D11Device* device = window.d3d();
  RkComPtr<IDXGIDevice> dxgi;
  RkComPtr<IDXGIAdapter> adapter;
  RkComPtr<IDXGIFactory1> factory;
  RkComPtr<IDXGISwapChain> chain;
  RkComPtr<ID3D11Texture2D> backBuffer;
  RkComPtr<ID3D11RenderTargetView> target;
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc = {w, h, {0, 0}, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 0};
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.OutputWindow = window.window();
  desc.Windowed = 1;
  if (FAILED(device->QueryInterface(IID_IDXGIDevice, dxgi.putVoid())) || FAILED(dxgi->GetAdapter(adapter.put())) ||
      FAILED(adapter->GetParent(IID_IDXGIFactory1, factory.putVoid())) ||
      FAILED(factory->CreateSwapChain(device, &desc, chain.put())) ||
      FAILED(chain->GetBuffer(0, IID_ID3D11Texture2D, backBuffer.putVoid())) ||
      FAILED(device->CreateRenderTargetView(backBuffer.get(), nullptr, target.put())))
    std::abort();
  RkShaderPassD3D11 draw(RkPixelShaderD3D11::Copy);
  if (!draw.Create(device)) std::abort();
  const D3D11_VIEWPORT viewport{0, 0, static_cast<float>(w), static_cast<float>(h), 0, 1};
  ID3D11DeviceContext* context = window.context();
  const auto showFrame = [&] {
    if (!converter.Convert(frame.get(), picture.get())) std::abort();
    ID3D11ShaderResourceView* view[] = {picture->shaderResourceView()};
    context->PSSetShaderResources(0, 1, view);
    draw.Draw(context, target.get(), viewport, nullptr);
    if (FAILED(chain->Present(0, 0))) std::abort();
  };
  // The first frame makes the textures and workers later frames reuse.
  showFrame();
  for (auto _ : state) showFrame();
}
BENCHMARK(BM_ConvertAndPresent1080p)
    ->ArgNames({"w", "h", "cores"})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SwscaleYuv420pToBgra1080p(benchmark::State& state) {
  const std::string& yuv = testFrame();
  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                   nullptr, nullptr, nullptr);
  std::string out(size_t(kWidth) * kHeight * 4, '\0');
  const auto* base = reinterpret_cast<const uint8_t*>(yuv.data());
  const uint8_t* planes[4] = {base, base + kWidth * kHeight, base + kWidth * kHeight * 5 / 4, nullptr};
  const int lines[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
  uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out.data()), nullptr, nullptr, nullptr};
  const int dstLines[4] = {kWidth * 4, 0, 0, 0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(sws_scale(sws, planes, lines, 0, kHeight, dst, dstLines));
  }
  sws_freeContext(sws);
}
BENCHMARK(BM_SwscaleYuv420pToBgra1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
