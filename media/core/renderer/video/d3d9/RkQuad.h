// The pre-transformed textured quad that all Direct3D 9 drawing uses: four
// vertices (x, y, z, rhw, u, v) drawn as a triangle fan in the order
// top-left, top-right, bottom-right, bottom-left.
#pragma once

#include <array>
#include <cstring>

#include "platform/d3d9/D3D9.h"

struct RkQuadVertex {
  float x, y, z, rhw, u, v;
};
static_assert(sizeof(RkQuadVertex) == 24);

using RkQuad = std::array<RkQuadVertex, 4>;
inline constexpr platform::d3d9::UINT kRkQuadBytes = sizeof(RkQuad);

// The quad covering a W x H target with the whole texture, texel centres on
// pixel centres.
inline RkQuad rkFullTargetQuad(int width, int height) {
  const float w = static_cast<float>(width) - 0.5f, h = static_cast<float>(height) - 0.5f;
  return RkQuad{{{-0.5f, -0.5f, 0, 1, 0, 0}, {w, -0.5f, 0, 1, 1, 0}, {w, h, 0, 1, 1, 1}, {-0.5f, h, 0, 1, 0, 1}}};
}

// Writes the quad into a vertex buffer (locked with discard); the lock result.
inline platform::d3d9::HRESULT rkFillQuad(platform::d3d9::IDirect3DVertexBuffer9* buffer, const RkQuad& quad) {
  void* data = nullptr;
  const platform::d3d9::HRESULT hr = buffer->Lock(0, kRkQuadBytes, &data, platform::d3d9::D3DLOCK_DISCARD);
  if (platform::d3d9::FAILED(hr)) return hr;
  std::memcpy(data, quad.data(), kRkQuadBytes);
  buffer->Unlock();
  return hr;
}
