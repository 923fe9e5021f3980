// Drawing on the stand-in: quads over the viewport map texels one to one,
// edges follow the top-left rule, sampling is linear and clamped, colours are
// written with one rounding, blending uses the source alpha, and the pixel
// programs compute their formulas. Textures are read back through staging
// copies, as the platform allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "platform/d3d11/ShaderPrograms.h"
#include "platform/d3d11/StandIn.h"

using namespace platform::d3d11;

namespace {

template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  operator T*() const { return p; }
};

struct Vertex {
  float x, y, z, u, v;
};

class D3D11DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device_,
                                nullptr, &context_),
              S_OK);
  }
  void TearDown() override {
    resetMachine();
    clearInjectedFailures();
  }

  ID3D11Texture2D* texture(UINT w, UINT h, DXGI_FORMAT format, UINT bind, const void* pixels = nullptr, UINT pitch = 0,
                           UINT arraySize = 1) {
    D3D11_TEXTURE2D_DESC d{w, h, 1, arraySize, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
    std::vector<D3D11_SUBRESOURCE_DATA> init(arraySize, D3D11_SUBRESOURCE_DATA{pixels, pitch, 0});
    ID3D11Texture2D* t = nullptr;
    EXPECT_EQ(device_->CreateTexture2D(&d, pixels ? init.data() : nullptr, &t), S_OK);
    return t;
  }

  // The texture's subresource as rows of `rowBytes` without padding.
  std::vector<uint8_t> readBack(ID3D11Texture2D* source, UINT rowBytes, UINT rows) {
    D3D11_TEXTURE2D_DESC d;
    source->GetDesc(&d);
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Com<ID3D11Texture2D> staging;
    EXPECT_EQ(device_->CreateTexture2D(&d, nullptr, &staging), S_OK);
    context_->CopyResource(staging, source);
    D3D11_MAPPED_SUBRESOURCE m{};
    EXPECT_EQ(context_->Map(staging, 0, D3D11_MAP_READ, 0, &m), S_OK);
    std::vector<uint8_t> out(size_t(rowBytes) * rows);
    for (UINT y = 0; y < rows; ++y)
      std::memcpy(out.data() + size_t(y) * rowBytes, static_cast<uint8_t*>(m.pData) + size_t(y) * m.RowPitch, rowBytes);
    context_->Unmap(staging, 0);
    return out;
  }

  // Binds the pass-through pipeline with `program`, a vertex buffer of
  // `vertices` and the viewport `vp`, and draws them as a strip.
  void draw(ShaderProgram program, ID3D11Texture2D* target, const std::vector<Vertex>& vertices,
            std::initializer_list<ID3D11ShaderResourceView*> views, const void* constants = nullptr,
            UINT constantBytes = 0, ID3D11BlendState* blend = nullptr, const D3D11_VIEWPORT* viewport = nullptr) {
    const ShaderToken vs = shaderToken(ShaderProgram::PassThroughVertex), ps = shaderToken(program);
    Com<ID3D11VertexShader> vertexShader;
    Com<ID3D11PixelShader> pixelShader;
    Com<ID3D11InputLayout> layout;
    ASSERT_EQ(device_->CreateVertexShader(&vs, sizeof vs, nullptr, &vertexShader), S_OK);
    ASSERT_EQ(device_->CreatePixelShader(&ps, sizeof ps, nullptr, &pixelShader), S_OK);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, &vs, sizeof vs, &layout), S_OK);
    const D3D11_BUFFER_DESC bd{
        UINT(vertices.size() * sizeof(Vertex)), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA vdata{vertices.data(), 0, 0};
    Com<ID3D11Buffer> vb, cb;
    ASSERT_EQ(device_->CreateBuffer(&bd, &vdata, &vb), S_OK);
    if (constants) {
      const D3D11_BUFFER_DESC cd{constantBytes, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
      const D3D11_SUBRESOURCE_DATA cdata{constants, 0, 0};
      ASSERT_EQ(device_->CreateBuffer(&cd, &cdata, &cb), S_OK);
    }
    D3D11_SAMPLER_DESC sd{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                          D3D11_TEXTURE_ADDRESS_CLAMP,
                          D3D11_TEXTURE_ADDRESS_CLAMP,
                          D3D11_TEXTURE_ADDRESS_CLAMP,
                          0,
                          1,
                          D3D11_COMPARISON_NEVER,
                          {0, 0, 0, 0},
                          0,
                          D3D11_FLOAT32_MAX};
    Com<ID3D11SamplerState> sampler;
    ASSERT_EQ(device_->CreateSamplerState(&sd, &sampler), S_OK);
    D3D11_RASTERIZER_DESC rd{D3D11_FILL_SOLID, D3D11_CULL_NONE, 0, 0, 0, 0, 0, 0, 0, 0};
    Com<ID3D11RasterizerState> raster;
    ASSERT_EQ(device_->CreateRasterizerState(&rd, &raster), S_OK);
    Com<ID3D11RenderTargetView> rtv;
    ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
    D3D11_TEXTURE2D_DESC td;
    target->GetDesc(&td);
    const D3D11_VIEWPORT full{0, 0, float(td.Width), float(td.Height), 0, 1};
    const UINT stride = sizeof(Vertex), offset = 0;
    ID3D11Buffer* vbs[] = {vb};
    ID3D11RenderTargetView* rtvs[] = {rtv};
    ID3D11SamplerState* samplers[] = {sampler};
    ID3D11Buffer* cbs[] = {cb};
    std::vector<ID3D11ShaderResourceView*> srvs(views);
    context_->OMSetRenderTargets(1, rtvs, nullptr);
    context_->RSSetViewports(1, viewport ? viewport : &full);
    context_->RSSetState(raster);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context_->IASetInputLayout(layout);
    context_->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    context_->VSSetShader(vertexShader, nullptr, 0);
    context_->PSSetShader(pixelShader, nullptr, 0);
    context_->PSSetSamplers(0, 1, samplers);
    context_->PSSetConstantBuffers(0, 1, cbs);
    if (!srvs.empty()) context_->PSSetShaderResources(0, UINT(srvs.size()), srvs.data());
    context_->OMSetBlendState(blend, nullptr, 0xFFFFFFFF);
    context_->Draw(UINT(vertices.size()), 0);
    context_->ClearState();
  }

  ID3D11ShaderResourceView* view(ID3D11Texture2D* t, DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN, UINT slice = 0) {
    ID3D11ShaderResourceView* v = nullptr;
    if (format == DXGI_FORMAT_UNKNOWN && slice == 0) {
      EXPECT_EQ(device_->CreateShaderResourceView(t, nullptr, &v), S_OK);
    } else {
      D3D11_SHADER_RESOURCE_VIEW_DESC d{};
      d.Format = format;
      d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
      d.Texture2DArray = {0, 1, slice, 1};
      EXPECT_EQ(device_->CreateShaderResourceView(t, &d, &v), S_OK);
    }
    return v;
  }

  void clear(ID3D11Texture2D* target, const float colour[4]) {
    Com<ID3D11RenderTargetView> rtv;
    ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
    context_->ClearRenderTargetView(rtv, colour);
  }

  Com<ID3D11Device> device_;
  Com<ID3D11DeviceContext> context_;
};

