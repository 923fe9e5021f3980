// Shared by the renderer tests: reference pictures from ffmpeg, frames made
// from raw bytes, a window with a Direct3D 9 video device, and a paint pass
// that draws layers into a swap chain and presents it like a presenter does.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/renderer/video/d3d9/RkVideoDeviceD3D9.h"
#include "media/core/renderer/video/d3d9/RkVideoLayerD3D9.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "platform/d3d9/StandIn.h"
#include "platform/module/Module.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/Window.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace rendertest {

// ffmpeg's raw output for the given arguments (placed after -v error -y).
inline std::string ffmpegRaw(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ffmpeg", "-v", "error", "-nostdin"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("-f");
  argv.push_back("rawvideo");
  argv.push_back("-");
  auto r = vantel::testing::runProcess(argv);
  EXPECT_EQ(r.status, 0) << r.describe();
  return r.out;
}

// A lavfi source (e.g. "testsrc2=size=64x48") as one raw frame of `pixFmt`.
inline std::string lavfiFrame(const std::string& source, const std::string& pixFmt, const std::string& vf = {}) {
  std::vector<std::string> args{"-f", "lavfi", "-i", source, "-frames:v", "1"};
  if (!vf.empty()) {
    args.push_back("-vf");
    args.push_back(vf);
  }
  args.push_back("-pix_fmt");
  args.push_back(pixFmt);
  return ffmpegRaw(args);
}

// Several flat colours of one size as consecutive raw frames of `pixFmt` (odd
// sizes are scaled from the even size below, which keeps a colour flat).
inline std::string flatFrames(const std::vector<std::string>& colours, int w, int h, const std::string& pixFmt) {
  std::string graph;
  const std::string size = std::to_string(w & ~1) + "x" + std::to_string(h & ~1);
  for (size_t i = 0; i < colours.size(); ++i)
    graph += "color=c=" + colours[i] + ":size=" + size + ":d=1:r=1[c" + std::to_string(i) + "];";
  for (size_t i = 0; i < colours.size(); ++i) graph += "[c" + std::to_string(i) + "]";
  graph += "concat=n=" + std::to_string(colours.size()) + ",scale=" + std::to_string(w) + ":" + std::to_string(h);
  return ffmpegRaw({"-f", "lavfi", "-i", graph, "-fps_mode", "passthrough", "-pix_fmt", pixFmt});
}

// Converts raw bytes of one format into another through ffmpeg, with an optional filter.
// `swsFlags` empty keeps ffmpeg's default scaler flags.
inline std::string convertRaw(const std::string& raw, const std::string& inFmt, int w, int h, const std::string& outFmt,
                              const std::string& vf = {}, const std::string& swsFlags = {}) {
  vantel::testing::TempDir dir;
  const std::string in = dir.file("in.raw");
  FILE* f = std::fopen(in.c_str(), "wb");
  std::fwrite(raw.data(), 1, raw.size(), f);
  std::fclose(f);
  std::vector<std::string> args{"-f", "rawvideo", "-pix_fmt", inFmt, "-s", std::to_string(w) + "x" + std::to_string(h),
                                "-i", in};
  if (!swsFlags.empty()) {
    args.push_back("-sws_flags");
    args.push_back(swsFlags);
  }
  if (!vf.empty()) {
    args.push_back("-vf");
    args.push_back(vf);
  }
  args.push_back("-pix_fmt");
  args.push_back(outFmt);
  return ffmpegRaw(args);
}

// A frame of `format` whose planes hold `raw` (ffmpeg's packed layout, which
// is the layout rkFrameAllocVideo gives).
inline RkFrame* frameFromRaw(int format, int w, int h, const std::string& raw) {
  RkFrame* frame = rkFrameAllocVideo(format, w, h);
  EXPECT_NE(frame, nullptr);
  if (frame) std::memcpy(frame->data[0], raw.data(), raw.size());
  return frame;
}

// PSNR over B, G and R of two BGRA pictures of the same size.
inline double psnr(const uint8_t* a, const uint8_t* b, size_t pixels) {
  double sum = 0;
  for (size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = double(a[i * 4 + c]) - b[i * 4 + c];
      sum += d * d;
    }
  const double mse = sum / (pixels * 3.0);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

inline int maxDiff(const uint8_t* a, const uint8_t* b, size_t pixels) {
  int m = 0;
  for (size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) m = std::max(m, std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c])));
  return m;
}

// A window of a given size with a Direct3D 9 video device on it.
class D3D9Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VANTEL_RUNTIME_DIR", (dir_.path() + "/rt").c_str(), 1);
    rkResetRendererModuleCachesForTesting();
  }
  void TearDown() override {
    if (chain_) chain_->Release();
    delete device_;
    if (window_) platform::window::destroyWindow(window_);
    platform::d3d9::resetAdapters();
    platform::d3d9::clearInjectedFailures();
    platform::module::resetOverridesForTesting();
    rkResetRendererModuleCachesForTesting();
  }

  void open(int w, int h) {
    window_ = platform::window::createWindow(w, h);
    device_ = new RkVideoDeviceD3D9(window_, 0);
    ASSERT_TRUE(device_->createDeviceManager());
  }

  platform::d3d9::IDirect3DDevice9* d3d() {
    auto* d = rkQueryD3D9Device(device_);
    if (d) d->Release();  // the video device keeps its own reference
    return d;
  }

  // Prepares and paints the layers into a swap chain of the window size and
  // presents; then reads back what the window shows.
  platform::window::SurfaceSnapshot paint(std::initializer_list<IRkVideoLayerD3D9*> layers, bool expectPrepared = true) {
    using namespace platform::d3d9;
    IDirect3DDevice9* dev = d3d();
    if (!chain_) {
      D3DPRESENT_PARAMETERS pp{};
      pp.BackBufferFormat = D3DFMT_X8R8G8B8;
      pp.BackBufferCount = 1;
      pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
      pp.hDeviceWindow = window_;
      pp.Windowed = 1;
      pp.Flags = D3DPRESENTFLAG_VIDEO;
      EXPECT_EQ(dev->CreateAdditionalSwapChain(&pp, &chain_), D3D_OK);
    }
    IDirect3DSurface9* bb = nullptr;
    EXPECT_EQ(chain_->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    for (auto* l : layers) EXPECT_EQ(l->Prepare(), expectPrepared);
    dev->SetRenderTarget(0, bb);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    for (auto* l : layers) l->Paint();
    dev->EndScene();
    presentResult_ = chain_->Present(nullptr, nullptr, 0, nullptr, 0);
    bb->Release();
    auto snap = platform::window::readSurface(window_);
    EXPECT_TRUE(snap.has_value());
    return snap ? *snap : platform::window::SurfaceSnapshot{};
  }

  vantel::testing::TempDir dir_;
  platform::window::WindowId window_ = 0;
  RkVideoDeviceD3D9* device_ = nullptr;
  platform::d3d9::IDirect3DSwapChain9* chain_ = nullptr;
  platform::d3d9::HRESULT presentResult_ = 0;
};

// Holds a frame reference for the duration of a test.
struct FrameRef {
  RkFrame* frame = nullptr;
  explicit FrameRef(RkFrame* f) : frame(f) {}
  ~FrameRef() { rkFrameFree(&frame); }
  FrameRef(const FrameRef&) = delete;
  FrameRef& operator=(const FrameRef&) = delete;
  RkFrame* operator->() { return frame; }
  RkFrame* get() { return frame; }
};

}  // namespace rendertest
