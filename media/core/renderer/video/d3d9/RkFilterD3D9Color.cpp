/*
 * Applies brightness, contrast, saturation and colour shift by drawing the input through a pixel
 * shader into a render target of its own. SetParam only stores values; Process takes them up at
 * the next pass, after CreateResources has made whatever is missing. Because resources are built
 * on demand, DeviceLost can drop them all, and once DeviceReset has fetched the device again the
 * next Process rebuilds them. The parameters survive this.
 */
#include "media/core/renderer/video/d3d9/RkFilterD3D9Color.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/renderer/video/backend/IRkVideoLayer.h"
#include "media/core/renderer/video/d3d9/RkD3D9Shaders.h"
#include "media/core/renderer/video/d3d9/RkQuad.h"
#include "media/core/utils/RkCoreLog.h"

using namespace platform::d3d9;

namespace {

constexpr const char* kFilterD3D9ColorTag = "RkPlayerCore.RkFilterD3D9Color";

unsigned filterD3D9ColorHex(HRESULT hr) { return static_cast<unsigned>(hr); }

}  // namespace

RkFilterD3D9Color::RkFilterD3D9Color(IRkVideoDevice* videoDevice)
    : videoDevice_(videoDevice), device_(rkQueryD3D9Device(videoDevice)) {}

RkFilterD3D9Color::~RkFilterD3D9Color() {
  ReleaseResources();
  rkSafeRelease(device_);
}

// The vertex buffer and the output texture are in the default pool, which must be emptied before a
// Direct3D 9 device can be reset. The shader and table go too, and CreateResources makes them
// again along with their handles.
void RkFilterD3D9Color::ReleaseResources() {
  rkSafeRelease(vertexBuffer_);
  rkSafeRelease(constantTable_);
  rkSafeRelease(pixelShader_);
  outputTexture_.reset();
}

bool RkFilterD3D9Color::SetParam(int param, int value) {
  switch (param) {
    case kRkColorFilterBrightness: brightness_ = value; break;
    case kRkColorFilterContrast: contrast_ = value; break;
    case kRkColorFilterSaturation: saturation_ = value; break;
    case kRkColorFilterColorShift: colorShift_ = value; break;
    default: return false;
  }
  // Only the matrix depends on this flag; brightness and contrast are sent at every pass anyway.
  paramsDirty_ = true;
  return true;
}

bool RkFilterD3D9Color::CreateResources(int width, int height) {
  // The shader is set up through handles that come from the table, so if either one is missing
  // both are made again.
  if (!pixelShader_ || !constantTable_) {
    rkSafeRelease(pixelShader_);
    rkSafeRelease(constantTable_);
    const DWORD* code = rkDeviceHasPixelShader3(device_) ? kRkColorShaderPs3.words : kRkColorShaderPs2.words;
    if (!rkCreatePixelShader(device_, code, kFilterD3D9ColorTag, &pixelShader_, &constantTable_)) return false;
    matrixHandle_ = constantTable_->GetConstantByName(nullptr, "matrix_");
    contrastHandle_ = constantTable_->GetConstantByName(nullptr, "contrast_");
    brightnessHandle_ = constantTable_->GetConstantByName(nullptr, "brightness_");
  }
  if (!vertexBuffer_) {
    const HRESULT hr = device_->CreateVertexBuffer(kRkQuadBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                   D3DFVF_XYZRHW | D3DFVF_TEX1, D3DPOOL_DEFAULT, &vertexBuffer_, nullptr);
    if (FAILED(hr)) {
      vertexBuffer_ = nullptr;
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFilterD3D9ColorTag, "CreateVertexBuffer failed, hr = 0x%08X",
                  filterD3D9ColorHex(hr));
      return false;
    }
    // A new buffer has no vertices yet, even if the picture size is unchanged.
    vertexDirty_ = true;
  }
  if (!outputTexture_ || outputTexture_->width() != width || outputTexture_->height() != height) {
    outputTexture_.reset(new (std::nothrow) RkTextureD3D9());
    if (!outputTexture_ ||
        !outputTexture_->Init(videoDevice_, width, height, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT)) {
      outputTexture_.reset();
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFilterD3D9ColorTag, "new RkTextureD3D9 failed");
      return false;
    }
    // The quad spans the output in pixels, so a new size needs new corners.
    vertexDirty_ = true;
  }
  if (vertexDirty_) {
    const HRESULT hr = rkFillQuad(vertexBuffer_, rkFullTargetQuad(width, height));
    if (FAILED(hr)) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFilterD3D9ColorTag, "Lock failed, hr = 0x%08X", filterD3D9ColorHex(hr));
      return false;
    }
    // Reached only after a good fill; otherwise the flag stays set and the next pass tries again.
    vertexDirty_ = false;
  }
  return true;
}

bool RkFilterD3D9Color::Process(RkTextureD3D9* input) {
  if (!device_ || !input) return false;
  if (!CreateResources(input->width(), input->height())) return false;
  IDirect3DTexture9* inputTexture = nullptr;
  if (!input->GetService(IID_IDirect3DTexture9, reinterpret_cast<void**>(&inputTexture))) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFilterD3D9ColorTag, "GetService IID_IDirect3DTexture9 failed");
    return false;
  }
  IDirect3DSurface9* outputSurface = nullptr;
  if (!outputTexture_->GetService(IID_IDirect3DSurface9, reinterpret_cast<void**>(&outputSurface))) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFilterD3D9ColorTag, "GetService IID_IDirect3DSurface9 failed");
    inputTexture->Release();
    return false;
  }
  // Failing codes have the top bit set, so the ORed hr counts as a failure if one step failed.
  HRESULT hr = device_->SetRenderTarget(0, outputSurface);
  hr |= device_->SetTexture(0, inputTexture);
  hr |= device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  hr |= device_->SetStreamSource(0, vertexBuffer_, 0, sizeof(RkQuadVertex));
  if (paramsDirty_) {
    matrix_ = rkBuildColorMatrix(saturation_, colorShift_);
    paramsDirty_ = false;
  }
  // matrix_ is a flat array stored row by row: row 1, column 2 comes from index 6.
  D3DMATRIX m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = matrix_[static_cast<size_t>(r * 4 + c)];
  hr |= constantTable_->SetMatrix(device_, matrixHandle_, &m);
  // Unchecked values may be extreme; the shader takes them saturated.
  const int64_t contrastSlope = std::clamp<int64_t>(int64_t{contrast_} + 100, INT32_MIN, INT32_MAX);
  // Contrast 0 is sent as 100 and -100 as 0. The sum is made in 64 bits, so 2147483647 is clamped
  // back to itself instead of overflowing.
  hr |= constantTable_->SetInt(device_, contrastHandle_, static_cast<int>(contrastSlope));
  hr |= constantTable_->SetInt(device_, brightnessHandle_, brightness_);
  hr |= device_->SetPixelShader(pixelShader_);
  hr |= device_->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
  inputTexture->Release();
  outputSurface->Release();
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFilterD3D9ColorTag, "Process failed, hr = 0x%08X", filterD3D9ColorHex(hr));
    // The layer then draws its picture without this filter.
    outputTexture_.reset();
    // With the output texture gone, the next pass makes it again and refills the quad.
    return false;
  }
  return true;
}

void RkFilterD3D9Color::DeviceLost() {
  ReleaseResources();
  // The filter's own device reference is given up as well; DeviceReset asks the video device for a
  // fresh one.
  rkSafeRelease(device_);
}

void RkFilterD3D9Color::DeviceReset() {
  rkSafeRelease(device_);
  device_ = rkQueryD3D9Device(videoDevice_);
  vertexDirty_ = true;
}