// The quad over the whole viewport, texture coordinates 0..1.
const std::vector<Vertex> kFullQuad = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};

std::vector<uint8_t> noise(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> v(bytes);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return v;
}

// Without any half-texel offset a quad over the viewport copies a texture
// exactly, alpha included, at odd sizes and into either display format.
TEST_F(D3D11DrawTest, AViewportQuadCopiesTexelsOneToOne) {
  for (const auto& [w, h] : {std::pair<UINT, UINT>{1, 1}, {17, 9}, {64, 33}}) {
    const auto pixels = noise(size_t(w) * h * 4, w * 31 + h);
    Com<ID3D11Texture2D> source, target;
    source.p = texture(w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, pixels.data(), w * 4);
    target.p = texture(w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    Com<ID3D11ShaderResourceView> srv;
    srv.p = view(source);
    draw(ShaderProgram::Copy, target, kFullQuad, {srv});
    EXPECT_EQ(readBack(target, w * 4, h), pixels) << w << "x" << h;

    // Into R10G10B10A2 every 8-bit level v becomes round(v * 1023 / 255).
    Com<ID3D11Texture2D> wide;
    wide.p = texture(w, h, DXGI_FORMAT_R10G10B10A2_UNORM, D3D11_BIND_RENDER_TARGET);
    draw(ShaderProgram::Copy, wide, kFullQuad, {srv});
    const auto words = readBack(wide, w * 4, h);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      uint32_t v;
      std::memcpy(&v, &words[i * 4], 4);
      ASSERT_EQ(v & 0x3FF, uint32_t(std::lround(pixels[i * 4 + 2] * 1023.0 / 255.0))) << i;
      ASSERT_EQ(v >> 20 & 0x3FF, uint32_t(std::lround(pixels[i * 4] * 1023.0 / 255.0))) << i;
      ASSERT_EQ(v >> 30, uint32_t(std::lround(pixels[i * 4 + 3] * 3.0 / 255.0))) << i;
    }
  }
}

