/*
 * Turns decoded frames into a texture and draws that texture as a quad in the window. UpdateData
 * stores one pending frame, Prepare converts it and runs the filters, and Paint lays out the quad,
 * picks a shader and draws into whatever target and viewport the caller has bound. Most pipeline
 * objects are made on first use and kept until DeviceLost. The public methods take m_lock and the
 * private helpers expect it held. Layout changes only set m_dirty, which the next Paint acts on.
 */
#include "media/d3d11renderer/RkVideoLayerD3D11.h"

#include <cstring>
#include <new>
#include <utility>

#include "media/core/renderer/video/backend/RkDisplayLayout.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/d3d11renderer/RkConvertD3D11FFmpeg.h"
#include "media/d3d11renderer/RkConvertD3D11HW.h"
#include "media/d3d11renderer/RkConvertD3D11RGB32.h"
#include "media/d3d11renderer/RkConvertD3D11YUV.h"
#include "media/d3d11renderer/RkD3D11Interop.h"
#include "media/d3d11renderer/RkD3D11Shaders.h"
#include "media/d3d11renderer/RkFilterD3D11Color.h"
#include "media/d3d11renderer/RkLibraryFrames.h"
#include "media/d3d11renderer/RkRendererLog.h"
#include "platform/window/Window.h"

using namespace platform::d3d11;

namespace {
constexpr const char* kVideoLayerD3D11Tag = "RkPlayerCore.RkVideoLayerD3D11";
// The default and the staging vertex buffer share this size because CopyResource requires equal
// sizes.
constexpr UINT kQuadBytes = 4 * sizeof(RkVertexD3D11);

bool validFilterType(int type) { return type >= 0 && type < kRkVideoFilterSlots; }

// The Direct3D 11 texture format of a hardware frame's picture (plane 0).
DXGI_FORMAT hardwareFrameFormat(const RkFrame& frame) {
  // For these frames the plane pointer is the texture object itself, not pixel memory. It is only
  // borrowed here, with no reference taken.
  auto* texture = reinterpret_cast<ID3D11Texture2D*>(frame.data[0]);
  if (!texture) return DXGI_FORMAT_UNKNOWN;
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  return desc.Format;
}

// Reads little-endian bytes one at a time, so the address needs no alignment: 0x34, 0x12 gives
// 0x1234.
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t read32(const uint8_t* p) { return read16(p) | static_cast<uint32_t>(read16(p + 2)) << 16; }

// HDR10 static metadata travels as the frame's side data of its own type, in
// DXGI's HDR10 layout (primaries and white point, the two mastering
// luminances, the two light levels). The frame's device field is never read
// as such a record: it holds the decoder's video device.
bool hdrMetadataOfFrame(const RkFrame& frame, RkHdrMetadataD3D11* out) {
  for (int32_t i = 0; frame.sideData && i < frame.sideDataCount; ++i) {
    const RkSideDataEntry* entry = frame.sideData[i];
    // The exact size is required because the fixed offsets below, up to byte 27, are read without
    // further checks. The first entry that fits wins.
    if (!entry || entry->type != RK_FRAME_DATA_HDR10_STATIC_METADATA || entry->size != RK_HDR10_STATIC_METADATA_SIZE ||
        !entry->data)
      continue;
    const uint8_t* p = entry->data;
    RkHdrMetadataD3D11 r{};
    // This order must match the record: red, green, blue, white, each as x then y in 16 bits.
    // Blue's y, with k = 2 and c = 1, is at byte 4 * 2 + 2 * 1 = 10.
    uint16_t* primaries[] = {r.redPrimary, r.greenPrimary, r.bluePrimary, r.whitePoint};
    bool anyPrimary = false;
    for (int k = 0; k < 4; ++k) {
      for (int c = 0; c < 2; ++c) {
        primaries[k][c] = read16(p + 4 * k + 2 * c);
        anyPrimary = anyPrimary || primaries[k][c];
      }
    }
    r.maxMasteringLuminance = read32(p + 16);
    r.minMasteringLuminance = read32(p + 20);
    r.maxContentLightLevel = read16(p + 24);
    r.maxFrameAverageLightLevel = read16(p + 26);
    // Zero stands for absent: one nonzero coordinate marks the primaries present, and a nonzero
    // maximum marks the luminance present.
    r.primariesPresent = anyPrimary ? 1 : 0;
    r.luminancePresent = r.maxMasteringLuminance ? 1 : 0;
    *out = r;
    return true;
  }
  return false;
}

}  // namespace

