/*
 * Hands out pointers to constant shader tokens and defines the input layout and quad that go with
 * them. The tokens have static storage, so the returned pointers stay valid while the library is
 * loaded.
 */
#include "media/d3d11renderer/RkD3D11Shaders.h"

#include "platform/d3d11/ShaderPrograms.h"

using namespace platform::d3d11;

namespace {

constexpr ShaderToken kVertexShader = shaderToken(ShaderProgram::PassThroughVertex);
// Indexed by the enum's value, so the order must match RkPixelShaderD3D11: Yuv is 3 and picks
// PlanarYuv.
constexpr ShaderToken kPixelShaders[] = {
    shaderToken(ShaderProgram::Copy),    shaderToken(ShaderProgram::SdrToPq),
    shaderToken(ShaderProgram::PqToSdr), shaderToken(ShaderProgram::PlanarYuv),
    shaderToken(ShaderProgram::Nv12),    shaderToken(ShaderProgram::ColourFilter),
};

}  // namespace

RkShaderBytecodeD3D11 rkVertexShaderD3D11() { return {&kVertexShader, sizeof kVertexShader}; }

RkShaderBytecodeD3D11 rkPixelShaderD3D11(RkPixelShaderD3D11 shader) {
  const ShaderToken& token = kPixelShaders[static_cast<int>(shader)];
  return {&token, sizeof token};
}

const D3D11_INPUT_ELEMENT_DESC kRkVertexLayoutD3D11[kRkVertexLayoutElements] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

const RkVertexD3D11 kRkFullScreenQuadD3D11[4] = {
    {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};