// Edges through pixel centres: a left or top edge takes the pixel, a right or
// bottom edge leaves it; a quad's two triangles never draw a pixel twice, so
// a half-transparent quad blends once everywhere.
TEST_F(D3D11DrawTest, TopLeftRuleAndSingleCoverageOfTheDiagonal) {
  const UINT w = 16, h = 8;
  const uint8_t half[4] = {200, 100, 40, 128};  // B, G, R, A
  Com<ID3D11Texture2D> colour, target;
  colour.p = texture(1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, half, 4);
  target.p = texture(w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  Com<ID3D11ShaderResourceView> srv;
  srv.p = view(colour);
  D3D11_BLEND_DESC bd{};
  bd.RenderTarget[0] = {1,
                        D3D11_BLEND_SRC_ALPHA,
                        D3D11_BLEND_INV_SRC_ALPHA,
                        D3D11_BLEND_OP_ADD,
                        D3D11_BLEND_ONE,
                        D3D11_BLEND_ZERO,
                        D3D11_BLEND_OP_ADD,
                        D3D11_COLOR_WRITE_ENABLE_ALL};
  Com<ID3D11BlendState> blend;
  ASSERT_EQ(device_->CreateBlendState(&bd, &blend), S_OK);
  const float black[4] = {0, 0, 0, 1};
  clear(target, black);
  // Window x = 2.5 .. 9.5 (centres of pixels 2 and 9), y = 1.5 .. 5.5.
  auto ndcX = [&](double px) { return float(px / (w / 2.0) - 1); };
  auto ndcY = [&](double py) { return float(1 - py / (h / 2.0)); };
  const std::vector<Vertex> quad = {{ndcX(2.5), ndcY(1.5), 0, 0, 0},
                                    {ndcX(9.5), ndcY(1.5), 0, 1, 0},
                                    {ndcX(2.5), ndcY(5.5), 0, 0, 1},
                                    {ndcX(9.5), ndcY(5.5), 0, 1, 1}};
  draw(ShaderProgram::Copy, target, quad, {srv}, nullptr, 0, blend);
  const auto out = readBack(target, w * 4, h);
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) {
      const uint8_t* p = &out[(size_t(y) * w + x) * 4];
      const bool inside = x >= 2 && x <= 8 && y >= 1 && y <= 4;
      // Source over black: c * a / 255, alpha = a (source alpha x 1).
      const uint8_t expected[4] = {inside ? uint8_t(std::lround(200 * 128 / 255.0)) : uint8_t(0),
                                   inside ? uint8_t(std::lround(100 * 128 / 255.0)) : uint8_t(0),
                                   inside ? uint8_t(std::lround(40 * 128 / 255.0)) : uint8_t(0),
                                   inside ? uint8_t(128) : uint8_t(255)};
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(p[c], expected[c], 1) << x << "," << y << " channel " << c;
    }
}

// Linear filtering between texel centres, clamped at the border; point
// filtering picks the texel under the coordinate.
TEST_F(D3D11DrawTest, LinearSamplingIsClampedAndCentred) {
  const uint8_t two[8] = {0, 0, 0, 255, 200, 100, 40, 255};  // black, then (40, 100, 200)
  Com<ID3D11Texture2D> source, target;
  source.p = texture(2, 1, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, two, 8);
  target.p = texture(4, 1, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  Com<ID3D11ShaderResourceView> srv;
  srv.p = view(source);
  draw(ShaderProgram::Copy, target, kFullQuad, {srv});
  const auto out = readBack(target, 16, 1);
  // Centres at u = 1/8, 3/8, 5/8, 7/8 read x = -0.25 (clamped), 0.25, 0.75, 1.25 (clamped).
  const double weight[4] = {0, 0.25, 0.75, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i * 4 + 0], uint8_t(200 * weight[i] + 0.5)) << i;
    EXPECT_EQ(out[i * 4 + 1], uint8_t(100 * weight[i] + 0.5)) << i;
    EXPECT_EQ(out[i * 4 + 2], uint8_t(40 * weight[i] + 0.5)) << i;
  }
}