// A device that cannot be obtained is not reported here; Prepare checks for it and fails.
RkVideoLayerD3D11::RkVideoLayerD3D11(IRkVideoDevice* videoDevice)
    : m_videoDevice(videoDevice),
      m_device(rkQueryD3D11Device(videoDevice)),
      m_context(rkImmediateContext(m_device.get())) {}

RkVideoLayerD3D11::~RkVideoLayerD3D11() {
  std::lock_guard lock(m_lock);
  ReleaseFrame();
}

// Needs m_lock held by the caller. The pointer is cleared as it is handed over, so a second call
// does nothing.
void RkVideoLayerD3D11::ReleaseFrame() {
  if (m_pendingFrame) rkdx11::rkFrameRelease(std::exchange(m_pendingFrame, nullptr));
}

void RkVideoLayerD3D11::SetScaleMode(RkScaleMode mode) {
  std::lock_guard lock(m_lock);
  m_scaleMode = mode;
  m_dirty = true;
}

void RkVideoLayerD3D11::SetDisplayRect(const int32_t* rect) {
  std::lock_guard lock(m_lock);
  // The four values are copied, so the caller's array need not outlive the call; null removes the
  // rectangle.
  if (rect) {
    m_displayRect = std::array<int32_t, 4>{rect[0], rect[1], rect[2], rect[3]};
  } else {
    m_displayRect.reset();
  }
  m_dirty = true;
}

void RkVideoLayerD3D11::SetRotation(uint32_t degrees) {
  std::lock_guard lock(m_lock);
  m_rotation = static_cast<int32_t>(degrees);
  m_dirty = true;
}

void RkVideoLayerD3D11::Invalidate() {
  std::lock_guard lock(m_lock);
  m_dirty = true;
}

bool RkVideoLayerD3D11::AddFilter(int type) {
  std::lock_guard lock(m_lock);
  if (validFilterType(type) && m_filters[type]) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kVideoLayerD3D11Tag, "Create Filter failed, the type(%d) is existing", type);
    return false;
  }
  // Only the colour filter can be made; other types, and a failed allocation, fall through to
  // false.
  if (type == kRkVideoFilterColor) {
    m_filters[type].reset(new (std::nothrow) RkFilterD3D11Color(m_videoDevice));
    if (m_filters[type]) return true;
  }
  RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kVideoLayerD3D11Tag, "new filter failed, type : ");
  return false;
}

void RkVideoLayerD3D11::RemoveFilter(int type) {
  std::lock_guard lock(m_lock);
  if (validFilterType(type)) m_filters[type].reset();
}

bool RkVideoLayerD3D11::SetFilterParam(int type, int param, int value) {
  std::lock_guard lock(m_lock);
  if (!validFilterType(type) || !m_filters[type]) return false;
  return m_filters[type]->SetParam(param, value);
}

// A frame still waiting is dropped even when the new one is null, so at most one is pending and
// frames that arrive faster than Prepare runs are skipped.
bool RkVideoLayerD3D11::UpdateData(RkFrame* frame) {
  std::lock_guard lock(m_lock);
  ReleaseFrame();
  if (!frame) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kVideoLayerD3D11Tag, "UpdateData failed");
    return false;
  }
  // The layer holds its own count, so the caller still has to release its own.
  m_pendingFrame = rkdx11::rkFrameRef(frame);
  return true;
}

// Also works without a new frame: the filters then run again on the kept texture, so a changed
// filter parameter shows up while no frames arrive.
bool RkVideoLayerD3D11::Prepare() {
  std::lock_guard lock(m_lock);
  if (!m_device) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kVideoLayerD3D11Tag, "Prepare failed, the d3d_device_ptr_ is nullptr");
    return false;
  }
  if (m_pendingFrame) {
    // A failed conversion keeps the frame for the next try.
    if (!FrameToTexture(m_pendingFrame)) return false;
    // The picture now lives in m_texture, so the decoder's frame can go back at once.
    ReleaseFrame();
    m_prepared = true;
  }
  if (!m_texture) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "Prepare failed, the texture_ is nullptr");
    return false;
  }
  // The filters form a chain in slot order, each reading the output of the one before it.
  RkTextureD3D11* input = m_texture.get();
  for (auto& filter : m_filters) {
    if (!filter) continue;
    if (!filter->Apply(input)) return false;
    RkTextureD3D11* output = filter->GetOutputTexture();
    // A filter without an output texture is passed over, and the next one gets the same input.
    if (!output) continue;
    // Paint reads rotation and aspect from the last texture of the chain, so they have to be
    // carried along at each step.
    output->SetRotation(input->rotation());
    output->SetSampleAspect(input->sampleAspectNum(), input->sampleAspectDen());
    input = output;
  }
  return true;
}

