/*
 * Draws an input texture through the colour shader into an output texture of the same size and
 * format. SetParam only stores numbers and marks them dirty; the next Apply creates whatever GPU
 * objects are absent, uploads the constants if dirty, and draws. DeviceLost drops all GPU objects
 * but keeps the parameters, and DeviceReset fetches the new device so that later Apply calls can
 * rebuild the rest.
 */
#include "media/d3d11renderer/RkFilterD3D11Color.h"

#include <cmath>
#include <cstring>

#include "media/core/renderer/video/backend/IRkVideoLayer.h"
#include "media/d3d11renderer/RkD3D11Interop.h"
#include "media/d3d11renderer/RkRendererLog.h"

using namespace platform::d3d11;

namespace {
constexpr const char* kFilterD3D11ColorTag = "RkPlayerCore.RkFilterD3D11Color";
constexpr float kPi = 3.1415927f;
}  // namespace

RkFilterD3D11Color::RkFilterD3D11Color(IRkVideoDevice* videoDevice)
    : m_videoDevice(videoDevice),
      m_device(rkQueryD3D11Device(videoDevice)),
      m_context(rkImmediateContext(m_device.get())) {}

RkFilterD3D11Color::~RkFilterD3D11Color() { ReleaseObjects(); }

void RkFilterD3D11Color::ReleaseObjects() {
  m_pass.Release();
  m_stagingConstantBuffer.reset();
  m_constantBuffer.reset();
  m_output.reset();
  m_context.reset();
  m_device.reset();
}

// Values are stored as given, without clamping. An unknown parameter returns false and leaves the
// dirty flag alone. Several changes between two Apply calls cost one upload.
bool RkFilterD3D11Color::SetParam(int param, int value) {
  switch (param) {
    case kRkColorFilterBrightness: m_brightness = value; break;
    case kRkColorFilterContrast: m_contrast = value; break;
    case kRkColorFilterSaturation: m_saturation = value; break;
    case kRkColorFilterColorShift: m_hue = value; break;
    default: return false;
  }
  m_dirty = true;
  return true;
}

ColourFilterProgramConstants RkFilterD3D11Color::Constants() const {
  // Saturation -100 gives 0 (grey), 0 gives 1 (unchanged) and 100 gives 2.
  const float s = static_cast<float>(m_saturation + 100) / 100.0f;
  const float hue = static_cast<float>(m_hue);
  // Hue adds an offset to each colour channel through the matrix's last column. At 0 all three
  // offsets are 0; at 100 they are about -0.353 for g, 0.055 for m and 0.431 for l.
  const float g = -90.0f / 255.0f * std::sin(-hue / 100.0f * 1.5f * kPi);
  const float l = 110.0f / 255.0f * std::sin(hue / 100.0f * 0.5f * kPi);
  const float m = -0.4f * g - 0.2f * l;
  // The three weights add up to 1, so each row's colour factors do too and grey pixels keep their
  // value at any saturation. With s at 0 the three rows become equal.
  const float r = 0.3086f * (1 - s), gr = 0.6094f * (1 - s), b = 0.082f * (1 - s);
  ColourFilterProgramConstants k{};
  const float rows[4][4] = {{r + s, gr, b, g}, {r, gr + s, b, m}, {r, gr, b + s, l}, {0, 0, 0, 1}};
  std::memcpy(k.matrix_, rows, sizeof rows);
  k.contrast_ = m_contrast + 100;
  k.brightness_ = m_brightness;
  return k;
}

// Called by every Apply, so objects released after a device loss come back without a separate
// step.
bool RkFilterD3D11Color::Setup() {
  if (!m_pass.Create(m_device.get())) return false;
  if (!m_constantBuffer) {
    const D3D11_BUFFER_DESC desc{
        sizeof(ColourFilterProgramConstants), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    if (FAILED(m_device->CreateBuffer(&desc, nullptr, m_constantBuffer.put()))) return false;
  }
  if (!m_stagingConstantBuffer) {
    const D3D11_BUFFER_DESC desc{
        sizeof(ColourFilterProgramConstants), D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE, 0, 0};
    if (FAILED(m_device->CreateBuffer(&desc, nullptr, m_stagingConstantBuffer.put()))) {
      m_constantBuffer.reset();
      return false;
    }
  }
  return true;
}

bool RkFilterD3D11Color::CreateTexture(const RkTextureD3D11& input) {
  const RkTextureDescD3D11& in = input.desc();
  if (!m_output || m_output->desc().width != in.width || m_output->desc().height != in.height ||
      m_output->desc().format != in.format) {
    // Replaces the old output, so a pointer taken earlier from GetOutputTexture is no longer valid
    // after a size or format change.
    m_output = rkMakeTextureD3D11(
        m_videoDevice,
        RkTextureDescD3D11{in.width, in.height, in.format, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                           D3D11_USAGE_DEFAULT, 0},
        kFilterD3D11ColorTag);
    if (!m_output) return false;
  }
  m_viewport = D3D11_VIEWPORT{0, 0, static_cast<float>(in.width), static_cast<float>(in.height), 0, 1};
  return true;
}

// The shader's buffer has default usage and can't be mapped, so the constants go through the
// staging buffer and a GPU copy.
bool RkFilterD3D11Color::FillConstantBuffer() {
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(m_context->Map(m_stagingConstantBuffer.get(), 0, D3D11_MAP_WRITE, 0, &mapped))) return false;
  const ColourFilterProgramConstants k = Constants();
  std::memcpy(mapped.pData, &k, sizeof k);
  m_context->Unmap(m_stagingConstantBuffer.get(), 0);
  m_context->CopyResource(m_constantBuffer.get(), m_stagingConstantBuffer.get());
  return true;
}

bool RkFilterD3D11Color::Apply(RkTextureD3D11* input) {
  if (!m_device || !m_context || !input || !input->shaderResourceView() || !Setup()) return false;
  if (!CreateTexture(*input)) return false;
  if (m_dirty) {
    if (!FillConstantBuffer()) return false;
    // Cleared only after a successful upload, so a failed one is repeated by the next Apply.
    m_dirty = false;
  }
  // The input may still be bound as the render target it was drawn into, and Direct3D 11 won't let
  // a texture be read and written at once: it would bind a null view in its place.
  m_context->OMSetRenderTargets(0, nullptr, nullptr);
  ID3D11ShaderResourceView* view[] = {input->shaderResourceView()};
  m_context->PSSetShaderResources(0, 1, view);
  m_pass.Draw(m_context.get(), m_output->renderTargetView(), m_viewport, m_constantBuffer.get());
  return true;
}

void RkFilterD3D11Color::DeviceLost() { ReleaseObjects(); }

void RkFilterD3D11Color::DeviceReset() {
  m_device = rkQueryD3D11Device(m_videoDevice);
  m_context = rkImmediateContext(m_device.get());
  // The constant buffer will be a new one without content, so the stored parameters must be
  // uploaded again.
  m_dirty = true;
}
