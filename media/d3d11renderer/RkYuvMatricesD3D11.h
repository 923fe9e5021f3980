// Limited-range YUV to full-range RGB: rows R, G, B (and a fourth the shaders
// do not use) applied to (Y, U, V, 1) with the samples in 0..1, as the YUV and
// NV12 shaders read them from their constant buffer.
#pragma once

#include "platform/d3d11/D3D11.h"

enum class RkYuvMatrixKindD3D11 { Bt601 = 1, Bt709 = 2, Bt2020 = 3 };

struct RkYuvMatrixD3D11 {
  float m[4][4];
};

const RkYuvMatrixD3D11& rkYuvMatrixD3D11(RkYuvMatrixKindD3D11 kind);

// FFmpeg's colour space of a frame (1 is BT.709) to the matrix of 8-bit content.
RkYuvMatrixKindD3D11 rkYuvMatrixKindOfColorSpace(int colorSpace);

// A 64-byte constant buffer holding the matrix, or the failure.
platform::d3d11::HRESULT rkCreateMatrixBufferD3D11(platform::d3d11::ID3D11Device* device, RkYuvMatrixKindD3D11 kind,
                                                   platform::d3d11::ID3D11Buffer** buffer);