// Keeps m_texture at the frame's size and the given format. A mismatch drops the old texture
// before the new one is made, so a failure leaves none.
bool RkVideoLayerD3D11::KeepTexture(const RkFrame& frame, DXGI_FORMAT format) {
  if (m_texture) {
    const RkTextureDescD3D11& d = m_texture->desc();
    if (d.width == static_cast<uint32_t>(frame.width) && d.height == static_cast<uint32_t>(frame.height) &&
        d.format == format)
      return true;
    m_texture.reset();
  }
  // Checked before the casts, since a negative side would become a huge unsigned size.
  if (frame.width > 0 && frame.height > 0) {
    m_texture = rkMakeTextureD3D11(
        m_videoDevice,
        RkTextureDescD3D11{static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height), format,
                           D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0},
        kVideoLayerD3D11Tag);
  }
  if (!m_texture) RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "CreateTexture failed");
  return m_texture != nullptr;
}

// Keeps one converter for as long as the frame format stays the same. On failure m_converter is
// null.
bool RkVideoLayerD3D11::KeepConverter(int format) {
  if (m_converter && m_converter->GetFormat() == format) return true;
  m_converter.reset();
  switch (format) {
    case RK_PIX_FMT_YUV420P: {
      std::unique_ptr<RkConvertD3D11YUV> yuv(new (std::nothrow) RkConvertD3D11YUV(m_videoDevice));
      // This converter is stored only once its Setup has succeeded, so a half-made one is not
      // found by the next call.
      if (yuv && yuv->Setup()) m_converter = std::move(yuv);
      break;
    }
    case RK_PIX_FMT_BGRA: m_converter.reset(new (std::nothrow) RkConvertD3D11RGB32(m_videoDevice)); break;
    case RK_PIX_FMT_D3D11: m_converter.reset(new (std::nothrow) RkConvertD3D11HW(m_videoDevice)); break;
    // Formats without a converter of their own go to the FFmpeg one, which is given the format.
    default: m_converter.reset(new (std::nothrow) RkConvertD3D11FFmpeg(m_videoDevice, format)); break;
  }
  return m_converter != nullptr;
}

bool RkVideoLayerD3D11::FrameToTexture(RkFrame* frame) {
  // Only P010 hardware frames count as ten-bit. The same test chooses the target format and
  // decides below whether the content is HDR.
  const bool tenBit = frame->format == RK_PIX_FMT_D3D11 && hardwareFrameFormat(*frame) == DXGI_FORMAT_P010;
  const DXGI_FORMAT target = tenBit ? DXGI_FORMAT_R10G10B10A2_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM;
  if (!KeepTexture(*frame, target)) return false;
  if (!KeepConverter(frame->format)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "new convert failed, format : %d", frame->format);
    // The texture was just sized for a frame that cannot be converted, so it is dropped rather
    // than painted with undefined contents.
    m_texture.reset();
    return false;
  }
  if (!m_converter->Convert(frame, m_texture.get())) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "convert failed, format : %d", frame->format);
    // The conversion may have written part of the picture. Dropping the converter too makes the
    // next try, with the frame Prepare kept, start from new objects.
    m_texture.reset();
    m_converter.reset();
    return false;
  }
  m_texture->SetRotation(frame->rotation);
  m_texture->SetSampleAspect(frame->aspectNum, frame->aspectDen);
  if (!tenBit) {
    // An SDR frame also clears the metadata, so values of an earlier HDR stretch do not reach a
    // later one.
    m_hdrContent = false;
    m_hdrMetadata.reset();
  } else {
    m_hdrContent = true;
    TakeHdrMetadata(*frame);
  }
  return true;
}

