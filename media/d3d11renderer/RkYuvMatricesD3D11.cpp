/*
 * Holds one constant matrix per kind, maps a frame's colour space number to a kind, and uploads
 * the chosen matrix as a constant buffer. The matrices have static storage, so callers hold plain
 * references and the upload can point straight at them.
 */
#include "media/d3d11renderer/RkYuvMatricesD3D11.h"

using namespace platform::d3d11;

namespace {

constexpr int kColorSpaceBt709 = 1;

// The fourth column folds in the limited-range offsets. For 8-bit black, Y = 16/255 and U = V =
// 128/255, so red is 0.073059 + 0.801143 - 0.874202 = 0.
constexpr RkYuvMatrixD3D11 kBt601 = {{{1.164384f, 0.0f, 1.596027f, -0.874202f},
                                      {1.164384f, -0.391762f, -0.812968f, 0.531668f},
                                      {1.164384f, 2.017232f, 0.0f, -1.085631f},
                                      {0.0f, 0.0f, 0.0f, 1.0f}}};
constexpr RkYuvMatrixD3D11 kBt709 = {{{1.164384f, 0.0f, 1.792741f, -0.972945f},
                                      {1.164384f, -0.213249f, -0.532909f, 0.301483f},
                                      {1.164384f, 2.112402f, 0.0f, -1.133402f},
                                      {0.0f, 0.0f, 0.0f, 1.0f}}};
// The offsets here follow 10-bit codes: 64/1023 * 1.167808 + 512/1023 * 1.683612 = 0.915688.
constexpr RkYuvMatrixD3D11 kBt2020 = {{{1.167808f, 0.0f, 1.683612f, -0.915688f},
                                       {1.167808f, -0.187877f, -0.652337f, 0.347459f},
                                       {1.167808f, 2.148072f, 0.0f, -1.148145f},
                                       {0.0f, 0.0f, 0.0f, 0.0f}}};

}  // namespace

const RkYuvMatrixD3D11& rkYuvMatrixD3D11(RkYuvMatrixKindD3D11 kind) {
  switch (kind) {
    case RkYuvMatrixKindD3D11::Bt709: return kBt709;
    case RkYuvMatrixKindD3D11::Bt2020: return kBt2020;
    case RkYuvMatrixKindD3D11::Bt601: break;
  }
  return kBt601;
}

RkYuvMatrixKindD3D11 rkYuvMatrixKindOfColorSpace(int colorSpace) {
  // Every number but 1 gets BT.601, an unspecified colour space included; BT.2020 is never chosen
  // here.
  return colorSpace == kColorSpaceBt709 ? RkYuvMatrixKindD3D11::Bt709 : RkYuvMatrixKindD3D11::Bt601;
}

HRESULT rkCreateMatrixBufferD3D11(ID3D11Device* device, RkYuvMatrixKindD3D11 kind, ID3D11Buffer** buffer) {
  if (!device || !buffer) return E_INVALIDARG;
  const D3D11_BUFFER_DESC desc{sizeof(RkYuvMatrixD3D11), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA data{&rkYuvMatrixD3D11(kind), 0, 0};
  return device->CreateBuffer(&desc, &data, buffer);
}
