/*
 * Acts as a video layer by stretching a one-texel texture over a quad. The setters store the
 * script under one mutex and Paint reads it, so a change shows at the next paint. Shaders, input
 * layout and colour view are made by the first paint that finds them missing, and DeviceLost drops
 * them together with the device. Paint sets no render target, viewport or primitive topology, so
 * its caller must have bound them.
 */
#include "media/d3d11renderer/testing/RkScriptedVideoLayer.h"

#include <algorithm>
#include <vector>

#include "media/d3d11renderer/RkD3D11Interop.h"
#include "media/d3d11renderer/RkD3D11Shaders.h"
#include "media/d3d11renderer/RkVideoLayerFactoryD3D11.h"
#include "platform/window/Window.h"

using namespace platform::d3d11;

RkScriptedVideoLayer::RkScriptedVideoLayer(IRkVideoDevice* videoDevice)
    : m_videoDevice(videoDevice),
      m_device(rkQueryD3D11Device(videoDevice)),
      m_context(rkImmediateContext(m_device.get())) {}

RkScriptedVideoLayer::~RkScriptedVideoLayer() = default;

void RkScriptedVideoLayer::SetColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::lock_guard lock(m_lock);
  // Kept in the byte order of the B8G8R8A8 texture: SetColour(255, 0, 0) is stored as 0, 0, 255,
  // 255.
  const uint8_t colour[4] = {b, g, r, a};
  std::copy(colour, colour + 4, m_colour);
  m_colourChanged = true;
}

void RkScriptedVideoLayer::SetBox(int x, int y, int width, int height) {
  std::lock_guard lock(m_lock);
  // RECT holds edges, not a size: SetBox(10, 20, 100, 50) gives 10, 20, 110, 70.
  m_box = RECT{x, y, x + width, y + height};
}

void RkScriptedVideoLayer::SetPrepared(bool prepared) {
  std::lock_guard lock(m_lock);
  m_prepared = prepared;
}

void RkScriptedVideoLayer::SetHdrContent(bool hdr, const RkHdrMetadataD3D11* metadata) {
  std::lock_guard lock(m_lock);
  m_hdr = hdr;
  if (metadata) {
    m_metadata = *metadata;
  } else {
    m_metadata.reset();
  }
}

RkLayerCallCounts RkScriptedVideoLayer::counts() const {
  std::lock_guard lock(m_lock);
  return m_counts;
}

bool RkScriptedVideoLayer::Prepare() {
  std::lock_guard lock(m_lock);
  ++m_counts.prepares;
  // False between DeviceLost and DeviceReset whatever the script says, since the device is null
  // then; the call is counted either way.
  return m_device && m_prepared;
}

bool RkScriptedVideoLayer::HasContent() {
  std::lock_guard lock(m_lock);
  return m_prepared;
}

void RkScriptedVideoLayer::Invalidate() {
  std::lock_guard lock(m_lock);
  ++m_counts.invalidations;
}

void RkScriptedVideoLayer::DeviceLost() {
  std::lock_guard lock(m_lock);
  ++m_counts.deviceLosses;
  m_colourView.reset();
  m_pixelShader.reset();
  m_inputLayout.reset();
  m_vertexShader.reset();
  m_context.reset();
  m_device.reset();
}

void RkScriptedVideoLayer::DeviceReset() {
  std::lock_guard lock(m_lock);
  ++m_counts.deviceResets;
  m_device = rkQueryD3D11Device(m_videoDevice);
  m_context = rkImmediateContext(m_device.get());
  // Makes the next paint upload the colour into a texture of the new device.
  m_colourChanged = true;
}

bool RkScriptedVideoLayer::IsHdr() {
  std::lock_guard lock(m_lock);
  return m_hdr;
}

const RkHdrMetadataD3D11* RkScriptedVideoLayer::GetHdrMetadata() {
  std::lock_guard lock(m_lock);
  // Points into the layer itself, so it is good only until the next SetHdrContent call.
  return m_metadata ? &*m_metadata : nullptr;
}