// Stores metadata only when both primaries and luminance are present. Otherwise the record of an
// earlier HDR frame stays, so a stream that sends it only now and then keeps its values.
void RkVideoLayerD3D11::TakeHdrMetadata(const RkFrame& frame) {
  RkHdrMetadataD3D11 record{};
  if (!hdrMetadataOfFrame(frame, &record) || !record.primariesPresent || !record.luminancePresent) return;
  if (!m_hdrMetadata) m_hdrMetadata.reset(new (std::nothrow) RkHdrMetadataD3D11{});
  if (m_hdrMetadata) *m_hdrMetadata = record;
}

bool RkVideoLayerD3D11::IsHdr() {
  std::lock_guard lock(m_lock);
  return m_hdrContent;
}

const RkHdrMetadataD3D11* RkVideoLayerD3D11::GetHdrMetadata() {
  std::lock_guard lock(m_lock);
  return m_hdrMetadata.get();
}

// Must follow the same rule as Prepare's chain: the last filter with an output wins, and without
// one the converted texture is drawn.
RkTextureD3D11* RkVideoLayerD3D11::TextureToDraw() {
  RkTextureD3D11* texture = m_texture.get();
  for (auto& filter : m_filters) {
    if (filter && filter->GetOutputTexture()) texture = filter->GetOutputTexture();
  }
  return texture;
}

bool RkVideoLayerD3D11::Paint(bool hdrOutput) {
  std::lock_guard lock(m_lock);
  // A hidden layer counts as painted, so the caller sees no error.
  if (!m_visible) return true;
  if (!m_texture) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "Paint failed, nullptr == texture_");
    return false;
  }
  RkTextureD3D11* texture = TextureToDraw();
  if (!CreateVertexBuffer(*texture)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "Paint failed, CheckVertexBuffer");
    return false;
  }
  if (!m_vertexShader && !CreateVertexShader()) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "Paint failed, CreateVertexShader");
    return false;
  }
  // Copy is right when content and output agree. SDR content on an HDR output is converted to PQ,
  // and HDR content on an SDR output back from PQ.
  ShaderKind kind = kCopyShader;
  if (hdrOutput && !m_hdrContent) kind = kSdrToPqShader;
  if (!hdrOutput && m_hdrContent) kind = kPqToSdrShader;
  if (!CheckPixelShader(kind)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "Paint failed, CheckPixelShader");
    return false;
  }
  if (!CheckAlpha()) return false;

  ID3D11ShaderResourceView* views[] = {texture->shaderResourceView()};
  m_context->PSSetShaderResources(0, 1, views);
  // A null state turns blending off, replacing what an earlier draw may have bound.
  m_context->OMSetBlendState(m_blend ? m_blendState.get() : nullptr, nullptr, 0xFFFFFFFF);
  ID3D11Buffer* vertexBuffers[] = {m_vertexBuffer.get()};
  const UINT stride = sizeof(RkVertexD3D11), offset = 0;
  m_context->VSSetShader(m_vertexShader.get(), nullptr, 0);
  m_context->IASetInputLayout(m_inputLayout.get());
  m_context->IASetVertexBuffers(0, 1, vertexBuffers, &stride, &offset);
  m_context->PSSetShader(m_pixelShader.get(), nullptr, 0);
  // The four vertices rely on the triangle-strip topology bound once by the video device.
  m_context->Draw(4, 0);
  return true;
}

bool RkVideoLayerD3D11::CreateVertexBuffer(const RkTextureD3D11& texture) {
  const RkTextureDescD3D11& d = texture.desc();
  // Only m_dirty and the texture's size are compared, so a change of the window's client size
  // needs an Invalidate to be laid out.
  if (m_vertexBuffer && !m_dirty && d.width == m_laidOutWidth && d.height == m_laidOutHeight) return true;
  if (!m_vertexBuffer) {
    const D3D11_BUFFER_DESC desc{kQuadBytes, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    HRESULT hr = m_device->CreateBuffer(&desc, nullptr, m_vertexBuffer.put());
    if (FAILED(hr)) {
      RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "CreateBuffer 0 failed, hr : 0x%08X",
                      rkHresultBits(hr));
      return false;
    }
    // The CPU cannot map the default buffer, so the quad is written here and copied over on the
    // GPU.
    const D3D11_BUFFER_DESC staging{kQuadBytes, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE, 0, 0};
    hr = m_device->CreateBuffer(&staging, nullptr, m_stagingVertexBuffer.put());
    if (FAILED(hr)) {
      RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "CreateBuffer 1 failed, hr : 0x%08X",
                      rkHresultBits(hr));
      // The first test looks at m_vertexBuffer alone, so it must not exist without its staging
      // partner.
      m_vertexBuffer.reset();
      return false;
    }
  }
  // The layer's and the picture's own rotation add up: 270 + 180 = 450 becomes 90.
  const int rotation = (m_rotation + texture.rotation()) % 360;
  // Widens the picture by its sample aspect, in 64 bits so the product cannot overflow: 720 wide
  // at 16:15 is laid out as 768. A ratio with a zero or negative part is ignored.
  int64_t contentWidth = d.width;
  if (texture.sampleAspectNum() > 0 && texture.sampleAspectDen() > 0)
    contentWidth = contentWidth * texture.sampleAspectNum() / texture.sampleAspectDen();
  if (!UpdateVertexBuffer(contentWidth, d.height, rotation)) return false;
  // Recorded only after the update succeeded, so a failed layout is tried again at the next Paint.
  m_laidOutWidth = d.width;
  m_laidOutHeight = d.height;
  m_dirty = false;
  return true;
}

