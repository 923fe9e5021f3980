/*
 * Uploads the three planes of a YUV420P frame to the GPU and draws them into the target as one
 * full-viewport pass. Setup has to succeed before Convert will work. Convert then checks the
 * frame, rebuilds the plane textures when the size changes and the matrix buffer when the colour
 * space asks for another matrix, uploads the planes into shader slots 0 to 2 and draws. Textures,
 * viewport and matrix buffer are kept between frames, so a steady stream allocates nothing here.
 */
#include "media/d3d11renderer/RkConvertD3D11YUV.h"

#include <cstring>

#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/d3d11renderer/RkD3D11Interop.h"
#include "media/d3d11renderer/RkRendererLog.h"

using namespace platform::d3d11;

namespace {
constexpr const char* kConvertD3D11Tag = "RkPlayerCore.RkConvertD3D11";

// The chroma planes of 4:2:0 cover the last column and row of an odd-sized
// frame too, so they round up.
int chromaSide(int side) { return (side + 1) / 2; }
}  // namespace

RkConvertD3D11YUV::RkConvertD3D11YUV(IRkVideoDevice* videoDevice)
    : m_videoDevice(videoDevice),
      m_device(rkQueryD3D11Device(videoDevice)),
      m_context(rkImmediateContext(m_device.get())) {}

RkConvertD3D11YUV::~RkConvertD3D11YUV() {
  DeleteTextures();
  m_constantBuffer.reset();
  m_pass.Release();
}

// The pass is created only once device and context are both present, so the IsCreated test in
// Convert also covers m_context, which Convert doesn't test itself.
bool RkConvertD3D11YUV::Setup() { return m_device && m_context && m_pass.Create(m_device.get()); }

int RkConvertD3D11YUV::GetFormat() { return RK_PIX_FMT_YUV420P; }

void RkConvertD3D11YUV::DeleteTextures() {
  for (Plane& p : m_planes) {
    p.texture.reset();
    p.staging.reset();
  }
}

// Gives each plane a staging texture for the CPU to write and a default one for the shader to
// read. A 1281 x 721 frame gets luma of 1281 x 721 and chroma planes of 641 x 361.
bool RkConvertD3D11YUV::CreateTexture(int width, int height) {
  for (int i = 0; i < 3; ++i) {
    const uint32_t w = static_cast<uint32_t>(i == 0 ? width : chromaSide(width));
    const uint32_t h = static_cast<uint32_t>(i == 0 ? height : chromaSide(height));
    m_planes[i].texture = rkMakeTextureD3D11(
        m_videoDevice,
        RkTextureDescD3D11{w, h, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0},
        kConvertD3D11Tag);
    m_planes[i].staging =
        rkMakeTextureD3D11(m_videoDevice, rkStagingTextureDescD3D11(w, h, DXGI_FORMAT_R8_UNORM), kConvertD3D11Tag);
    if (!m_planes[i].texture || !m_planes[i].staging) {
      RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kConvertD3D11Tag, "new RkTextureD3D11 failed");
      // Clearing all planes keeps the set whole or empty, which lets Convert look at the first
      // staging texture alone to know whether textures exist.
      DeleteTextures();
      return false;
    }
  }
  // The viewport has the frame's size, not the target's, so the picture is drawn unscaled from the
  // target's top-left corner.
  m_viewport = D3D11_VIEWPORT{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
  return true;
}

bool RkConvertD3D11YUV::UploadPlane(int index, const RkFrame& frame) {
  Plane& plane = m_planes[index];
  const int rows = index == 0 ? frame.height : chromaSide(frame.height);
  const size_t rowBytes = static_cast<size_t>(index == 0 ? frame.width : chromaSide(frame.width));
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (!plane.staging->Map(&mapped)) return false;
  const uint8_t* source = frame.data[index];
  auto* target = static_cast<uint8_t*>(mapped.pData);
  // Equal pitches allow one block copy, padding included; otherwise each row is placed at the
  // texture's own pitch, which the driver chooses.
  if (mapped.RowPitch == static_cast<UINT>(frame.linesize[index])) {
    std::memcpy(target, source, static_cast<size_t>(mapped.RowPitch) * rows);
  } else {
    for (int y = 0; y < rows; ++y)
      std::memcpy(target + static_cast<size_t>(y) * mapped.RowPitch,
                  source + static_cast<ptrdiff_t>(y) * frame.linesize[index], rowBytes);
  }
  plane.staging->Unmap();
  // The staging texture must be unmapped before the GPU may copy from it.
  m_context->CopyResource(plane.texture->texture(), plane.staging->texture());
  ID3D11ShaderResourceView* view[] = {plane.texture->shaderResourceView()};
  // The plane index doubles as the shader resource slot.
  m_context->PSSetShaderResources(static_cast<UINT>(index), 1, view);
  return true;
}

bool RkConvertD3D11YUV::Convert(RkFrame* frame, RkTextureD3D11* target) {
  if (!frame || !target || !target->renderTargetView() || !m_device || !m_pass.IsCreated()) return false;
  if (frame->width < 1 || frame->height < 1 || frame->format != RK_PIX_FMT_YUV420P) return false;
  for (int i = 0; i < 3; ++i) {
    const int width = i == 0 ? frame->width : chromaSide(frame->width);
    // A negative or short stride fails here, before any texture is touched.
    if (!frame->data[i] || frame->linesize[i] < width) return false;
  }
  const uint32_t width = static_cast<uint32_t>(frame->width), height = static_cast<uint32_t>(frame->height);
  if (!m_planes[0].staging) {
    if (!CreateTexture(frame->width, frame->height)) return false;
  } else if (m_planes[0].staging->desc().width != width || m_planes[0].staging->desc().height != height) {
    DeleteTextures();
    if (!CreateTexture(frame->width, frame->height)) return false;
  }
  // The matrix follows the frame's colour space: an adaptive stream may switch
  // from an SD rendition (BT.601) to an HD one (BT.709) mid-play.
  const RkYuvMatrixKindD3D11 kind = rkYuvMatrixKindOfColorSpace(frame->colorSpace);
  if (m_constantBuffer && kind != m_matrixKind) m_constantBuffer.reset();
  if (!m_constantBuffer) {
    if (FAILED(rkCreateMatrixBufferD3D11(m_device.get(), kind, m_constantBuffer.put()))) return false;
    // Recorded only after the buffer exists, so m_matrixKind describes the buffer in hand and a
    // failed creation is tried again on the next frame.
    m_matrixKind = kind;
  }
  // All three slots must be filled before the draw; a failed upload returns first and leaves the
  // target undrawn.
  for (int i = 0; i < 3; ++i)
    if (!UploadPlane(i, *frame)) return false;
  m_pass.Draw(m_context.get(), target->renderTargetView(), m_viewport, m_constantBuffer.get());
  return true;
}
