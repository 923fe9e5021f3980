// What the video benchmarks share: a device of each back end on a window as
// the player makes them (the Direct3D 11 one through the renderer library
// beside the programs, as the core loads it), a presenter on it, and the
// per-frame time of ffmpeg's own yuv420p to BGRA conversion.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "media/core/device/RkDX11RendererExports.h"
#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/video/backend/IRkWindowsVideoRender.h"
#include "media/core/renderer/video/d3d9/RkVideoDeviceD3D9.h"
#include "media/core/renderer/video/d3d9/RkWindowsVideoRenderD3D9.h"
#include "media/core/renderer/video/gdi/RkVideoDeviceGDI.h"
#include "media/core/renderer/video/gdi/RkWindowsVideoRenderGDI.h"
#include "platform/module/Module.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace rkbench {

// The renderer library, loaded once from the folder the build put it in;
// the core's own loader is aimed there too (renderer type 107).
inline platform::module::ModuleHandle rendererLibrary() {
  static const platform::module::ModuleHandle module = [] {
    platform::module::redirectModuleForTesting(kRkDX11RendererModule, RKBENCH_RENDERER_FOLDER);
    return platform::module::LoadLibraryFrom(kRkDX11RendererModule, RKBENCH_RENDERER_FOLDER);
  }();
  return module;
}

// A device of the renderer type's back end (105 Direct3D 9, 106 GDI, 107
// Direct3D 11) on the window, or null.
inline std::unique_ptr<IRkVideoDevice> makeDevice(int rendererType, uint32_t window) {
  switch (rendererType) {
    case RK_VIDEO_RENDERER_D3D9: {
      auto device = std::make_unique<RkVideoDeviceD3D9>(window, 0);
      if (!device->createDeviceManager()) return nullptr;
      return device;
    }
    case RK_VIDEO_RENDERER_GDI: return std::make_unique<RkVideoDeviceGDI>(window);
    case RK_VIDEO_RENDERER_D3D11: {
      auto create = reinterpret_cast<RkCreateDeviceFn>(
          rendererLibrary() ? platform::module::GetProcAddress(rendererLibrary(), "CreateDevice") : nullptr);
      int hdr = 0;
      return std::unique_ptr<IRkVideoDevice>(create ? create(window, 0, &hdr) : nullptr);
    }
    default: return nullptr;
  }
}

// A presenter of the renderer type on the device, presenting at every paint.
inline std::unique_ptr<IRkWindowsVideoRender> makePresenter(int rendererType, IRkVideoDevice* device) {
  switch (rendererType) {
    case RK_VIDEO_RENDERER_D3D9: return std::make_unique<RkWindowsVideoRenderD3D9>(device, true);
    case RK_VIDEO_RENDERER_GDI: return std::make_unique<RkWindowsVideoRenderGDI>(device, true);
    case RK_VIDEO_RENDERER_D3D11: {
      auto create = reinterpret_cast<RkCreateRenderFn>(
          rendererLibrary() ? platform::module::GetProcAddress(rendererLibrary(), "CreateRender") : nullptr);
      return std::unique_ptr<IRkWindowsVideoRender>(create ? create(device, 1) : nullptr);
    }
    default: return nullptr;
  }
}

// Milliseconds a frame of the ffmpeg command line
//   ffmpeg -f rawvideo -pix_fmt yuv420p -s WxH -i f.yuv -vf scale=w:h -pix_fmt bgra -f null -
// on `frames` copies of `frame` against one copy (its start-up left out), on
// the cores the process may use now. Negative when ffmpeg fails.
inline double ffmpegMillisecondsPerFrame(const std::string& frame, int width, int height, int outWidth, int outHeight,
                                         int frames = 61) {
  static vantel::testing::TempDir dir("vantel-ffmpeg-bench-");
  const auto run = [&](int copies) {
    const std::string file =
        dir.file(std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(copies) + ".yuv");
    if (!std::ifstream(file)) {
      std::ofstream out(file, std::ios::binary);
      for (int i = 0; i < copies; ++i) out << frame;
    }
    const std::vector<std::string> argv = {
        "ffmpeg",   "-v",
        "error",    "-nostdin",
        "-f",       "rawvideo",
        "-pix_fmt", "yuv420p",
        "-s",       std::to_string(width) + "x" + std::to_string(height),
        "-i",       file,
        "-vf",      "scale=" + std::to_string(outWidth) + ":" + std::to_string(outHeight),
        "-pix_fmt", "bgra",
        "-f",       "null",
        "-"};
    const auto start = std::chrono::steady_clock::now();
    const auto result = vantel::testing::runProcess(argv);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result.status == 0 ? seconds : -1.0;
  };
  const double many = run(frames), one = run(1);
  if (many < 0 || one < 0) return -1.0;
  return (many - one) * 1000.0 / (frames - 1);
}

}  // namespace rkbench