bool RkVideoLayerD3D11::UpdateVertexBuffer(int64_t width, int64_t height, int rotation) {
  // Only 90, 180 and 270 turn the picture; any other value is drawn upright.
  const bool quarter = rotation == 90 || rotation == 270;
  // A quarter turn swaps the sides before the fit: 1920 x 1080 at 90 is fitted as 1080 x 1920.
  const int64_t cw = quarter ? height : width, ch = quarter ? width : height;
  platform::window::Rect client{};
  if (!platform::window::GetClientRect(m_videoDevice->GetWindow(), &client)) return false;
  const int64_t clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
  // An empty client area, as a minimised window has, would lead to a division by zero below. The
  // layout fails and stays dirty.
  if (clientWidth <= 0 || clientHeight <= 0) return false;
  const RkDisplayRect box = rkComputeDisplayRect(m_displayRect ? m_displayRect->data() : nullptr, m_scaleMode,
                                                 clientWidth, clientHeight, cw, ch);
  // Client pixels become clip space, from -1 to 1 with y upwards. In an 800 x 600 client, a box at
  // x 100 with width 600 gives left 100 / 400 - 1 = -0.75 and right 700 / 400 - 1 = 0.75; y 0 with
  // height 600 gives top 1 and bottom -1.
  const float halfWidth = static_cast<float>(clientWidth) / 2, halfHeight = static_cast<float>(clientHeight) / 2;
  const float left = static_cast<float>(box.x) / halfWidth - 1;
  const float right = static_cast<float>(box.x + box.width) / halfWidth - 1;
  const float top = 1 - static_cast<float>(box.y) / halfHeight;
  const float bottom = 1 - static_cast<float>(box.y + box.height) / halfHeight;
  // Texture coordinates of top-left, top-right, bottom-left, bottom-right:
  // 90 turns the picture a quarter clockwise.
  float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  if (rotation == 90) {
    // The screen's top-left corner shows texture (0, 1), the picture's bottom-left, as a clockwise
    // quarter turn does.
    const float t[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    std::memcpy(uv, t, sizeof uv);
  } else if (rotation == 180) {
    const float t[4][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
    std::memcpy(uv, t, sizeof uv);
  } else if (rotation == 270) {
    const float t[4][2] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
    std::memcpy(uv, t, sizeof uv);
  }
  // The order top-left, top-right, bottom-left, bottom-right is what a triangle strip needs, and
  // the texture coordinates above use the same order.
  const RkVertexD3D11 quad[4] = {{left, top, 0, uv[0][0], uv[0][1]},
                                 {right, top, 0, uv[1][0], uv[1][1]},
                                 {left, bottom, 0, uv[2][0], uv[2][1]},
                                 {right, bottom, 0, uv[3][0], uv[3][1]}};
  D3D11_MAPPED_SUBRESOURCE mapped{};
  const HRESULT hr = m_context->Map(m_stagingVertexBuffer.get(), 0, D3D11_MAP_WRITE, 0, &mapped);
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "Map failed, hr = 0x%08X", rkHresultBits(hr));
    return false;
  }
  std::memcpy(mapped.pData, quad, sizeof quad);
  // The staging buffer has to be unmapped before the GPU may copy from it.
  m_context->Unmap(m_stagingVertexBuffer.get(), 0);
  m_context->CopyResource(m_vertexBuffer.get(), m_stagingVertexBuffer.get());
  return true;
}

