// The pass that the YUV and hardware converters and the colour filter end
// with: the full-screen quad drawn with the pass-through vertex shader and
// one pixel shader into a target, without blending. It leaves the target and
// viewport bound; the presenter sets its own before it paints.
#pragma once

#include "media/d3d11renderer/RkComPtr.h"
#include "media/d3d11renderer/RkD3D11Shaders.h"
#include "platform/d3d11/D3D11.h"

class RkShaderPassD3D11 {
 public:
  explicit RkShaderPassD3D11(RkPixelShaderD3D11 pixelShader) : m_pixelShaderKind(pixelShader) {}

  // Makes what is missing: the quad's vertex buffer, the vertex shader with
  // its input layout (a failed layout releases the shader) and the pixel
  // shader. False when one fails; the next call tries again.
  bool Create(platform::d3d11::ID3D11Device* device);
  bool IsCreated() const { return m_vertexBuffer && m_vertexShader && m_inputLayout && m_pixelShader; }
  void Release();

  // Draws into `target` with the constant buffer at pixel-shader slot 0; the
  // shader resources are bound by the caller.
  void Draw(platform::d3d11::ID3D11DeviceContext* context, platform::d3d11::ID3D11RenderTargetView* target,
            const platform::d3d11::D3D11_VIEWPORT& viewport, platform::d3d11::ID3D11Buffer* constants);

 private:
  RkPixelShaderD3D11 m_pixelShaderKind;
  RkComPtr<platform::d3d11::ID3D11Buffer> m_vertexBuffer;
  RkComPtr<platform::d3d11::ID3D11VertexShader> m_vertexShader;
  RkComPtr<platform::d3d11::ID3D11InputLayout> m_inputLayout;
  RkComPtr<platform::d3d11::ID3D11PixelShader> m_pixelShader;
};
