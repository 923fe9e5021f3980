/*
 * Converts planar YUV frames to RGB by drawing a full-target quad through a pixel shader. The
 * vertex buffer and the shader must be made first, or Convert refuses the frame. A frame then goes
 * through CopyData, which fills the three staging planes, uploads them and binds them to texture
 * stages 0 to 2, and through Draw, which relies on those bindings. The plane textures and the quad
 * are kept until the frame size changes.
 */
#include "media/core/renderer/video/d3d9/RkConvertD3D9YUV.h"

#include <cstring>
#include <new>

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/renderer/video/d3d9/RkD3D9Shaders.h"
#include "media/core/renderer/video/d3d9/RkQuad.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "platform/raster/RowBands.h"

using namespace platform::d3d9;

namespace {

constexpr const char* kConvertD3D9YUVTag = "RkPlayerCore.RkConvertD3D9YUV";

// Limited-range (16-235) YUV to RGB, rows R, G, B of (Y, U, V, 1) on 0..1 samples.
constexpr D3DMATRIX kBt601{{{1.164384f, 0.0f, 1.596027f, -0.874202f},
                            {1.164384f, -0.391762f, -0.812968f, 0.531668f},
                            {1.164384f, 2.017232f, 0.0f, -1.085631f},
                            {0.0f, 0.0f, 0.0f, 1.0f}}};
// The last column takes out the sample offsets. Black, with Y 16 and U and V 128, gives for red
// 0.0731 + 0.8999 - 0.9729, which is 0 but for rounding.
constexpr D3DMATRIX kBt709{{{1.164384f, 0.0f, 1.792741f, -0.972945f},
                            {1.164384f, -0.213249f, -0.532909f, 0.301483f},
                            {1.164384f, 2.112402f, 0.0f, -1.133402f},
                            {0.0f, 0.0f, 0.0f, 1.0f}}};
constexpr int kConvertD3D9YUVColorSpaceBt709 = 1;

unsigned convertD3D9YUVHex(HRESULT hr) { return static_cast<unsigned>(hr); }

}  // namespace

RkConvertD3D9YUV::RkConvertD3D9YUV(IRkVideoDevice* videoDevice)
    : videoDevice_(videoDevice), device_(rkQueryD3D9Device(videoDevice)) {}

RkConvertD3D9YUV::~RkConvertD3D9YUV() {
  DestroyTextures();
  rkSafeRelease(vertexBuffer_);
  rkSafeRelease(constantTable_);
  rkSafeRelease(pixelShader_);
  rkSafeRelease(device_);
}

int RkConvertD3D9YUV::GetPixelFormat() { return RK_PIX_FMT_YUV420P; }

bool RkConvertD3D9YUV::CreateVertexBuffer() {
  if (!device_) return false;
  const HRESULT hr = device_->CreateVertexBuffer(kRkQuadBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                 D3DFVF_XYZRHW | D3DFVF_TEX1, D3DPOOL_DEFAULT, &vertexBuffer_, nullptr);
  if (FAILED(hr)) {
    vertexBuffer_ = nullptr;
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kConvertD3D9YUVTag, "CreateVertexBuffer failed, hr = 0x%08X",
                convertD3D9YUVHex(hr));
    return false;
  }
  return true;
}

bool RkConvertD3D9YUV::CreatePixelShader() {
  if (!device_) return false;
  const DWORD* code = rkDeviceHasPixelShader3(device_) ? kRkYuvShaderPs3.words : kRkYuvShaderPs2.words;
  if (!rkCreatePixelShader(device_, code, kConvertD3D9YUVTag, &pixelShader_, &constantTable_)) return false;
  // The handle belongs to constantTable_ and is good only as long as that table lives.
  matrixHandle_ = constantTable_->GetConstantByName(nullptr, "matrix_");
  return true;
}

void RkConvertD3D9YUV::DestroyTextures() {
  for (auto& t : planes_) t.reset();
  for (auto& t : stagingPlanes_) t.reset();
}

bool RkConvertD3D9YUV::CreateTextures(int width, int height) {
  for (int i = 0; i < 3; ++i) {
    // Chroma planes are half the size, rounded up as in the frame: rounded
    // down, an odd-sized picture would lose its last chroma column and row
    // and stretch the rest across the picture.
    const int w = i == 0 ? width : (width + 1) / 2;
    // A 1919x1079 picture gets chroma planes of 960x540.
    const int h = i == 0 ? height : (height + 1) / 2;
    planes_[i].reset(new (std::nothrow) RkTextureD3D9());
    stagingPlanes_[i].reset(new (std::nothrow) RkTextureD3D9());
    if (!planes_[i] || !stagingPlanes_[i] || !planes_[i]->Init(videoDevice_, w, h, 0, D3DFMT_L8, D3DPOOL_DEFAULT) ||
        !stagingPlanes_[i]->Init(videoDevice_, w, h, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM)) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kConvertD3D9YUVTag, "new RkTextureD3D9 failed");
      // Planes made in earlier rounds go too, so planes_[0] alone tells Convert whether the whole
      // set exists.
      DestroyTextures();
      return false;
    }
  }
  return true;
}