bool RkVideoLayerD3D11::CreateVertexShader() {
  const RkShaderBytecodeD3D11 vs = rkVertexShaderD3D11();
  HRESULT hr = m_device->CreateVertexShader(vs.data, vs.size, nullptr, m_vertexShader.put());
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "CreateVertexShader failed, hr : 0x%08X",
                    rkHresultBits(hr));
    return false;
  }
  hr =
      m_device->CreateInputLayout(kRkVertexLayoutD3D11, kRkVertexLayoutElements, vs.data, vs.size, m_inputLayout.put());
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "CreateInputLayout failed, hr : 0x%08X",
                    rkHresultBits(hr));
    // Paint tests only the vertex shader, so it must not stay without its input layout.
    m_vertexShader.reset();
    return false;
  }
  return true;
}

// Keeps one pixel shader at a time and replaces it when the kind changes, as when the content
// switches between SDR and HDR.
bool RkVideoLayerD3D11::CheckPixelShader(ShaderKind kind) {
  if (m_pixelShader && m_pixelShaderKind == kind) return true;
  m_pixelShader.reset();
  // Marked empty before the attempt, so after a failure the recorded kind does not claim a shader
  // that is gone.
  m_pixelShaderKind = kNoShader;
  const RkPixelShaderD3D11 program = kind == kSdrToPqShader   ? RkPixelShaderD3D11::SdrToPq
                                     : kind == kPqToSdrShader ? RkPixelShaderD3D11::PqToSdr
                                                              : RkPixelShaderD3D11::Copy;
  const RkShaderBytecodeD3D11 ps = rkPixelShaderD3D11(program);
  const HRESULT hr = m_device->CreatePixelShader(ps.data, ps.size, nullptr, m_pixelShader.put());
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "CreatePixelShader failed, hr : 0x%08X",
                    rkHresultBits(hr));
    return false;
  }
  m_pixelShaderKind = kind;
  return true;
}

// Paint calls this whether or not blending is on, so the state is ready when m_blend selects it.
bool RkVideoLayerD3D11::CheckAlpha() {
  if (m_blendState) return true;
  D3D11_BLEND_DESC desc{};
  // Colour is source times alpha plus target times (1 - alpha): alpha 0.25 gives a quarter of the
  // layer and three quarters of what lies below. The alpha channel is simply taken from the
  // source.
  desc.RenderTarget[0] = {1,
                          D3D11_BLEND_SRC_ALPHA,
                          D3D11_BLEND_INV_SRC_ALPHA,
                          D3D11_BLEND_OP_ADD,
                          D3D11_BLEND_ONE,
                          D3D11_BLEND_ZERO,
                          D3D11_BLEND_OP_ADD,
                          D3D11_COLOR_WRITE_ENABLE_ALL};
  if (FAILED(m_device->CreateBlendState(&desc, m_blendState.put()))) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoLayerD3D11Tag, "CheckAlpha failed, CreateBlendState");
    return false;
  }
  return true;
}

// Drops whatever belongs to the old device, filters first, so that the layer does not keep that
// device alive. The pending frame, the filter objects and the layout settings stay.
void RkVideoLayerD3D11::DeviceLost() {
  std::lock_guard lock(m_lock);
  RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kVideoLayerD3D11Tag, "DeviceLost");
  for (auto& filter : m_filters) {
    if (filter) filter->DeviceLost();
  }
  m_vertexBuffer.reset();
  m_stagingVertexBuffer.reset();
  m_vertexShader.reset();
  m_inputLayout.reset();
  m_pixelShader.reset();
  m_pixelShaderKind = kNoShader;
  m_texture.reset();
  m_converter.reset();
  m_blendState.reset();
  m_context.reset();
  m_device.reset();
}

// To be called once the video device has its new device. Only the device and context are fetched
// here; Prepare and Paint make the rest on demand. Since the old texture is gone, Prepare needs a
// pending frame before there is a picture again.
void RkVideoLayerD3D11::DeviceReset() {
  std::lock_guard lock(m_lock);
  RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kVideoLayerD3D11Tag, "DeviceReset");
  for (auto& filter : m_filters) {
    if (filter) filter->DeviceReset();
  }
  m_device = rkQueryD3D11Device(m_videoDevice);
  m_context = rkImmediateContext(m_device.get());
  // The layout is computed again with the new buffers.
  m_dirty = true;
}
