/*
 * Turns decoded Direct3D 11 frames into RGB without leaving the GPU. Convert copies the picture's
 * slice out of the decoder's texture array into a texture of its own, then draws that through a
 * shader pass with a YUV matrix into the target. The target's format decides the rest: B8G8R8A8
 * goes with NV12, other formats with P010. The intermediate texture, its two views and the matrix
 * buffer are kept between frames and rebuilt when size, format or matrix changes.
 */
#include "media/d3d11renderer/RkConvertD3D11HW.h"

#include <cstdint>

#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/d3d11renderer/RkD3D11Interop.h"

using namespace platform::d3d11;

namespace {
constexpr const char* kConvertD3D11HWTag = "RkPlayerCore.RkConvertD3D11HW";
}  // namespace

RkConvertD3D11HW::RkConvertD3D11HW(IRkVideoDevice* videoDevice)
    : m_videoDevice(videoDevice),
      m_device(rkQueryD3D11Device(videoDevice)),
      m_context(rkImmediateContext(m_device.get())) {}

RkConvertD3D11HW::~RkConvertD3D11HW() {
  DeleteIntermediate();
  m_constantBuffer.reset();
  m_pass.Release();
}

int RkConvertD3D11HW::GetFormat() { return RK_PIX_FMT_D3D11; }

void RkConvertD3D11HW::DeleteIntermediate() {
  m_chromaView.reset();
  m_lumaView.reset();
  m_intermediate.reset();
}

// The size and target format together decide whether the texture is reused. A failed view deletes
// everything again, so a later call starts afresh instead of finding a texture without its views.
bool RkConvertD3D11HW::KeepIntermediate(int width, int height, DXGI_FORMAT targetFormat) {
  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  if (m_intermediate && m_targetFormat == targetFormat && m_intermediate->desc().width == w &&
      m_intermediate->desc().height == h)
    return true;
  DeleteIntermediate();
  const bool tenBit = targetFormat != DXGI_FORMAT_B8G8R8A8_UNORM;
  const DXGI_FORMAT format = tenBit ? DXGI_FORMAT_P010 : DXGI_FORMAT_NV12;
  m_intermediate = rkMakeTextureD3D11(
      m_videoDevice,
      RkTextureDescD3D11{w, h, format, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0},
      kConvertD3D11HWTag);
  if (!m_intermediate) return false;
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  view.Texture2D = {0, 1};
  // The view's format selects the plane: one channel reads luma, the two-channel view below reads
  // chroma at half size. For 1920x1080 that is 960x540.
  view.Format = tenBit ? DXGI_FORMAT_R16_UNORM : DXGI_FORMAT_R8_UNORM;
  if (FAILED(m_device->CreateShaderResourceView(m_intermediate->texture(), &view, m_lumaView.put()))) {
    DeleteIntermediate();
    return false;
  }
  view.Format = tenBit ? DXGI_FORMAT_R16G16_UNORM : DXGI_FORMAT_R8G8_UNORM;
  if (FAILED(m_device->CreateShaderResourceView(m_intermediate->texture(), &view, m_chromaView.put()))) {
    DeleteIntermediate();
    return false;
  }
  m_viewport = D3D11_VIEWPORT{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
  m_targetFormat = targetFormat;
  return true;
}

bool RkConvertD3D11HW::Convert(RkFrame* frame, RkTextureD3D11* target) {
  if (!frame || !target || !target->renderTargetView() || !m_device || frame->format != RK_PIX_FMT_D3D11) return false;
  // Plane 0 is the decoder's texture array, plane 1 this picture's slice.
  auto* decoded = reinterpret_cast<ID3D11Texture2D*>(frame->data[0]);
  if (!decoded || frame->width < 1 || frame->height < 1) return false;
  const DXGI_FORMAT targetFormat = target->desc().format;
  if (!KeepIntermediate(frame->width, frame->height, targetFormat)) return false;
  // The picture must fit the decoder's surface and share the intermediate's layout.
  D3D11_TEXTURE2D_DESC decodedDesc{};
  decoded->GetDesc(&decodedDesc);
  // The pointer field holds a slice number, not an address.
  const auto slice = static_cast<UINT>(reinterpret_cast<uintptr_t>(frame->data[1]));
  // Decoder surfaces may be larger than the picture, for example 1088 rows for 1080, so only a
  // smaller surface is refused. The formats must match for the region copy.
  if (decodedDesc.Format != m_intermediate->desc().format || slice >= decodedDesc.ArraySize ||
      static_cast<UINT>(frame->width) > decodedDesc.Width || static_cast<UINT>(frame->height) > decodedDesc.Height)
    return false;
  if (!m_pass.Create(m_device.get())) return false;
  // An R10G10B10A2 target uses the BT.2020 matrix whatever colour space the frame states;
  // otherwise the frame's own value chooses.
  const RkYuvMatrixKindD3D11 kind = targetFormat == DXGI_FORMAT_R10G10B10A2_UNORM
                                        ? RkYuvMatrixKindD3D11::Bt2020
                                        : rkYuvMatrixKindOfColorSpace(frame->colorSpace);
  // The buffer is filled for one matrix when created, so another kind needs a new buffer.
  if (m_constantBuffer && kind != m_matrixKind) m_constantBuffer.reset();
  if (!m_constantBuffer) {
    if (FAILED(rkCreateMatrixBufferD3D11(m_device.get(), kind, m_constantBuffer.put()))) return false;
    m_matrixKind = kind;
  }
  m_context->OMSetRenderTargets(0, nullptr, nullptr);
  // The decoder thread owns the surface: copy under the device's lock and
  // flush, so that it can reuse the surface as soon as the copy is queued.
  RkComPtr<ID3D10Multithread> multithread;
  // The result is not needed: without the interface the holder stays empty and the copy runs
  // without the lock.
  m_device->QueryInterface(IID_ID3D10Multithread, multithread.putVoid());
  if (multithread) multithread->Enter();
  // Right and bottom are exclusive, so the box covers exactly the visible picture and leaves the
  // decoder's padding behind.
  const D3D11_BOX box{0, 0, 0, static_cast<UINT>(frame->width), static_cast<UINT>(frame->height), 1};
  m_context->CopySubresourceRegion(m_intermediate->texture(), 0, 0, 0, 0, decoded, slice, &box);
  m_context->Flush();
  if (multithread) multithread->Leave();
  // Luma goes to slot 0 and chroma to slot 1; swapping them would feed the shader the wrong
  // planes.
  ID3D11ShaderResourceView* views[] = {m_lumaView.get(), m_chromaView.get()};
  m_context->PSSetShaderResources(0, 2, views);
  m_pass.Draw(m_context.get(), target->renderTargetView(), m_viewport, m_constantBuffer.get());
  return true;
}