// The vertices are in pretransformed pixel coordinates, so they depend on the picture size and
// have to be rewritten when it changes.
bool RkConvertD3D9YUV::FillVertexBuffer(int width, int height) {
  const HRESULT hr = rkFillQuad(vertexBuffer_, rkFullTargetQuad(width, height));
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kConvertD3D9YUVTag, "Lock failed, hr = 0x%08X", convertD3D9YUVHex(hr));
    return false;
  }
  return true;
}

// Default-pool textures made without dynamic usage can't be locked, so each plane is written in
// system memory and moved over by UpdateTexture. The frame's line size and the texture's pitch may
// differ, hence the copy row by row of just the w visible bytes.
bool RkConvertD3D9YUV::CopyData(RkFrame* frame) {
  for (int i = 0; i < 3; ++i) {
    RkTextureD3D9& staging = *stagingPlanes_[i];
    D3DLOCKED_RECT locked{};
    if (!staging.LockRect(&locked)) return false;
    const int w = staging.width(), h = staging.height();
    const int linesize = frame->linesize[i];
    // A 1080p frame is 3 MB a time: its rows are copied in bands on the
    // drawing's workers, as the device's own copies are.
    auto* const rows = static_cast<uint8_t*>(locked.pBits);
    platform::raster::forEachRowBand(0, h, w / 4, [&](int first, int end) {
      for (int y = first; y < end; ++y)
        std::memcpy(rows + static_cast<size_t>(y) * locked.Pitch, frame->data[i] + static_cast<ptrdiff_t>(y) * linesize,
                    static_cast<size_t>(w));
    });
    // The workers write straight into the locked memory, so this relies on forEachRowBand
    // returning only when the last band is done.
    staging.UnlockRect();
    IDirect3DTexture9* src = nullptr;
    IDirect3DTexture9* dst = nullptr;
    staging.GetService(IID_IDirect3DTexture9, reinterpret_cast<void**>(&src));
    planes_[i]->GetService(IID_IDirect3DTexture9, reinterpret_cast<void**>(&dst));
    HRESULT hr = device_->UpdateTexture(src, dst);
    // The plane index is also the texture stage: Y at 0, U at 1, V at 2. The device holds its own
    // reference to a bound texture, so the local one can go.
    if (SUCCEEDED(hr)) hr = device_->SetTexture(static_cast<DWORD>(i), dst);
    rkSafeRelease(src);
    rkSafeRelease(dst);
    if (FAILED(hr)) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kConvertD3D9YUVTag, "SetTexture failed, hr = 0x%08X", convertD3D9YUVHex(hr));
      return false;
    }
  }
  return true;
}

bool RkConvertD3D9YUV::Draw(RkFrame* frame, RkTextureD3D9* target) {
  IDirect3DSurface9* surface = nullptr;
  if (!target->GetService(IID_IDirect3DSurface9, reinterpret_cast<void**>(&surface))) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kConvertD3D9YUVTag, "DrawPrimitive failed, hr = 0x%08X",
                convertD3D9YUVHex(D3DERR_INVALIDCALL));
    return false;
  }
  // ORing the results keeps the failure bit if a step fails, so one test at the end is enough.
  // After several different failures the logged code is a mixture of them.
  HRESULT hr = device_->SetRenderTarget(0, surface);
  hr |= device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  hr |= device_->SetStreamSource(0, vertexBuffer_, 0, sizeof(RkQuadVertex));
  hr |= constantTable_->SetMatrix(device_, matrixHandle_,
                                  frame->colorSpace == kConvertD3D9YUVColorSpaceBt709 ? &kBt709 : &kBt601);
  hr |= device_->SetPixelShader(pixelShader_);
  hr |= device_->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
  surface->Release();
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kConvertD3D9YUVTag, "DrawPrimitive failed, hr = 0x%08X", convertD3D9YUVHex(hr));
    return false;
  }
  return true;
}

bool RkConvertD3D9YUV::Convert(RkFrame* frame, RkTextureD3D9* target) {
  if (!frame || !target || !device_ || !vertexBuffer_ || !pixelShader_ || !constantTable_) return false;
  if (!frame->data[0] || !frame->data[1] || !frame->data[2] || frame->width < 1 || frame->height < 1) return false;
  if (!planes_[0]) {
    if (!CreateTextures(frame->width, frame->height)) return false;
  } else if (planes_[0]->width() != frame->width || planes_[0]->height() != frame->height) {
    DestroyTextures();
    // Marked before the new textures are tried: if that fails, the next call finds no planes and
    // takes the first branch, which doesn't mark the quad itself.
    vertexDirty_ = true;
    if (!CreateTextures(frame->width, frame->height)) return false;
  }
  if (vertexDirty_) {
    if (!FillVertexBuffer(frame->width, frame->height)) return false;
    // Cleared only after a good fill, so a failed lock is tried again with the next frame.
    vertexDirty_ = false;
  }
  return CopyData(frame) && Draw(frame, target);
}
