/*
 * Holds the fixed pipeline objects of a full-screen draw and issues that draw. Create has to
 * succeed before Draw, which binds the members without checking them. Draw also leans on context
 * state set elsewhere: the triangle-strip topology and the sampler come from the video device's
 * CreateStates, and the shader resources from the caller.
 */
#include "media/d3d11renderer/RkShaderPassD3D11.h"

using namespace platform::d3d11;

bool RkShaderPassD3D11::Create(ID3D11Device* device) {
  if (!device) return false;
  // Each object is tested on its own, so a retry after a failure keeps what was already made.
  if (!m_vertexBuffer) {
    const D3D11_BUFFER_DESC desc{sizeof kRkFullScreenQuadD3D11, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{kRkFullScreenQuadD3D11, 0, 0};
    if (FAILED(device->CreateBuffer(&desc, &data, m_vertexBuffer.put()))) return false;
  }
  if (!m_vertexShader || !m_inputLayout) {
    const RkShaderBytecodeD3D11 vs = rkVertexShaderD3D11();
    if (FAILED(device->CreateVertexShader(vs.data, vs.size, nullptr, m_vertexShader.put()))) return false;
    if (FAILED(device->CreateInputLayout(kRkVertexLayoutD3D11, kRkVertexLayoutElements, vs.data, vs.size,
                                         m_inputLayout.put()))) {
      // Shader and layout are kept only as a pair, so the next call makes both again.
      m_vertexShader.reset();
      return false;
    }
  }
  if (!m_pixelShader) {
    const RkShaderBytecodeD3D11 ps = rkPixelShaderD3D11(m_pixelShaderKind);
    if (FAILED(device->CreatePixelShader(ps.data, ps.size, nullptr, m_pixelShader.put()))) return false;
  }
  return true;
}

void RkShaderPassD3D11::Release() {
  m_pixelShader.reset();
  m_inputLayout.reset();
  m_vertexShader.reset();
  m_vertexBuffer.reset();
}

void RkShaderPassD3D11::Draw(ID3D11DeviceContext* context, ID3D11RenderTargetView* target,
                             const D3D11_VIEWPORT& viewport, ID3D11Buffer* constants) {
  ID3D11RenderTargetView* targets[] = {target};
  ID3D11Buffer* vertexBuffers[] = {m_vertexBuffer.get()};
  ID3D11Buffer* constantBuffers[] = {constants};
  const UINT stride = sizeof(RkVertexD3D11), offset = 0;
  context->OMSetRenderTargets(1, targets, nullptr);
  context->RSSetViewports(1, &viewport);
  // A null blend state means Direct3D's default, blending off, so nothing left by a blended layer
  // affects this pass.
  context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
  context->VSSetShader(m_vertexShader.get(), nullptr, 0);
  context->IASetInputLayout(m_inputLayout.get());
  context->IASetVertexBuffers(0, 1, vertexBuffers, &stride, &offset);
  context->PSSetConstantBuffers(0, 1, constantBuffers);
  context->PSSetShader(m_pixelShader.get(), nullptr, 0);
  // Four vertices make the quad's two triangles only under the strip topology.
  context->Draw(4, 0);
}
