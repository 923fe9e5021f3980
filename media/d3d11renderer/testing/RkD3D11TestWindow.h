// A window with a Direct3D 11 video device of the library on it, made the way
// the core makes one (CreateDevice), and what the tests do with its textures:
// targets of a frame's size, reading them back through staging, decoder
// texture arrays filled from raw NV12 / P010 bytes. The destructor puts the
// stand-in's machine, failures and records back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/core/utils/IRkVideoDevice.h"
#include "media/d3d11renderer/RkComPtr.h"
#include "media/d3d11renderer/RkTextureD3D11.h"
#include "platform/d3d11/D3D11.h"
#include "platform/window/Window.h"
#include "support/testing/TempDir.h"

class RkD3D11TestWindow {
 public:
  // A window of w x h on the stand-in's current machine; `device()` is null
  // when the device could not be made.
  RkD3D11TestWindow(int width, int height);
  ~RkD3D11TestWindow();
  RkD3D11TestWindow(const RkD3D11TestWindow&) = delete;
  RkD3D11TestWindow& operator=(const RkD3D11TestWindow&) = delete;

  platform::window::WindowId window() const { return m_window; }
  IRkVideoDevice* device() const { return m_device.get(); }
  // The Direct3D device behind the video device (the video device keeps it).
  platform::d3d11::ID3D11Device* d3d() const;
  platform::d3d11::ID3D11DeviceContext* context() const;

  // A converter's target: shader resource and render target, default usage.
  std::unique_ptr<RkTextureD3D11> target(
      int width, int height, platform::d3d11::DXGI_FORMAT format = platform::d3d11::DXGI_FORMAT_B8G8R8A8_UNORM);
  // Rows of width x 4 bytes of a 32-bit texture, read through a staging copy.
  std::vector<uint8_t> readBack(platform::d3d11::ID3D11Texture2D* texture);
  // A decoder-style texture array (`slices` slices, bound for decoding and
  // sampling) whose slice `slice` holds `raw` (ffmpeg's nv12 / p010le bytes).
  platform::d3d11::ID3D11Texture2D* yuvArray(platform::d3d11::DXGI_FORMAT format, int width, int height, int slices,
                                             int slice, const std::string& raw);

 private:
  vantel::testing::TempDir m_dir;
  platform::window::WindowId m_window = 0;
  std::unique_ptr<IRkVideoDevice> m_device;
  std::vector<RkComPtr<platform::d3d11::ID3D11Texture2D>> m_arrays;
};