// Clearing goes through the one float-to-UNORM rounding: half up, saturated,
// not-a-number as 0.
TEST_F(D3D11DrawTest, ClearRoundsHalfUpAndSaturates) {
  struct Case {
    float value;
    uint8_t level8;
    uint32_t level10;
  };
  const Case cases[] = {{0.5f, 128, 512}, {0.25f, 64, 256},  {0.75f, 191, 767},
                        {-3.0f, 0, 0},    {7.0f, 255, 1023}, {NAN, 0, 0}};
  for (const Case& c : cases) {
    Com<ID3D11Texture2D> t8, t10;
    t8.p = texture(2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    t10.p = texture(2, 2, DXGI_FORMAT_R10G10B10A2_UNORM, D3D11_BIND_RENDER_TARGET);
    const float colour[4] = {c.value, 0, 0, 1};
    clear(t8, colour);
    clear(t10, colour);
    EXPECT_EQ(readBack(t8, 8, 2)[2], c.level8) << c.value;
    uint32_t word;
    std::memcpy(&word, readBack(t10, 8, 2).data(), 4);
    EXPECT_EQ(word & 0x3FF, c.level10) << c.value;
  }
}

// A clear shows wherever later drawing does not reach, as an immediate fill
// would: outside a viewport smaller than the target (the same pixels as when
// the cleared target was read before the draw), and read with nothing drawn.
TEST_F(D3D11DrawTest, AClearShowsWhereverLaterDrawingDoesNotReach) {
  const UINT w = 14, h = 10;
  const auto texels = noise(4 * 3 * 4, 7);
  Com<ID3D11Texture2D> picture, targets[2];
  picture.p = texture(4, 3, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, texels.data(), 16);
  Com<ID3D11ShaderResourceView> pictureView;
  pictureView.p = view(picture);
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const uint8_t cleared[4] = {191, 128, 64, 255};
  const D3D11_VIEWPORT box{2.5f, 1.25f, 9.0f, 6.5f, 0, 1};
  std::vector<uint8_t> shown[2];
  for (int i = 0; i < 2; ++i) {
    targets[i].p = texture(w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    clear(targets[i], colour);
    if (i == 1) readBack(targets[i], w * 4, h);  // the cleared pixels are taken before the draw
    draw(ShaderProgram::Copy, targets[i], kFullQuad, {pictureView}, nullptr, 0, nullptr, &box);
    shown[i] = readBack(targets[i], w * 4, h);
  }
  EXPECT_EQ(shown[0], shown[1]);
  for (const size_t at : {size_t(0), size_t(w * h - 1), size_t(1 * w + 11), size_t(8 * w + 3)})
    EXPECT_EQ(std::memcmp(&shown[0][at * 4], cleared, 4), 0) << at;
  EXPECT_NE(std::memcmp(&shown[0][(4 * w + 6) * 4], cleared, 4), 0) << "the picture covers the middle";

  clear(targets[0], colour);
  const auto px = readBack(targets[0], w * 4, h);
  for (size_t i = 0; i < size_t(w) * h; ++i) ASSERT_EQ(std::memcmp(&px[i * 4], cleared, 4), 0) << i;
}

// A quad copying a texture whole and texel for texel onto a target of its
// size leaves the copy to be made when the target is next needed: it holds
// the texture as it was at the draw (after the texture is overwritten, and
// after it is released), feeds a copy of itself, and takes a blended quad on
// top, as the per-pixel path draws them.
TEST_F(D3D11DrawTest, AWholeCopyHoldsTheSourceAsItWasAtTheDraw) {
  const UINT w = 21, h = 13;
  const auto first = noise(size_t(w) * h * 4, 3), other = noise(size_t(w) * h * 4, 5);
  const UINT bind = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
  Com<ID3D11Texture2D> copy, second, replacement;
  ID3D11Texture2D* picture = texture(w, h, DXGI_FORMAT_B8G8R8A8_UNORM, bind, first.data(), w * 4);
  copy.p = texture(w, h, DXGI_FORMAT_B8G8R8A8_UNORM, bind);
  second.p = texture(w, h, DXGI_FORMAT_B8G8R8A8_UNORM, bind);
  replacement.p = texture(w, h, DXGI_FORMAT_B8G8R8A8_UNORM, bind, other.data(), w * 4);
  {
    Com<ID3D11ShaderResourceView> pictureView;
    pictureView.p = view(picture);
    draw(ShaderProgram::Copy, copy, kFullQuad, {pictureView});
  }
  context_->CopyResource(picture, replacement);
  EXPECT_EQ(readBack(copy, w * 4, h), first) << "the copy holds the picture as drawn";
  {
    Com<ID3D11ShaderResourceView> copyView, pictureView;
    copyView.p = view(copy);
    pictureView.p = view(picture);
    draw(ShaderProgram::Copy, second, kFullQuad, {copyView});
    draw(ShaderProgram::Copy, copy, kFullQuad, {pictureView});
  }
  picture->Release();
  EXPECT_EQ(readBack(second, w * 4, h), first);
  EXPECT_EQ(readBack(copy, w * 4, h), other);

  // A blended quad over a fresh whole copy: the per-pixel path's pixels.
  D3D11_BLEND_DESC bd{};
  bd.RenderTarget[0] = {1,
                        D3D11_BLEND_SRC_ALPHA,
                        D3D11_BLEND_INV_SRC_ALPHA,
                        D3D11_BLEND_OP_ADD,
                        D3D11_BLEND_ONE,
                        D3D11_BLEND_ZERO,
                        D3D11_BLEND_OP_ADD,
                        D3D11_COLOR_WRITE_ENABLE_ALL};
  Com<ID3D11BlendState> blend;
  ASSERT_EQ(device_->CreateBlendState(&bd, &blend), S_OK);
  const uint8_t spotTexel[4] = {10, 200, 30, 100};
  Com<ID3D11Texture2D> spot;
  spot.p = texture(1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, spotTexel, 4);
  Com<ID3D11ShaderResourceView> replacementView, spotView;
  replacementView.p = view(replacement);
  spotView.p = view(spot);
  const std::vector<Vertex> corner = {
      {-0.6f, 0.7f, 0, 0, 0}, {0.2f, 0.7f, 0, 1, 0}, {-0.6f, -0.1f, 0, 0, 1}, {0.2f, -0.1f, 0, 1, 1}};
  std::vector<uint8_t> shown[2];
  for (const bool fast : {true, false}) {
    setFastDrawing(fast);
    draw(ShaderProgram::Copy, copy, kFullQuad, {replacementView});
    draw(ShaderProgram::Copy, copy, corner, {spotView}, nullptr, 0, blend);
    shown[fast ? 0 : 1] = readBack(copy, w * 4, h);
  }
  setFastDrawing(true);
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_NE(shown[0], other) << "the spot shows";
}

// The YUV programs apply matrix_ to (Y, U, V, 1): the planar one from three
// R8 planes, the NV12 one from the two plane views of an NV12 slice.
TEST_F(D3D11DrawTest, YuvProgramsApplyTheirMatrixToEachPlane) {
  YuvProgramConstants k{};
  const float m[3][4] = {{1, 0, 0.5f, -0.25f}, {0, 1, 0, 0}, {0.25f, 0.25f, 0.25f, 0.1f}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) k.matrix_[r][c] = m[r][c];
  auto expect = [&](const std::vector<uint8_t>& out, double y, double u, double v, const char* what) {
    const double rgb[3] = {m[0][0] * y + m[0][1] * u + m[0][2] * v + m[0][3],
                           m[1][0] * y + m[1][1] * u + m[1][2] * v + m[1][3],
                           m[2][0] * y + m[2][1] * u + m[2][2] * v + m[2][3]};
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(out[2 - c], uint8_t(std::clamp(rgb[c], 0.0, 1.0) * 255 + 0.5)) << what << " channel " << c;
    EXPECT_EQ(out[3], 255) << what;
  };
  const uint8_t Y = 180, U = 60, V = 100;
  Com<ID3D11Texture2D> y, u, v, target;
  y.p = texture(1, 1, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE, &Y, 1);
  u.p = texture(1, 1, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE, &U, 1);
  v.p = texture(1, 1, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE, &V, 1);
  target.p = texture(1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  Com<ID3D11ShaderResourceView> sy, su, sv;
  sy.p = view(y);
  su.p = view(u);
  sv.p = view(v);
  draw(ShaderProgram::PlanarYuv, target, kFullQuad, {sy, su, sv}, &k, sizeof k);
  expect(readBack(target, 4, 1), Y / 255.0, U / 255.0, V / 255.0, "planar");

  // NV12 array of three 2x2 slices; slice 1 holds the picture.
  uint8_t nv12[3][6] = {};
  const uint8_t picture[6] = {Y, Y, Y, Y, U, V};
  std::memcpy(nv12[1], picture, 6);
  D3D11_TEXTURE2D_DESC d{2, 2, 1, 3, DXGI_FORMAT_NV12, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA init[3] = {{nv12[0], 2, 0}, {nv12[1], 2, 0}, {nv12[2], 2, 0}};
  Com<ID3D11Texture2D> array, target2;
  ASSERT_EQ(device_->CreateTexture2D(&d, init, &array), S_OK);
  target2.p = texture(2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  Com<ID3D11ShaderResourceView> luma, chroma;
  luma.p = view(array, DXGI_FORMAT_R8_UNORM, 1);
  chroma.p = view(array, DXGI_FORMAT_R8G8_UNORM, 1);
  draw(ShaderProgram::Nv12, target2, kFullQuad, {luma, chroma}, &k, sizeof k);
  expect(readBack(target2, 8, 2), Y / 255.0, U / 255.0, V / 255.0, "nv12");
  // A view whose format fits neither plane is refused.
  ID3D11ShaderResourceView* wrong = nullptr;
  D3D11_SHADER_RESOURCE_VIEW_DESC wd{};
  wd.Format = DXGI_FORMAT_R16_UNORM;
  wd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  wd.Texture2D = {0, 1};
  EXPECT_EQ(device_->CreateShaderResourceView(array, &wd, &wrong), E_INVALIDARG);
  EXPECT_EQ(device_->CreateShaderResourceView(array, nullptr, &wrong), E_INVALIDARG);
}

// The HDR programs against the transfer functions computed here in double
// precision from the same constants.
TEST_F(D3D11DrawTest, HdrProgramsFollowTheirTransferFunctions) {
  auto pqEncode = [](double nits01) {
    const double x = std::pow(nits01, 0.159302);
    return std::pow((0.835938 + 18.8516 * x) / (1 + 18.6875 * x), 78.8438);
  };
  auto pqDecode = [](double e) {
    const double x = std::pow(e, 0.0126833);
    return std::pow(std::max(x - 0.835938, 0.0) / (18.8516 - 18.6875 * x), 6.27739);
  };
  // Grey levels: equal channels stay equal through either primaries matrix
  // up to its row sums, which are 1 within 1e-5.
  for (int level : {0, 64, 128, 255}) {
    const uint8_t px[4] = {uint8_t(level), uint8_t(level), uint8_t(level), 77};
    Com<ID3D11Texture2D> source, target;
    source.p = texture(1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, px, 4);
    target.p = texture(1, 1, DXGI_FORMAT_R10G10B10A2_UNORM, D3D11_BIND_RENDER_TARGET);
    Com<ID3D11ShaderResourceView> srv;
    srv.p = view(source);
    draw(ShaderProgram::SdrToPq, target, kFullQuad, {srv});
    uint32_t word;
    std::memcpy(&word, readBack(target, 4, 1).data(), 4);
    const double expected = pqEncode(std::pow(level / 255.0, 2.22222) * 0.02) * 1023;
    EXPECT_NEAR(double(word & 0x3FF), expected, 1.0) << "SDR to PQ, level " << level;
    EXPECT_EQ(word >> 30, uint32_t(std::lround(77 / 255.0 * 3))) << "alpha passes through";

    Com<ID3D11Texture2D> sdr;
    sdr.p = texture(1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    draw(ShaderProgram::PqToSdr, sdr, kFullQuad, {srv});
    const double x = pqDecode(level / 255.0);
    const double curve = std::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
    const double sdrLevel = std::min(1.0, std::pow(curve * 50, 0.454545)) * 255;
    const auto out = readBack(sdr, 4, 1);
    EXPECT_NEAR(double(out[1]), sdrLevel, 1.0) << "PQ to SDR, level " << level;
    EXPECT_EQ(out[3], 77);
  }
}

// Copies: a staging texture maps with a pitch wider than its row, its rows
// travel into a default texture and back; a region of one slice of an NV12
// array lands, chroma included, in subresource 0 of another texture.
TEST_F(D3D11DrawTest, StagingPitchAndRegionCopies) {
  const UINT w = 17, h = 5;
  D3D11_TEXTURE2D_DESC sd{w, h, 1, 1, DXGI_FORMAT_R8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE, 0};
  Com<ID3D11Texture2D> staging, gpu;
  ASSERT_EQ(device_->CreateTexture2D(&sd, nullptr, &staging), S_OK);
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(context_->Map(staging, 0, D3D11_MAP_WRITE, 0, &m), S_OK);
  EXPECT_EQ(m.RowPitch, 64u) << "rows are padded to the adapter's pitch alignment";
  EXPECT_EQ(context_->Map(staging, 0, D3D11_MAP_WRITE, 0, &m), E_INVALIDARG) << "already mapped";
  const auto rows = noise(size_t(w) * h, 7);
  for (UINT y = 0; y < h; ++y) std::memcpy(static_cast<uint8_t*>(m.pData) + y * m.RowPitch, &rows[y * w], w);
  context_->Unmap(staging, 0);
  gpu.p = texture(w, h, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  context_->CopyResource(gpu, staging);
  EXPECT_EQ(readBack(gpu, w, h), rows);
  // A default texture cannot be mapped.
  EXPECT_EQ(context_->Map(gpu, 0, D3D11_MAP_WRITE, 0, &m), E_INVALIDARG);

  const UINT aw = 8, ah = 6;
  std::vector<std::vector<uint8_t>> slices;
  std::vector<D3D11_SUBRESOURCE_DATA> init;
  for (int s = 0; s < 3; ++s) slices.push_back(noise(size_t(aw) * ah * 3 / 2, 100 + s));
  for (auto& s : slices) init.push_back({s.data(), aw, 0});
  D3D11_TEXTURE2D_DESC ad{aw, ah, 1, 3, DXGI_FORMAT_NV12, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DECODER, 0, 0};
  Com<ID3D11Texture2D> array, single;
  ASSERT_EQ(device_->CreateTexture2D(&ad, init.data(), &array), S_OK);
  single.p = texture(4, 4, DXGI_FORMAT_NV12, D3D11_BIND_SHADER_RESOURCE);
  const D3D11_BOX box{2, 2, 0, 6, 6, 1};
  context_->CopySubresourceRegion(single, 0, 0, 0, 0, array, 2, &box);
  const auto copied = readBack(single, 4, 6);
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x) ASSERT_EQ(copied[y * 4 + x], slices[2][(y + 2) * aw + x + 2]) << x << "," << y;
  for (UINT y = 0; y < 2; ++y)
    for (UINT x = 0; x < 4; ++x)
      ASSERT_EQ(copied[(4 + y) * 4 + x], slices[2][(ah + 1 + y) * aw + x + 2]) << "chroma " << x << "," << y;
}

// Format support masks, the defaults and an adapter's overrides, decide which
// textures can be made.
TEST_F(D3D11DrawTest, FormatSupportDecidesWhatCanBeMade) {
  UINT support = 0;
  ASSERT_EQ(device_->CheckFormatSupport(DXGI_FORMAT_R10G10B10A2_UNORM, &support), S_OK);
  EXPECT_EQ(support & 0x8C020, 0x8C020u);
  ASSERT_EQ(device_->CheckFormatSupport(DXGI_FORMAT_P010, &support), S_OK);
  EXPECT_EQ(support & 0x4020, 0x4020u);

  MachineConfig machine = defaultMachine();
  machine.adapters[0].formatSupport[DXGI_FORMAT_P010] = D3D11_FORMAT_SUPPORT_TEXTURE2D;
  setMachine(machine);
  Com<ID3D11Device> limited;
  ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &limited,
                              nullptr, nullptr),
            S_OK);
  ASSERT_EQ(limited->CheckFormatSupport(DXGI_FORMAT_P010, &support), S_OK);
  EXPECT_EQ(support, D3D11_FORMAT_SUPPORT_TEXTURE2D);
  D3D11_TEXTURE2D_DESC d{16, 16, 1, 1, DXGI_FORMAT_P010, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
  ID3D11Texture2D* t = nullptr;
  EXPECT_EQ(limited->CreateTexture2D(&d, nullptr, &t), E_INVALIDARG);
  d.BindFlags = 0;
  ASSERT_EQ(limited->CreateTexture2D(&d, nullptr, &t), S_OK);
  t->Release();
  // Planar textures need even sizes; staging textures take no bindings.
  d.Width = 15;
  EXPECT_EQ(limited->CreateTexture2D(&d, nullptr, &t), E_INVALIDARG);
  D3D11_TEXTURE2D_DESC bad{
      4, 4, 1, 1, DXGI_FORMAT_R8_UNORM, {1, 0}, D3D11_USAGE_STAGING, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE,
      0};
  EXPECT_EQ(device_->CreateTexture2D(&bad, nullptr, &t), E_INVALIDARG);
}

}  // namespace

// The fast path gives the general path's pixels: texels one to one,
// magnified, minified into a letterboxed viewport, turned a quarter and a
// half, through the copy, planar YUV, NV12 and colour-filter programs, at odd
// sizes.
TEST_F(D3D11DrawTest, FastDrawingGivesTheGeneralPathsPixels) {
  const UINT tw = 37, th = 23, cw = 19, ch = 12, rw = 53, rh = 31;
  const auto picture = noise(size_t(tw) * th * 4, 7);
  const auto lumaBytes = noise(size_t(tw) * th, 11), uBytes = noise(size_t(cw) * ch, 13),
             vBytes = noise(size_t(cw) * ch, 17), uvBytes = noise(size_t(cw) * ch * 2, 19);
  Com<ID3D11Texture2D> bgra, luma, u, v, uv, target;
  bgra.p = texture(tw, th, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, picture.data(), tw * 4);
  luma.p = texture(tw, th, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE, lumaBytes.data(), tw);
  u.p = texture(cw, ch, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE, uBytes.data(), cw);
  v.p = texture(cw, ch, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE, vBytes.data(), cw);
  uv.p = texture(cw, ch, DXGI_FORMAT_R8G8_UNORM, D3D11_BIND_SHADER_RESOURCE, uvBytes.data(), cw * 2);
  target.p = texture(rw, rh, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  Com<ID3D11ShaderResourceView> sBgra, sLuma, sU, sV, sUv;
  sBgra.p = view(bgra);
  sLuma.p = view(luma);
  sU.p = view(u);
  sV.p = view(v);
  sUv.p = view(uv);
  ColourFilterProgramConstants k{};
  const float m[4][4] = {{1.164384f, 0.0f, 1.596027f, -0.874202f},
                         {1.164384f, -0.391762f, -0.812968f, 0.531668f},
                         {1.164384f, 2.017232f, 0.0f, -1.085631f},
                         {0.0f, 0.0f, 0.0f, 1.0f}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) k.matrix_[r][c] = m[r][c] * (r == 3 ? 1.0f : 0.7f);
  k.contrast_ = 120;
  k.brightness_ = -15;
  // Corners in strip order (top-left, top-right, bottom-left, bottom-right)
  // with the texture turned 0, 90 and 180 degrees.
  auto quad = [](float left, float top, float right, float bottom, int turn) {
    const float uvs[3][4][2] = {
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1}, {0, 0}, {1, 1}, {1, 0}}, {{1, 1}, {0, 1}, {1, 0}, {0, 0}}};
    const float xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
    std::vector<Vertex> q;
    for (int i = 0; i < 4; ++i) q.push_back(Vertex{xs[i], ys[i], 0, uvs[turn][i][0], uvs[turn][i][1]});
    return q;
  };
  const D3D11_VIEWPORT oneToOne{0, 0, float(tw), float(th), 0, 1};
  const D3D11_VIEWPORT letterbox{3.25f, 2.75f, 20.5f, 12.25f, 0, 1};
  struct Case {
    const char* name;
    ShaderProgram program;
    std::vector<Vertex> vertices;
    const D3D11_VIEWPORT* viewport;
  };
  const Case cases[] = {
      {"one to one", ShaderProgram::Copy, kFullQuad, &oneToOne},
      {"magnified", ShaderProgram::Copy, kFullQuad, nullptr},
      {"minified, letterboxed", ShaderProgram::Copy, kFullQuad, &letterbox},
      {"quarter turn", ShaderProgram::Copy, quad(-0.9f, 0.8f, 0.7f, -0.95f, 1), nullptr},
      {"half turn", ShaderProgram::Copy, quad(-1, 1, 0.6f, -0.3f, 2), nullptr},
      {"planar YUV one to one", ShaderProgram::PlanarYuv, kFullQuad, &oneToOne},
      {"planar YUV scaled", ShaderProgram::PlanarYuv, kFullQuad, &letterbox},
      {"NV12 turned", ShaderProgram::Nv12, quad(-0.8f, 1, 1, -0.9f, 1), nullptr},
      {"colour filter", ShaderProgram::ColourFilter, kFullQuad, nullptr},
      {"colour filter one to one", ShaderProgram::ColourFilter, kFullQuad, &oneToOne},
  };
  const float grey[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels[2];
    for (const bool fast : {true, false}) {
      setFastDrawing(fast);
      clear(target, grey);
      if (c.program == ShaderProgram::PlanarYuv)
        draw(c.program, target, c.vertices, {sLuma, sU, sV}, &k, sizeof k, nullptr, c.viewport);
      else if (c.program == ShaderProgram::Nv12)
        draw(c.program, target, c.vertices, {sLuma, sUv}, &k, sizeof k, nullptr, c.viewport);
      else
        draw(c.program, target, c.vertices, {sBgra}, &k, sizeof k, nullptr, c.viewport);
      pixels[fast ? 0 : 1] = readBack(target, rw * 4, rh);
    }
    setFastDrawing(true);
    EXPECT_EQ(pixels[0], pixels[1]) << c.name;
    EXPECT_NE(pixels[0][(size_t(rh / 3) * rw + 6) * 4 + 2], uint8_t(0.3f * 255 + 0.5f)) << c.name << " drew nothing";
  }
}

// A quad wider than the fast path's runs of columns, stretched, its diagonal
// crossing where one run ends: both triangles drawn in one pass, or one
// after the other where their texture coordinates differ, give the general
// path's pixels through the copy and planar YUV programs.
TEST_F(D3D11DrawTest, WideQuadsGiveTheGeneralPathsPixels) {
  const UINT tw = 1500, th = 12, cw = tw / 2, ch = th / 2, rw = 1210, rh = 10;
  const auto picture = noise(size_t(tw) * th * 4, 23);
  const auto lumaBytes = noise(size_t(tw) * th, 29), uBytes = noise(size_t(cw) * ch, 31),
             vBytes = noise(size_t(cw) * ch, 37);
  Com<ID3D11Texture2D> bgra, luma, u, v, target;
  bgra.p = texture(tw, th, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, picture.data(), tw * 4);
  luma.p = texture(tw, th, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE, lumaBytes.data(), tw);
  u.p = texture(cw, ch, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE, uBytes.data(), cw);
  v.p = texture(cw, ch, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE, vBytes.data(), cw);
  target.p = texture(rw, rh, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  Com<ID3D11ShaderResourceView> sBgra, sLuma, sU, sV;
  sBgra.p = view(bgra);
  sLuma.p = view(luma);
  sU.p = view(u);
  sV.p = view(v);
  ColourFilterProgramConstants k{};
  const float m[4][4] = {{1.164384f, 0.0f, 1.596027f, -0.874202f},
                         {1.164384f, -0.391762f, -0.812968f, 0.531668f},
                         {1.164384f, 2.017232f, 0.0f, -1.085631f},
                         {0.0f, 0.0f, 0.0f, 1.0f}};
  std::memcpy(k.matrix_, m, sizeof m);
  const D3D11_VIEWPORT shifted{0.25f, -0.25f, rw - 0.5f, rh + 0.25f, 0, 1};
  // Strip order: top-left, top-right, bottom-left, bottom-right.
  const std::vector<Vertex> apart = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0.3f, 1}, {1, -1, 0, 1, 1}};
  struct Case {
    const char* name;
    ShaderProgram program;
    const std::vector<Vertex>& vertices;
  } cases[] = {{"copy", ShaderProgram::Copy, kFullQuad},
               {"planar YUV", ShaderProgram::PlanarYuv, kFullQuad},
               {"copy, halves apart", ShaderProgram::Copy, apart}};
  const float grey[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels[2];
    for (const bool fast : {true, false}) {
      setFastDrawing(fast);
      clear(target, grey);
      if (c.program == ShaderProgram::PlanarYuv)
        draw(c.program, target, c.vertices, {sLuma, sU, sV}, &k, sizeof k, nullptr, &shifted);
      else
        draw(c.program, target, c.vertices, {sBgra}, nullptr, 0, nullptr, &shifted);
      pixels[fast ? 0 : 1] = readBack(target, rw * 4, rh);
    }
    setFastDrawing(true);
    EXPECT_EQ(pixels[0], pixels[1]) << c.name;
    // The right end of the bottom row, past the first run, was drawn.
    EXPECT_NE(pixels[0][(size_t(rh - 1) * rw + rw - 3) * 4 + 2], uint8_t(0.3f * 255 + 0.5f)) << c.name;
  }
}