// Paint calls this with m_lock held and m_device checked; it must not lock again, because
// std::mutex is not recursive.
bool RkScriptedVideoLayer::MakeObjects() {
  if (!m_vertexShader) {
    const RkShaderBytecodeD3D11 vs = rkVertexShaderD3D11();
    if (FAILED(m_device->CreateVertexShader(vs.data, vs.size, nullptr, m_vertexShader.put())) ||
        FAILED(m_device->CreateInputLayout(kRkVertexLayoutD3D11, kRkVertexLayoutElements, vs.data, vs.size,
                                           m_inputLayout.put())))
      return false;
  }
  if (!m_pixelShader) {
    const RkShaderBytecodeD3D11 ps = rkPixelShaderD3D11(RkPixelShaderD3D11::Copy);
    if (FAILED(m_device->CreatePixelShader(ps.data, ps.size, nullptr, m_pixelShader.put()))) return false;
  }
  if (!m_colourView || m_colourChanged) {
    const D3D11_TEXTURE2D_DESC desc{
        1, 1, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{m_colour, 4, 0};
    // The view holds its own reference to the texture, so this one may go at the end of the block.
    RkComPtr<ID3D11Texture2D> texture;
    if (FAILED(m_device->CreateTexture2D(&desc, &data, texture.put())) ||
        FAILED(m_device->CreateShaderResourceView(texture.get(), nullptr, m_colourView.put())))
      return false;
    // Cleared only after both calls succeed, so a failed upload is tried again at the next paint.
    m_colourChanged = false;
  }
  return true;
}

bool RkScriptedVideoLayer::Paint(bool hdrOutput) {
  std::lock_guard lock(m_lock);
  ++m_counts.paints;
  // Recorded before the checks below, so a paint that fails is counted too.
  m_counts.lastPaintHdr = hdrOutput;
  platform::window::Rect client;
  if (!m_device || !platform::window::GetClientRect(m_videoDevice->GetWindow(), &client) || !MakeObjects())
    return false;
  const float w = float(client.right), h = float(client.bottom);
  const RECT box = m_box.value_or(RECT{0, 0, client.right, client.bottom});
  // Turns client pixels into clip space, -1 to 1 with y pointing up. In a 200 x 100 window, x = 50
  // gives 50 / 100 - 1 = -0.5 and y = 25 gives 1 - 25 / 50 = 0.5.
  const float left = float(box.left) / (w / 2) - 1, right = float(box.right) / (w / 2) - 1;
  const float top = 1 - float(box.top) / (h / 2), bottom = 1 - float(box.bottom) / (h / 2);
  const RkVertexD3D11 quad[4] = {
      {left, top, 0, 0, 0}, {right, top, 0, 1, 0}, {left, bottom, 0, 0, 1}, {right, bottom, 0, 1, 1}};
  const D3D11_BUFFER_DESC desc{sizeof quad, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA data{quad, 0, 0};
  RkComPtr<ID3D11Buffer> vertices;
  if (FAILED(m_device->CreateBuffer(&desc, &data, vertices.put()))) return false;
  ID3D11Buffer* buffers[] = {vertices.get()};
  ID3D11ShaderResourceView* views[] = {m_colourView.get()};
  const UINT stride = sizeof(RkVertexD3D11), offset = 0;
  // The default blend state has blending off, so the quad replaces what is under it.
  m_context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
  m_context->VSSetShader(m_vertexShader.get(), nullptr, 0);
  m_context->IASetInputLayout(m_inputLayout.get());
  m_context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
  m_context->PSSetShader(m_pixelShader.get(), nullptr, 0);
  m_context->PSSetShaderResources(0, 1, views);
  m_context->Draw(4, 0);
  return true;
}

void rkInstallScriptedLayers(std::vector<RkScriptedVideoLayer*>* made) {
  // The lambda keeps only the pointer, so the vector must live as long as layers can be made; a
  // null `made` just skips the record.
  rkSetVideoLayerMakerForTesting([made](IRkVideoDevice* device) -> IRkVideoLayerD3D11* {
    auto* layer = new RkScriptedVideoLayer(device);
    if (made) made->push_back(layer);
    return layer;
  });
}
