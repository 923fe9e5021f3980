/*
 * Sets up a window and a video device on it, and gives tests raw Direct3D access to both ends of a
 * conversion: source arrays with known content and targets whose pixels can be read back. Device,
 * context and array pointers handed out are borrowed and end with this object, while a target
 * belongs to the caller. The destructor also resets process-wide test state, so one test's
 * settings do not reach the next.
 */
#include "media/d3d11renderer/testing/RkD3D11TestWindow.h"

#include <cstdlib>
#include <cstring>

#include "media/core/device/RkDX11RendererExports.h"
#include "media/d3d11renderer/RkD3D11Interop.h"
#include "media/d3d11renderer/RkVideoLayerFactoryD3D11.h"
#include "platform/d3d11/StandIn.h"

using namespace platform::d3d11;

RkD3D11TestWindow::RkD3D11TestWindow(int width, int height) {
  ::setenv("VANTEL_RUNTIME_DIR", (m_dir.path() + "/rt").c_str(), 1);
  // The runtime directory variable is set before the first window call, pointing into this
  // object's own temporary directory.
  m_window = platform::window::createWindow(width, height);
  int hdr = 0;
  m_device.reset(CreateDevice(m_window, 0, &hdr));
}

RkD3D11TestWindow::~RkD3D11TestWindow() {
  // Teardown runs from dependents to what they rest on: textures, then the device, then the window
  // it was made for. The shared test state is reset last, once nothing made from it by this object
  // remains.
  m_arrays.clear();
  m_device.reset();
  if (m_window) platform::window::destroyWindow(m_window);
  rkSetVideoLayerMakerForTesting(nullptr);
  resetMachine();
  clearInjectedFailures();
  clearPresentRecords();
}

ID3D11Device* RkD3D11TestWindow::d3d() const {
  RkComPtr<ID3D11Device> device = rkQueryD3D11Device(m_device.get());
  return device.get();  // the video device holds its own reference
}

ID3D11DeviceContext* RkD3D11TestWindow::context() const {
  RkComPtr<ID3D11DeviceContext> context = rkImmediateContext(d3d());
  return context.get();  // the device holds the context
}

std::unique_ptr<RkTextureD3D11> RkD3D11TestWindow::target(int width, int height, DXGI_FORMAT format) {
  return rkMakeTextureD3D11(
      m_device.get(),
      RkTextureDescD3D11{static_cast<uint32_t>(width), static_cast<uint32_t>(height), format,
                         D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0},
      "test");
}

std::vector<uint8_t> RkD3D11TestWindow::readBack(ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  // The size and format stay as in the source, which CopyResource requires. Staging textures allow
  // no bind flags, and only CPU read access lets Map read them.
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  RkComPtr<ID3D11Texture2D> staging;
  std::vector<uint8_t> out;
  if (FAILED(d3d()->CreateTexture2D(&desc, nullptr, staging.put()))) return out;
  context()->CopyResource(staging.get(), texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(context()->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped))) return out;
  // Holds for 4-byte pixels only. The mapped RowPitch may be wider than a row, so rows are copied
  // one by one into tight output: 1280x720 gives 5120 bytes a row and 3686400 in all.
  const size_t row = size_t(desc.Width) * 4;
  out.resize(row * desc.Height);
  for (UINT y = 0; y < desc.Height; ++y)
    std::memcpy(out.data() + y * row, static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch, row);
  context()->Unmap(staging.get(), 0);
  return out;
}

ID3D11Texture2D* RkD3D11TestWindow::yuvArray(DXGI_FORMAT format, int width, int height, int slices, int slice,
                                             const std::string& raw) {
  const UINT bytesPerSample = format == DXGI_FORMAT_P010 ? 2 : 1;
  // A luma row and a row of interleaved chroma pairs take the same bytes, and chroma has half the
  // rows. A 1920x1080 P010 slice is 3840 * 1620 = 6220800 bytes, which raw has to supply.
  const UINT pitch = UINT(width) * bytesPerSample;
  // Every slice but the picture's holds grey noise-free filler.
  std::vector<std::string> content(size_t(slices), std::string(size_t(pitch) * (height + height / 2), '\x40'));
  content[size_t(slice)] = raw;
  std::vector<D3D11_SUBRESOURCE_DATA> init;
  // Direct3D wants one entry per slice, as there is a single mip level. The loop takes references
  // because the entries point into content, which has to live until the texture is created.
  for (const std::string& c : content) init.push_back({c.data(), pitch, 0});
  D3D11_TEXTURE2D_DESC desc{UINT(width),
                            UINT(height),
                            1,
                            UINT(slices),
                            format,
                            {1, 0},
                            D3D11_USAGE_DEFAULT,
                            D3D11_BIND_DECODER | D3D11_BIND_SHADER_RESOURCE,
                            0,
                            0};
  RkComPtr<ID3D11Texture2D> texture;
  if (FAILED(d3d()->CreateTexture2D(&desc, init.data(), texture.put()))) return nullptr;
  // Keeps the reference that makes the returned plain pointer valid until the destructor.
  m_arrays.push_back(std::move(texture));
  return m_arrays.back().get();
}
