// Shared by the video output tests: the Direct3D 11 renderer library (the
// real one beside the programs; the fake one, built into a folder of its own,
// for cases that choose its failures), devices of each kind on a window, and
// reading back what a window shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/core/device/RkDX11RendererExports.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/renderer/video/d3d9/RkVideoDeviceD3D9.h"
#include "media/core/renderer/video/gdi/RkVideoDeviceGDI.h"
#include "media/core/testing/RkRendererTestUtil.h"
#include "platform/d3d9/StandIn.h"
#include "platform/module/Module.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/Window.h"
#include "support/testing/TempDir.h"

namespace videotest {

// The programs' folder (VANTEL_BIN_DIR, which ctest sets), where the real
// libRkDX11Renderer.so lies beside libRkCore.so. Without the variable the
// test program's own folder's sibling bin/ is the base, not the working
// directory: a program run by hand from elsewhere would otherwise miss the
// library in every case that draws through it.
inline std::string programsFolder() {
  if (const char* bin = std::getenv("VANTEL_BIN_DIR")) return bin;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::string(".") : self.parent_path().string()) + "/../bin";
}

// The folder holding the fake libRkDX11Renderer.so, a sibling of the programs' folder.
inline std::string fakeRendererFolder() { return programsFolder() + "/../fake_dx11renderer"; }

// Kinds of device a test draws on.
enum class DeviceKind { D3D9, GDI, D3D11 };

inline const char* kindName(DeviceKind k) {
  return k == DeviceKind::D3D9 ? "d3d9" : k == DeviceKind::GDI ? "gdi" : "d3d11";
}

// A window with one device of a chosen kind; the module loader is aimed at
// the real renderer library unless a case asks for the fake one.
class VideoWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VANTEL_RUNTIME_DIR", (dir_.path() + "/rt").c_str(), 1);
    ::unsetenv("VANTEL_FAKE_DX11_FAIL");
    rkResetRendererModuleCachesForTesting();
    rendererFolder_ = programsFolder();
    platform::module::redirectModuleForTesting(kRkDX11RendererModule, rendererFolder_);
  }
  // The fake library from here on (its failures are chosen with
  // VANTEL_FAKE_DX11_FAIL); for the fixture's devices too.
  void useFakeRenderer() {
    rkResetRendererModuleCachesForTesting();
    rendererFolder_ = fakeRendererFolder();
    platform::module::redirectModuleForTesting(kRkDX11RendererModule, rendererFolder_);
  }
  void TearDown() override {
    device_.reset();
    if (window_) platform::window::destroyWindow(window_);
    ::unsetenv("VANTEL_FAKE_DX11_FAIL");
    platform::d3d9::resetAdapters();
    platform::d3d9::clearInjectedFailures();
    platform::module::resetOverridesForTesting();
    rkResetRendererModuleCachesForTesting();
  }

  // A device of the kind on a new window of w x h.
  IRkVideoDevice* open(DeviceKind kind, int w, int h) {
    window_ = platform::window::createWindow(w, h);
    device_ = makeDevice(kind, window_);
    return device_.get();
  }

  std::unique_ptr<IRkVideoDevice> makeDevice(DeviceKind kind, uint32_t window) {
    switch (kind) {
      case DeviceKind::D3D9: {
        auto d = std::make_unique<RkVideoDeviceD3D9>(window, 0);
        EXPECT_TRUE(d->createDeviceManager());
        return d;
      }
      case DeviceKind::GDI:
        return std::make_unique<RkVideoDeviceGDI>(window);
      case DeviceKind::D3D11: {
        auto* module = platform::module::LoadLibraryFrom(kRkDX11RendererModule, rendererFolder_);
        EXPECT_NE(module, nullptr) << "renderer library in " << rendererFolder_;
        if (!module) return nullptr;
        auto create = reinterpret_cast<RkCreateDeviceFn>(platform::module::GetProcAddress(module, "CreateDevice"));
        int hdr = -1;
        std::unique_ptr<IRkVideoDevice> d(create ? create(window, 0, &hdr) : nullptr);
        EXPECT_NE(d, nullptr);
        return d;
      }
    }
    return nullptr;
  }

  platform::window::SurfaceSnapshot surface() {
    auto snap = platform::window::readSurface(window_);
    EXPECT_TRUE(snap.has_value());
    return snap ? *snap : platform::window::SurfaceSnapshot{};
  }

  vantel::testing::TempDir dir_;
  std::string rendererFolder_;
  platform::window::WindowId window_ = 0;
  std::unique_ptr<IRkVideoDevice> device_;
};

// The surface's pixels as one BGRA picture without padding.
inline const uint8_t* pixels(const platform::window::SurfaceSnapshot& s) { return s.pixels.data(); }

// RGB of a surface pixel (the alpha byte differs between back ends).
inline uint32_t rgb(const platform::window::SurfaceSnapshot& s, uint32_t x, uint32_t y) {
  return s.at(x, y) & 0xFFFFFFu;
}

}  // namespace videotest
