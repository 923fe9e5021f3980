#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3DX9.h"
#include "platform/d3d9/Dxva2.h"
#include "platform/d3d9/PixelPrograms.h"
#include "platform/d3d9/StandIn.h"
#include "platform/module/Module.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/Window.h"
#include "support/testing/TempDir.h"

using namespace platform::d3d9;
namespace pw = platform::window;

namespace {

// One pre-transformed vertex: target position in pixels, depth, reciprocal w and one texture
// coordinate pair. Six floats make 24 bytes, the stride given to SetStreamSource, and the field
// order has to match the D3DFVF_XYZRHW | D3DFVF_TEX1 format that makeDevice sets. With no padding,
// four of them fill the 96 byte buffer of quad().
struct Vtx {
  float x, y, z, rhw, u, v;
};

// Fixture with the device, window and drawing helpers. Helpers that return an object hand one
// reference to the caller, who releases it. Those helpers use EXPECT checks because a fatal ASSERT
// can only stand in a function returning void; inside a void helper an ASSERT leaves that helper,
// not the test that called it.
class D3D9Test : public ::testing::Test {
 protected:
  // The runtime directory is pointed at this test's own temporary directory before the window is
  // created, so that nothing made from here on uses a directory left over from another test.
  void SetUp() override {
    ::setenv("VANTEL_RUNTIME_DIR", (dir_.path() + "/rt").c_str(), 1);
    window_ = pw::createWindow(64, 48);
    makeDevice();
  }
  // The device goes before the window it presents to. Adapters and injected failures are shared by
  // the whole process and would otherwise carry over into the next test. The fast-drawing switch
  // is not put back here, so a test that turns it off has to turn it on again itself.
  void TearDown() override {
    if (device_) device_->Release();
    pw::destroyWindow(window_);
    resetAdapters();
    clearInjectedFailures();
  }

  // Replaces the fixture's device. Tests call it again after setAdapters, since an existing device
  // keeps the adapter it was made from. Sampler, blend and shader state belongs to the device and
  // has to be set anew afterwards. The 9Ex branch returns before SetFVF, so a test drawing with
  // such a device must set the vertex format first.
  void makeDevice(bool ex = false) {
    if (device_) device_->Release();
    device_ = nullptr;
    D3DPRESENT_PARAMETERS pp{};
    // The device's own back buffer can be a single pixel because the tests draw into render-target
    // textures or into additional swap chains.
    pp.BackBufferWidth = 1;
    pp.BackBufferHeight = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window_;
    pp.Windowed = 1;
    if (ex) {
      IDirect3D9Ex* d3d = nullptr;
      ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
      IDirect3DDevice9Ex* dev = nullptr;
      ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window_, 0x846, &pp, nullptr, &dev), D3D_OK);
      device_ = dev;
      // Releasing the Direct3D object here leaves the device usable, as a Direct3D 9 device holds
      // its own reference to its parent.
      d3d->Release();
      return;
    }
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window_, 0x846, &pp, &device_), D3D_OK);
    d3d->Release();
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1), D3D_OK);
  }

  // Makes a texture with exactly one mip level, so level 0 is the whole texture for LockRect,
  // GetSurfaceLevel and UpdateTexture. Pass D3DUSAGE_RENDERTARGET for a texture that will be drawn
  // into.
  IDirect3DTexture9* texture(UINT w, UINT h, D3DFORMAT fmt, D3DPOOL pool, DWORD usage = 0) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device_->CreateTexture(w, h, 1, usage, fmt, pool, &t, nullptr), D3D_OK);
    return t;
  }

  // A default-pool texture holding `bgra` (w x h, tightly packed).
  IDirect3DTexture9* uploaded(UINT w, UINT h, const std::vector<uint8_t>& bgra) {
    // A default-pool texture without dynamic usage cannot be locked, so the texels are written to
    // a system-memory texture and moved over with UpdateTexture, which needs the source in
    // D3DPOOL_SYSTEMMEM and the destination in D3DPOOL_DEFAULT.
    IDirect3DTexture9* staging = texture(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(staging->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_GE(static_cast<UINT>(lr.Pitch), w * 4);
    // Rows are copied one at a time because the pitch may exceed the row. With 37 texels a row is
    // 148 bytes, but at the default alignment of 64 the next row starts at byte 192.
    for (UINT y = 0; y < h; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &bgra[y * w * 4], w * 4);
    staging->UnlockRect(0);
    IDirect3DTexture9* t = texture(w, h, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    EXPECT_EQ(device_->UpdateTexture(staging, t), D3D_OK);
    staging->Release();
    return t;
  }

  // Copies a render target into a system-memory surface and returns its rows without pitch
  // padding, so the result compares directly with pattern(). Each pixel is taken as four bytes, so
  // the target must have a 32-bit format; in A8R8G8B8 the bytes run blue, green, red, alpha.
  // Reading also forces work postponed on the target to be finished, which some tests use on
  // purpose.
  std::vector<uint8_t> readBack(IDirect3DSurface9* rt) {
    D3DSURFACE_DESC desc;
    rt->GetDesc(&desc);
    IDirect3DSurface9* sys = nullptr;
    // GetRenderTargetData wants a system-memory destination of the same size and format as the
    // target, hence the values taken from its description.
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr),
              D3D_OK);
    EXPECT_EQ(device_->GetRenderTargetData(rt, sys), D3D_OK);
    D3DLOCKED_RECT lr;
    sys->LockRect(&lr, nullptr, 0);
    std::vector<uint8_t> out(desc.Width * desc.Height * 4);
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(&out[y * desc.Width * 4], static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, desc.Width * 4);
    sys->UnlockRect();
    sys->Release();
    return out;
  }

  // Puts four corners into a new vertex buffer. They are drawn as a fan, so they must go round the
  // outline: top-left, top-right, bottom-right, bottom-left gives the triangles 0-1-2 and 0-2-3,
  // with the shared diagonal from corner 0 to corner 2. The buffer is a default-pool resource and
  // counts as such until released.
  IDirect3DVertexBuffer9* quad(const Vtx (&v)[4]) {
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(device_->CreateVertexBuffer(96, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x104, D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    void* p = nullptr;
    vb->Lock(0, 96, &p, D3DLOCK_DISCARD);
    std::memcpy(p, v, 96);
    vb->Unlock();
    return vb;
  }

  // Binds target, texture stage 0 and vertices, then draws the two triangles. Blending, samplers,
  // the pixel shader and the other texture stages stay as the test left them, and the bindings
  // made here remain after the call.
  void draw(IDirect3DSurface9* target, IDirect3DTexture9* tex, IDirect3DVertexBuffer9* vb) {
    ASSERT_EQ(device_->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, tex), D3D_OK);
    ASSERT_EQ(device_->SetStreamSource(0, vb, 0, 24), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
  }

  vantel::testing::TempDir dir_;
  pw::WindowId window_ = 0;
  // The one reference the fixture owns. It stays null if creation fails, which is why makeDevice
  // and TearDown test it before releasing.
  IDirect3DDevice9* device_ = nullptr;
};

// Makes w x h pixels of deterministic bytes, alpha included. The first pixel is 11, 48, 85, 122
// and later values wrap modulo 256. As 37 is odd, 256 bytes in a row are all different, so swapped
// channels or a small shift are noticed; the pattern repeats after 64 pixels.
std::vector<uint8_t> pattern(UINT w, UINT h) {
  std::vector<uint8_t> p(w * h * 4);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 37 + 11);
  return p;
}

}  // namespace

// The -0.5 offsets of the callers map texels one to one, with linear clamped sampling.
TEST_F(D3D9Test, FullTargetQuadCopiesTexelsExactly) {
  // For a 37 pixel row of 148 bytes these alignments give pitches of 148, 192 and 256, so code
  // that confuses pitch with row length fails in at least one round. The adapter is set before
  // makeDevice, as the device takes its alignment from there.
  for (UINT align : {1u, 64u, 256u}) {
    AdapterConfig a = defaultAdapter();
    a.pitchAlignment = align;
    setAdapters({a});
    makeDevice();
    // Set inside the alignment loop because each round has a new device with default sampler
    // state.
    for (DWORD s = 0; s < 3; ++s) {
      device_->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
      device_->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      device_->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      device_->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    const UINT w = 37, h = 23;
    const auto src = pattern(w, h);
    IDirect3DTexture9* tex = uploaded(w, h, src);
    IDirect3DTexture9* rt = texture(w, h, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    IDirect3DSurface9* rts = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &rts), D3D_OK);
    // Direct3D 9 puts pixel centres at whole coordinates, so a quad from -0.5 to 36.5 covers
    // exactly pixels 0 to 36. At pixel x the coordinate u is (x + 0.5) / 37, the centre of texel
    // x, where linear filtering gives that texel alone. Without the half pixel shift neighbouring
    // texels would mix and the exact comparison would fail.
    const float W = w - 0.5f, H = h - 0.5f;
    IDirect3DVertexBuffer9* vb = quad({{-0.5f, -0.5f, 0, 1, 0, 0}, {W, -0.5f, 0, 1, 1, 0}, {W, H, 0, 1, 1, 1}, {-0.5f, H, 0, 1, 0, 1}});
    draw(rts, tex, vb);
    EXPECT_EQ(readBack(rts), src) << "pitch alignment " << align;
    vb->Release();
    rts->Release();
    rt->Release();
    tex->Release();
  }
}

// Pixels on a shared or outer edge are drawn once: top and left edges own them.
TEST_F(D3D9Test, TopLeftFillRuleDrawsEachPixelOnce) {
  IDirect3DTexture9* rt = texture(6, 6, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
  IDirect3DSurface9* rts = nullptr;
  rt->GetSurfaceLevel(0, &rts);
  // A single texel gives the same colour at any coordinate, so only coverage matters here. The
  // level 40 is low enough that a pixel drawn twice shows 80 instead of saturating.
  IDirect3DTexture9* tex = uploaded(1, 1, {40, 40, 40, 255});
  device_->SetRenderTarget(0, rts);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  // Additive blending shows any pixel drawn twice; the quad's edges lie on
  // pixel centres 1 and 4, and its diagonal runs through centres too.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // The left and top edges pass through centre 1 and own it; the right and bottom edges pass
  // through centre 4 and do not. That leaves columns and rows 1 to 3, nine pixels, and the centres
  // (1,1), (2,2) and (3,3) on the diagonal must each belong to one triangle only.
  IDirect3DVertexBuffer9* vb = quad({{1, 1, 0, 1, 0, 0}, {4, 1, 0, 1, 1, 0}, {4, 4, 0, 1, 1, 1}, {1, 4, 0, 1, 0, 1}});
  draw(rts, tex, vb);
  const auto px = readBack(rts);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x < 4 && y >= 1 && y < 4;
      EXPECT_EQ(px[(y * 6 + x) * 4], inside ? 40 : 0) << x << "," << y;
    }
  vb->Release();
  tex->Release();
  rts->Release();
  rt->Release();
}

// A whole-target Clear shows wherever later drawing does not reach, as an
// immediate fill would: around a letterboxed quad (the same pixels as when
// the cleared target was read before the draw), under a partial Clear, read
// back with no draw at all, and presented.
TEST_F(D3D9Test, AClearShowsWhereverLaterDrawingDoesNotReach) {
  const UINT w = 12, h = 9;
  IDirect3DTexture9* tex = uploaded(3, 2, pattern(3, 2));
  // Two equal targets receive the same clear and the same draw. The second is read back in
  // between, which settles its clear early, so a difference between the two would come from
  // postponing the clear.
  IDirect3DTexture9* rts[2] = {texture(w, h, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET),
                               texture(w, h, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET)};
  IDirect3DSurface9* targets[2] = {};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(rts[i]->GetSurfaceLevel(0, &targets[i]), D3D_OK);
  const DWORD colourA = 0x80402010u, colourB = 0xFF00C0E0u;
  // Compares one pixel, counted in pixels from the start, with a colour written 0xAARRGGBB. On a
  // little-endian machine the stored bytes blue, green, red, alpha load as just that value, and
  // memcpy avoids an unaligned or wrongly typed read.
  auto is = [](const std::vector<uint8_t>& px, size_t at, DWORD colour) {
    uint32_t v;
    std::memcpy(&v, &px[at * 4], 4);
    return v == colour;
  };
  // The fractional edges take in the centres 3 to 8 across and 2 to 6 down. The rest of the 12 x 9
  // target has to keep the clear colour.
  IDirect3DVertexBuffer9* vb =
      quad({{2.3f, 1.6f, 0, 1, 0, 0}, {8.7f, 1.6f, 0, 1, 1, 0}, {8.7f, 6.2f, 0, 1, 1, 1}, {2.3f, 6.2f, 0, 1, 0, 1}});
  std::vector<uint8_t> shown[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(device_->SetRenderTarget(0, targets[i]), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, colourA, 1.0f, 0), D3D_OK);
    if (i == 1) readBack(targets[i]);  // the cleared pixels are taken before the draw
    draw(targets[i], tex, vb);
    shown[i] = readBack(targets[i]);
  }
  EXPECT_EQ(shown[0], shown[1]);
  // The samples are the first and last pixels of the target and (9,2), just right of the quad in
  // its top row. The check after it takes (5,3), which lies inside.
  EXPECT_TRUE(is(shown[0], 0, colourA) && is(shown[0], w * h - 1, colourA) && is(shown[0], 2 * w + 9, colourA));
  EXPECT_FALSE(is(shown[0], 3 * w + 5, colourA)) << "the quad covers the middle";

  // Cleared twice, read with nothing drawn: the last colour everywhere.
  ASSERT_EQ(device_->SetRenderTarget(0, targets[0]), D3D_OK);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, colourA, 1.0f, 0);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, colourB, 1.0f, 0);
  auto px = readBack(targets[0]);
  for (size_t i = 0; i < w * h; ++i) ASSERT_TRUE(is(px, i, colourB)) << i;
  // A rectangle cleared over a whole-target clear.
  const RECT box{4, 3, 7, 5};
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, colourA, 1.0f, 0);
  // The right and bottom of a RECT are exclusive, so this fills columns 4 to 6 and rows 3 and 4,
  // six pixels. The earlier clear must still show around them, although nothing has read the
  // target between the two calls.
  device_->Clear(1, &box, D3DCLEAR_TARGET, colourB, 1.0f, 0);
  px = readBack(targets[0]);
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) {
      const bool inBox = x >= 4 && x < 7 && y >= 3 && y < 5;
      ASSERT_TRUE(is(px, y * w + x, inBox ? colourB : colourA)) << x << "," << y;
    }

  // A cleared back buffer presents as the colour, made opaque.
  D3DPRESENT_PARAMETERS pp{};
  // The back buffer has the window's size, so its corner pixels land on (0,0) and (63,47) of the
  // window.
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 48;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = window_;
  pp.Windowed = 1;
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(device_->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(device_->SetRenderTarget(0, back), D3D_OK);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, colourA, 1.0f, 0);
  ASSERT_EQ(chain->Present(nullptr, nullptr, 0, nullptr, 0), D3D_OK);
  const auto window = pw::readSurface(window_);
  ASSERT_TRUE(window);
  // The X8 format carries no alpha, so 0x80402010 reaches the window as 0xFF402010.
  EXPECT_EQ(window->at(0, 0), colourA | 0xFF000000u);
  EXPECT_EQ(window->at(63, 47), colourA | 0xFF000000u);
  back->Release();
  chain->Release();
  vb->Release();
  for (int i = 0; i < 2; ++i) {
    targets[i]->Release();
    rts[i]->Release();
  }
  tex->Release();
}

// A quad copying a texture whole and texel for texel onto a target of its
// size leaves the copy to be made when the target is next needed: it shows
// the texture as it was at the draw (after the texture is refilled, and
// after it is released), feeds a copy of itself, and takes a blended quad on
// top, as the per-pixel path draws them.
TEST_F(D3D9Test, AWholeCopyShowsTheSourceAsItWasAtTheDraw) {
  const UINT w = 19, h = 11;
  for (DWORD s = 0; s < 3; ++s) {
    device_->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device_->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  }
  // The same half pixel placement as in the exact copy test: every pixel centre meets a texel
  // centre, which is what makes the draw a whole copy.
  const float W = w - 0.5f, H = h - 0.5f;
  IDirect3DVertexBuffer9* whole =
      quad({{-0.5f, -0.5f, 0, 1, 0, 0}, {W, -0.5f, 0, 1, 1, 0}, {W, H, 0, 1, 1, 1}, {-0.5f, H, 0, 1, 0, 1}});
  // Covers columns 3 to 9 and rows 2 to 6, a part of the target, so the blended draw needs the
  // copied pixels beneath it and has to leave the others alone.
  IDirect3DVertexBuffer9* corner =
      quad({{2.5f, 1.5f, 0, 1, 0, 0}, {9.5f, 1.5f, 0, 1, 1, 0}, {9.5f, 6.5f, 0, 1, 1, 1}, {2.5f, 6.5f, 0, 1, 0, 1}});
  auto target = [&](IDirect3DTexture9** t, IDirect3DSurface9** s) {
    *t = texture(w, h, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    ASSERT_EQ((*t)->GetSurfaceLevel(0, s), D3D_OK);
  };
  const auto first = pattern(w, h);
  IDirect3DTexture9* picture = uploaded(w, h, first);
  IDirect3DTexture9 *copyTexture = nullptr, *secondTexture = nullptr;
  IDirect3DSurface9 *copy = nullptr, *second = nullptr;
  target(&copyTexture, &copy);
  target(&secondTexture, &second);
  // An X8 source copies opaque; this one keeps its alpha onto an A8 target.
  draw(copy, picture, whole);
  // The picture refilled with other texels after the draw.
  std::vector<uint8_t> other(first.size());
  // 255 - v never equals v for a whole number, so each byte of the second picture differs from the
  // first and a single texel taken from the wrong one fails the comparison.
  for (size_t i = 0; i < other.size(); ++i) other[i] = uint8_t(255 - first[i]);
  IDirect3DTexture9* staging = texture(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(staging->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (UINT y = 0; y < h; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &other[y * w * 4], w * 4);
  staging->UnlockRect(0);
  // The refill must stay between the draw and the first readback. Read any earlier, the copy would
  // already be settled and the test would no longer show that it keeps the old texels.
  ASSERT_EQ(device_->UpdateTexture(staging, picture), D3D_OK);
  EXPECT_EQ(readBack(copy), first) << "the copy holds the picture as drawn";
  // A copy of the copy, then the picture drawn again and released at once.
  draw(second, copyTexture, whole);
  // The target overwritten here is the source of the draw just before, and neither has been read
  // yet. The second target must keep the first picture while this one takes the refilled picture.
  draw(copy, picture, whole);
  // The test gives up its reference before the result is read, so the pending copy cannot depend
  // on the caller keeping the texture.
  picture->Release();
  picture = nullptr;
  EXPECT_EQ(readBack(second), first);
  EXPECT_EQ(readBack(copy), other);

  // A blended quad over a fresh whole copy: the per-pixel path's pixels.
  IDirect3DTexture9* blendedPicture = uploaded(w, h, first);
  // One texel with blue 10, green 200, red 30 and alpha 100. Source-over blending scales it by
  // 100/255, so green adds about 78 to 155/255 of the green already there.
  IDirect3DTexture9* spot = uploaded(1, 1, {10, 200, 30, 100});
  std::vector<uint8_t> shown[2];
  // Both rounds start with a new unblended whole copy, so the second does not blend over the
  // result of the first. Index 0 holds the fast drawing and index 1 the general one.
  for (const bool fast : {true, false}) {
    setFastDrawing(fast);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    draw(copy, blendedPicture, whole);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    draw(copy, spot, corner);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    shown[fast ? 0 : 1] = readBack(copy);
  }
  // Restored before the checks that follow, because the switch is not tied to this device and
  // would slow and alter the path of later tests.
  setFastDrawing(true);
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_NE(shown[0], first) << "the spot shows";

  // A back buffer that is a whole copy presents the picture, made opaque.
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = w;
  pp.BackBufferHeight = h;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = window_;
  pp.Windowed = 1;
  // The window is brought to the size of the back buffer, so presented pixels can be compared with
  // the picture index by index.
  ASSERT_TRUE(pw::resizeWindow(window_, w, h));
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(device_->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  draw(back, blendedPicture, whole);
  ASSERT_EQ(chain->Present(nullptr, nullptr, 0, nullptr, 0), D3D_OK);
  const auto window = pw::readSurface(window_);
  ASSERT_TRUE(window);
  // Every fourth byte is alpha and must be 255 after presenting, whatever the picture held; the
  // three colour bytes before it must be the picture's own.
  for (size_t i = 0; i < size_t(w) * h * 4; ++i) ASSERT_EQ(window->pixels[i], i % 4 == 3 ? 255 : first[i]) << i;
  back->Release();
  chain->Release();
  spot->Release();
  blendedPicture->Release();
  staging->Release();
  second->Release();
  secondTexture->Release();
  copy->Release();
  copyTexture->Release();
  corner->Release();
  whole->Release();
}

// Checks the weights of source-over blending on a target whose blue and red start at 200 and 0, so
// that each checked channel depends on one term of the sum.
TEST_F(D3D9Test, SourceOverBlendingMixesByAlpha) {
  IDirect3DTexture9* rt = texture(2, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
  IDirect3DSurface9* rts = nullptr;
  rt->GetSurfaceLevel(0, &rts);
  device_->SetRenderTarget(0, rts);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000C8u, 1.0f, 0);  // blue 200
  IDirect3DTexture9* tex = uploaded(1, 1, {0, 0, 255, 64});            // red, alpha 64
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  IDirect3DVertexBuffer9* vb = quad({{-0.5f, -0.5f, 0, 1, 0, 0}, {1.5f, -0.5f, 0, 1, 1, 0}, {1.5f, 0.5f, 0, 1, 1, 1}, {-0.5f, 0.5f, 0, 1, 0, 1}});
  draw(rts, tex, vb);
  const auto px = readBack(rts);
  // The target has no red, so the result is the source term alone, 64. For blue the source adds
  // nothing and 200 * 191/255 = 149.8 remains, which rounds to 150; one level of rounding is
  // allowed.
  EXPECT_EQ(px[2], 64);                                     // red 255 * 64/255
  EXPECT_NEAR(px[0], std::lround(200 * (1 - 64 / 255.0)), 1);  // blue kept by 1 - alpha
  vb->Release();
  tex->Release();
  rts->Release();
  rt->Release();
}

TEST_F(D3D9Test, YuvProgramAppliesTheMatrixInItsRegisters) {
  IDirect3DTexture9* planes[3];
  // Each plane is filled with one value, so position and filtering have no influence. The three
  // values differ, which would reveal planes bound to the wrong stages. Stage 0 is luma, stage 1
  // is U and stage 2 is V.
  const uint8_t values[3] = {180, 60, 200};
  for (int i = 0; i < 3; ++i) {
    IDirect3DTexture9* sys = texture(2, 2, D3DFMT_L8, D3DPOOL_SYSTEMMEM);
    D3DLOCKED_RECT lr;
    sys->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 2; ++y) std::memset(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, values[i], 2);
    sys->UnlockRect(0);
    planes[i] = texture(2, 2, D3DFMT_L8, D3DPOOL_DEFAULT);
    ASSERT_EQ(device_->UpdateTexture(sys, planes[i]), D3D_OK);
    sys->Release();
    device_->SetTexture(i, planes[i]);
  }
  const auto code = pixelProgramCode(PixelProgram::Yuv, 3);
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(device_->CreatePixelShader(code.words, &ps), D3D_OK);
  // The constant table is read from the same code words as the shader. It maps a constant's name
  // to its registers, and the matrix is set through that mapping instead of by a register number.
  ID3DXConstantTable* table = nullptr;
  ASSERT_EQ(D3DXGetShaderConstantTable(code.words, &table), D3D_OK);
  D3DXHANDLE h = table->GetConstantByName(nullptr, "matrix_");
  ASSERT_NE(h, nullptr);
  // A name the program does not declare gives a null handle.
  EXPECT_EQ(table->GetConstantByName(nullptr, "contrast_"), nullptr);
  // Rows give red, green and blue from (Y, U, V, 1) on samples from 0 to 1. The last column folds
  // in the offsets of limited-range video: for red, -(1.164384 * 16 + 1.596027 * 128) / 255 =
  // -0.874202.
  const D3DMATRIX m{{{1.164384f, 0, 1.596027f, -0.874202f}, {1.164384f, -0.391762f, -0.812968f, 0.531668f},
                     {1.164384f, 2.017232f, 0, -1.085631f}, {0, 0, 0, 1}}};
  ASSERT_EQ(table->SetMatrix(device_, h, &m), D3D_OK);
  device_->SetPixelShader(ps);
  IDirect3DTexture9* rt = texture(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
  IDirect3DSurface9* rts = nullptr;
  rt->GetSurfaceLevel(0, &rts);
  IDirect3DVertexBuffer9* vb = quad({{-0.5f, -0.5f, 0, 1, 0, 0}, {1.5f, -0.5f, 0, 1, 1, 0}, {1.5f, 1.5f, 0, 1, 1, 1}, {-0.5f, 1.5f, 0, 1, 0, 1}});
  device_->SetRenderTarget(0, rts);
  device_->SetStreamSource(0, vb, 0, 24);
  ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
  const auto px = readBack(rts);
  // The expected values follow the same rows. Red comes to 1.1995 and is clamped to 255, green to
  // 0.6238 or level 159, and blue to 0.2109 or level 54, so the clamp is tested along with the
  // matrix.
  const double Y = 180 / 255.0, U = 60 / 255.0, V = 200 / 255.0;
  auto level = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  EXPECT_NEAR(px[2], level(1.164384 * Y + 1.596027 * V - 0.874202), 1);
  EXPECT_NEAR(px[1], level(1.164384 * Y - 0.391762 * U - 0.812968 * V + 0.531668), 1);
  EXPECT_NEAR(px[0], level(1.164384 * Y + 2.017232 * U - 1.085631), 1);
  EXPECT_EQ(px[3], 255);
  vb->Release();
  rts->Release();
  rt->Release();
  table->Release();
  ps->Release();
  for (auto* p : planes) p->Release();
}

// The same program is refused as model 3 and accepted as model 2 on an adapter limited to 2.0,
// which shows that the version decides and not the program itself.
TEST_F(D3D9Test, ShaderModelAboveTheAdapterIsRefused) {
  AdapterConfig a = defaultAdapter();
  a.pixelShaderVersion = D3DPS_VERSION(2, 0);
  setAdapters({a});
  makeDevice();
  IDirect3DPixelShader9* ps = nullptr;
  EXPECT_EQ(device_->CreatePixelShader(pixelProgramCode(PixelProgram::Colour, 3).words, &ps), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->CreatePixelShader(pixelProgramCode(PixelProgram::Colour, 2).words, &ps), D3D_OK);
  ps->Release();
  const DWORD junk[4] = {D3DPS_VERSION(2, 0), 0, 1, kShaderEndToken};
  EXPECT_EQ(device_->CreatePixelShader(junk, &ps), D3DERR_INVALIDCALL);
}

// NV12 and P010 surfaces convert to RGB with the BT.601 limited-range matrix
// only on adapters that say so.
TEST_F(D3D9Test, StretchRectConvertsYuvSurfacesWhereTheAdapterCan) {
  for (D3DFORMAT fmt : {D3DFMT_NV12, D3DFMT_P010}) {
    IDirect3DSurface9* yuv = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(6, 4, fmt, D3DPOOL_DEFAULT, &yuv, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(yuv->LockRect(&lr, nullptr, 0), D3D_OK);
    auto* bits = static_cast<uint8_t*>(lr.pBits);
    // P010 uses two bytes a sample with the value in the high bits. The level 120 is stored as
    // 0x7800, low byte first, which is 480 in ten bits, or 4 * 120. Both formats thus describe the
    // same colour and share the expected values below.
    const int bytes = fmt == D3DFMT_P010 ? 2 : 1;
    auto put = [&](uint8_t* at, int v8) {
      if (bytes == 1) *at = static_cast<uint8_t>(v8);
      else { const uint16_t w = static_cast<uint16_t>(v8 << 8); at[0] = w & 0xFF; at[1] = w >> 8; }
    };
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) put(bits + y * lr.Pitch + x * bytes, 120);
    // The chroma plane follows the four luma rows at the same pitch. It has half the rows, and
    // each of its three pairs per row holds U and then V, serving a block of 2 x 2 pixels.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        put(bits + (4 + y) * lr.Pitch + (2 * x) * bytes, 90);
        put(bits + (4 + y) * lr.Pitch + (2 * x + 1) * bytes, 170);
      }
    yuv->UnlockRect();
    // The target is twice as large each way, so the call has to scale as well as convert. The flat
    // colour keeps the expected value free of filtering.
    IDirect3DTexture9* rt = texture(12, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    IDirect3DSurface9* rts = nullptr;
    rt->GetSurfaceLevel(0, &rts);
    ASSERT_EQ(device_->StretchRect(yuv, nullptr, rts, nullptr, D3DTEXF_LINEAR), D3D_OK);
    const auto px = readBack(rts);
    // With the offsets removed Y is 104, U is -38 and V is 42. That gives red 188.1, green 101.8
    // and blue 44.4, none of which needs clamping.
    const double Y = 120 - 16, U = 90 - 128, V = 170 - 128;
    EXPECT_NEAR(px[2], 1.164384 * Y + 1.596027 * V, 1);
    EXPECT_NEAR(px[1], 1.164384 * Y - 0.391762 * U - 0.812968 * V, 1);
    EXPECT_NEAR(px[0], 1.164384 * Y + 2.017232 * U, 1);
    rts->Release();
    rt->Release();
    yuv->Release();
  }
  AdapterConfig a = defaultAdapter();
  // Switches off NV12 alone. The surface can still be created, but converting it fails, and the
  // adapter query must agree with that while it goes on reporting P010 as available.
  a.nv12Conversion = false;
  setAdapters({a});
  makeDevice();
  IDirect3DSurface9* yuv = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_NV12, D3DPOOL_DEFAULT, &yuv, nullptr), D3D_OK);
  IDirect3DTexture9* rt = texture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
  IDirect3DSurface9* rts = nullptr;
  rt->GetSurfaceLevel(0, &rts);
  EXPECT_EQ(device_->StretchRect(yuv, nullptr, rts, nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  EXPECT_EQ(d3d->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, D3DFMT_NV12, D3DFMT_A8R8G8B8), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, D3DFMT_P010, D3DFMT_A8R8G8B8), D3D_OK);
  d3d->Release();
  rts->Release();
  rt->Release();
  yuv->Release();
}

TEST_F(D3D9Test, VideoProcessorConvertsWithTheSamplesMatrix) {
  IDirectXVideoProcessorService* service = nullptr;
  ASSERT_EQ(DXVA2CreateVideoService(device_, IID_IDirectXVideoProcessorService, reinterpret_cast<void**>(&service)), S_OK);
  DXVA2_VideoDesc desc{};
  desc.SampleWidth = 4;
  desc.SampleHeight = 4;
  desc.Format = D3DFMT_NV12;
  UINT count = 0;
  GUID* guids = nullptr;
  ASSERT_EQ(service->GetVideoProcessorDeviceGuids(&desc, &count, &guids), S_OK);
  ASSERT_EQ(count, 1u);
  DXVA2_VideoProcessorCaps caps{};
  ASSERT_EQ(service->GetVideoProcessorCaps(guids[0], &desc, D3DFMT_A8R8G8B8, &caps), S_OK);
  EXPECT_TRUE(caps.VideoProcessorOperations & DXVA2_VideoProcess_YUV2RGB);
  IDirectXVideoProcessor* proc = nullptr;
  ASSERT_EQ(service->CreateVideoProcessor(guids[0], &desc, D3DFMT_A8R8G8B8, 0, &proc), S_OK);
  // The service allocated the GUID array and the caller frees it, so this has to wait until
  // guids[0] has been used for the last time. The processor is used after the service is released
  // and must not depend on the test holding it.
  CoTaskMemFree(guids);
  service->Release();

  IDirect3DSurface9* yuv = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_NV12, D3DPOOL_DEFAULT, &yuv, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  yuv->LockRect(&lr, nullptr, 0);
  auto* bits = static_cast<uint8_t*>(lr.pBits);
  // Luma fills four rows and the interleaved chroma the two rows after them: Y 100, U 200 and V 60
  // throughout.
  for (int y = 0; y < 4; ++y) std::memset(bits + y * lr.Pitch, 100, 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      bits[(4 + y) * lr.Pitch + 2 * x] = 200;
      bits[(4 + y) * lr.Pitch + 2 * x + 1] = 60;
    }
  yuv->UnlockRect();
  IDirect3DTexture9* rt = texture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
  IDirect3DSurface9* rts = nullptr;
  rt->GetSurfaceLevel(0, &rts);
  DXVA2_VideoProcessBltParams blt{};
  blt.TargetRect = {0, 0, 4, 4};
  blt.DestFormat.NominalRange = DXVA2_NominalRange_0_255;
  // The one input sample covers the time from 0 to 1000, which includes the target time of 0 left
  // in the zeroed parameters. The source, destination and target rectangles are all the full 4 x 4
  // surface, so no scaling takes place.
  DXVA2_VideoSample sample{};
  sample.End = 1000;
  sample.SampleFormat.SampleFormat = DXVA2_SampleProgressiveFrame;
  sample.SrcSurface = yuv;
  sample.SrcRect = {0, 0, 4, 4};
  sample.DstRect = {0, 0, 4, 4};
  const double Y = 100 - 16, U = 200 - 128;
  // One processor serves both rounds, so the matrix has to be taken from the sample at each call.
  // Blue is 97.8 + 2.017232 * 72 = 243.0 for BT.601 and 97.8 + 2.112402 * 72 = 249.9 for BT.709.
  // Both stay below 255, so clamping cannot hide the difference.
  for (auto [matrix, bu] : {std::pair{DXVA2_VideoTransferMatrix_BT601, 2.017232}, {DXVA2_VideoTransferMatrix_BT709, 2.112402}}) {
    sample.SampleFormat.VideoTransferMatrix = matrix;
    ASSERT_EQ(proc->VideoProcessBlt(rts, &blt, &sample, 1, nullptr), S_OK);
    const auto px = readBack(rts);
    EXPECT_NEAR(px[0], std::clamp(1.164384 * Y + bu * U, 0.0, 255.0), 1) << matrix;
  }
  rts->Release();
  rt->Release();
  yuv->Release();
  proc->Release();
}

// Present shows the back buffer in the window; a lost device answers
// DEVICELOST, then wants a Reset, which a plain device gets only once its
// default-pool resources are gone.
TEST_F(D3D9Test, SwapChainPresentsAndSurvivesDeviceLoss) {
  // Width and height stay zero, which asks for the size of the window. CreateAdditionalSwapChain
  // writes the chosen 64 x 48 back into the structure.
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = window_;
  pp.Windowed = 1;
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(device_->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 64u);
  EXPECT_EQ(pp.BackBufferHeight, 48u);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  device_->SetRenderTarget(0, bb);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00123456u, 1.0f, 0);
  // The test's reference to the back buffer is dropped at once, so the swap chain is what keeps
  // the device from resetting later on.
  bb->Release();
  ASSERT_EQ(chain->Present(nullptr, nullptr, 0, nullptr, 0), D3D_OK);
  auto snap = pw::readSurface(window_);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->frameCounter, 1u);
  EXPECT_EQ(snap->at(10, 10), 0xFF123456u);

  // The order of the checks follows the states of a lost device: Present reports the loss, after
  // which TestCooperativeLevel asks for a reset. Reset is refused while the count of default-pool
  // resources is 1 and succeeds once releasing the chain brings it to 0.
  loseDevice(device_);
  EXPECT_EQ(chain->Present(nullptr, nullptr, 0, nullptr, 0), D3DERR_DEVICELOST);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  D3DPRESENT_PARAMETERS own{};
  own.Windowed = 1;
  own.hDeviceWindow = window_;
  EXPECT_EQ(device_->Reset(&own), D3DERR_INVALIDCALL);  // the swap chain still lives
  EXPECT_EQ(liveDefaultPoolResources(device_), 1);
  chain->Release();
  EXPECT_EQ(liveDefaultPoolResources(device_), 0);
  ASSERT_EQ(device_->Reset(&own), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  // The counter still stands at 1, so neither the Present on the lost device nor the reset put a
  // frame into the window.
  EXPECT_EQ(pw::readSurface(window_)->frameCounter, 1u);
}

TEST_F(D3D9Test, DecoderServiceListsTheAdaptersDecoders) {
  const GUID h264 = {0x1b81be68, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}};
  const GUID hevc10 = {0x107af0e0, 0xef1a, 0x4d19, {0xab, 0xa8, 0x67, 0xa1, 0x63, 0x07, 0x3d, 0x13}};
  IDirect3DDeviceManager9* manager = nullptr;
  // The token is issued together with the manager, and ResetDevice needs it to hand over a device.
  // It stays valid for the second reset further down.
  UINT token = 0;
  ASSERT_EQ(DXVA2CreateDirect3DDeviceManager9(&token, &manager), S_OK);
  HANDLE handle = nullptr;
  // No device yet: nothing to open.
  EXPECT_EQ(manager->OpenDeviceHandle(&handle), E_FAIL);
  ASSERT_EQ(manager->ResetDevice(device_, token), S_OK);
  ASSERT_EQ(manager->OpenDeviceHandle(&handle), S_OK);

  // The default adapter offers no decoder.
  IDirectXVideoDecoderService* service = nullptr;
  ASSERT_EQ(manager->GetVideoService(handle, IID_IDirectXVideoDecoderService, reinterpret_cast<void**>(&service)),
            S_OK);
  // Starts at 7 so that a count of 0 proves the call wrote it. The array may be null when there is
  // nothing to list, which CoTaskMemFree accepts.
  UINT count = 7;
  GUID* guids = nullptr;
  ASSERT_EQ(service->GetDecoderDeviceGuids(&count, &guids), S_OK);
  EXPECT_EQ(count, 0u);
  CoTaskMemFree(guids);
  service->Release();

  // An adapter with two decoders, on a device made after the change.
  AdapterConfig adapter = defaultAdapter();
  adapter.description = "Decoding adapter";
  // The order matters: the service must list decoders and their formats as configured here, and
  // the checks below compare them by index.
  adapter.decoderDevices = {{h264, {D3DFMT_NV12}}, {hevc10, {D3DFMT_P010, D3DFMT_NV12}}};
  setAdapters({adapter});
  // The adapter change needs a new device, this time a 9Ex one. The manager learns of it through
  // ResetDevice, which ends the handles opened for the former device, so a new handle has to be
  // opened before asking for a service.
  makeDevice(true);
  ASSERT_EQ(manager->ResetDevice(device_, token), S_OK);
  // The reset made the old handle stale.
  EXPECT_EQ(manager->GetVideoService(handle, IID_IDirectXVideoDecoderService, reinterpret_cast<void**>(&service)),
            E_INVALIDARG);
  ASSERT_EQ(manager->OpenDeviceHandle(&handle), S_OK);
  ASSERT_EQ(manager->GetVideoService(handle, IID_IDirectXVideoDecoderService, reinterpret_cast<void**>(&service)),
            S_OK);
  ASSERT_EQ(service->GetDecoderDeviceGuids(&count, &guids), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_TRUE(guids[0] == h264);
  EXPECT_TRUE(guids[1] == hevc10);
  CoTaskMemFree(guids);
  D3DFORMAT* formats = nullptr;
  // Formats are listed per decoder. The second one is asked for because its list holds two
  // entries, with P010 first; the GUID of a video processor is not a decoder and is refused.
  ASSERT_EQ(service->GetDecoderRenderTargets(hevc10, &count, &formats), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(formats[0], D3DFMT_P010);
  CoTaskMemFree(formats);
  EXPECT_EQ(service->GetDecoderRenderTargets(kStandInVideoProcessorGuid, &count, &formats), E_INVALIDARG);
  // Failures are injected per call name.
  injectFailure("GetDecoderDeviceGuids", E_FAIL);
  EXPECT_EQ(service->GetDecoderDeviceGuids(&count, &guids), E_FAIL);
  injectFailure("GetVideoService", E_OUTOFMEMORY);
  // A separate pointer for the failing call, so that the service obtained earlier is still there
  // to be released.
  IDirectXVideoDecoderService* refused = nullptr;
  EXPECT_EQ(manager->GetVideoService(handle, IID_IDirectXVideoDecoderService, reinterpret_cast<void**>(&refused)),
            E_OUTOFMEMORY);
  service->Release();
  EXPECT_EQ(manager->CloseDeviceHandle(handle), S_OK);
  manager->Release();

  // A Direct3D object made now sees the configured adapter under its description. There is one
  // adapter, so index 1 is out of range.
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DADAPTER_IDENTIFIER9 identifier;
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
  EXPECT_STREQ(identifier.Description, "Decoding adapter");
  EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &identifier), D3DERR_INVALIDCALL);
  d3d->Release();
}

TEST_F(D3D9Test, InjectedFailuresHitTheNamedCallOnly) {
  // Two failures are queued for one name. The surface creation between the two texture calls must
  // succeed without using one up, and the third texture call finds none left and works.
  injectFailure("CreateTexture", E_OUTOFMEMORY, 2);
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &t, nullptr), E_OUTOFMEMORY);
  IDirect3DSurface9* s = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr), D3D_OK);
  s->Release();
  EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &t, nullptr), E_OUTOFMEMORY);
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &t, nullptr), D3D_OK);
  t->Release();
  // Direct3DCreate9 returns a pointer and not a result code, so the injected failure can appear
  // only as null.
  injectFailure("Direct3DCreate9", E_FAIL);
  EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
}

// Looks the entry points up by name, as a program loading the libraries at run time would. The
// names here use other capitals than the registered ones for two of the modules, so the lookup has
// to ignore case. Each module is freed only after the functions taken from it have been used.
TEST_F(D3D9Test, EntryPointsAreFoundThroughTheModuleNames) {
  auto* d3d9 = platform::module::LoadLibrary("D3D9.dll");
  ASSERT_NE(d3d9, nullptr);
  auto create = reinterpret_cast<Direct3DCreate9Fn>(platform::module::GetProcAddress(d3d9, "Direct3DCreate9"));
  ASSERT_NE(create, nullptr);
  IDirect3D9* d3d = create(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  void* ex = nullptr;
  EXPECT_EQ(d3d->QueryInterface(IID_IDirect3D9Ex, &ex), E_NOINTERFACE);  // a plain object is no 9Ex object
  d3d->Release();
  EXPECT_NE(platform::module::GetProcAddress(d3d9, "Direct3DCreate9Ex"), nullptr);
  platform::module::FreeLibrary(d3d9);
  auto* dxva2 = platform::module::LoadLibrary("Dxva2.dll");
  EXPECT_NE(platform::module::GetProcAddress(dxva2, "DXVA2CreateVideoService"), nullptr);
  platform::module::FreeLibrary(dxva2);
  auto* d3dx = platform::module::LoadLibrary("d3dx9_43.dll");
  EXPECT_NE(platform::module::GetProcAddress(d3dx, "D3DXGetShaderConstantTable"), nullptr);
  platform::module::FreeLibrary(d3dx);
}

// The fast path gives the general path's pixels: texels one to one,
// magnified, minified and letterboxed at fractional positions, turned a
// quarter and a half, through the copy, YUV and colour programs, at odd sizes.
TEST_F(D3D9Test, FastDrawingGivesTheGeneralPathsPixels) {
  for (DWORD s = 0; s < 3; ++s) {
    device_->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device_->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  }
  // The chroma size is half the picture rounded up, 37 to 19 and 23 to 12. The target of 53 x 31
  // is odd as well, so rows do not divide evenly into groups of pixels.
  const UINT tw = 37, th = 23, cw = 19, ch = 12, rw = 53, rh = 31;
  IDirect3DTexture9* picture = uploaded(tw, th, pattern(tw, th));
  // Grey planes of a 4:2:0 picture: a ramp of luma, two different chroma.
  auto grey = [&](UINT w, UINT h, int seed) {
    IDirect3DTexture9* staging = texture(w, h, D3DFMT_L8, D3DPOOL_SYSTEMMEM);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(staging->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // The levels run from 16 to 235, and the seed sets how far the ramp moves from one row to the
    // next. At x 36, y 22 with seed 3 the sum 252 + 66 = 318 wraps to 98 and gives 114.
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x)
        static_cast<uint8_t*>(lr.pBits)[y * lr.Pitch + x] = static_cast<uint8_t>(16 + (x * 7 + y * seed) % 220);
    staging->UnlockRect(0);
    IDirect3DTexture9* t = texture(w, h, D3DFMT_L8, D3DPOOL_DEFAULT);
    EXPECT_EQ(device_->UpdateTexture(staging, t), D3D_OK);
    staging->Release();
    return t;
  };
  IDirect3DTexture9* planes[3] = {grey(tw, th, 3), grey(cw, ch, 11), grey(cw, ch, 29)};
  IDirect3DTexture9* rt = texture(rw, rh, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
  IDirect3DSurface9* rts = nullptr;
  ASSERT_EQ(rt->GetSurfaceLevel(0, &rts), D3D_OK);
  IDirect3DPixelShader9* yuv = nullptr;
  IDirect3DPixelShader9* colour = nullptr;
  ASSERT_EQ(device_->CreatePixelShader(pixelProgramCode(PixelProgram::Yuv, 2).words, &yuv), D3D_OK);
  ASSERT_EQ(device_->CreatePixelShader(pixelProgramCode(PixelProgram::Colour, 2).words, &colour), D3D_OK);
  // BT.601 limited range on 0..1 samples; a colour matrix that mixes the
  // channels, contrast 120, brightness 10.
  const float yuvConstants[4][4] = {{1.164384f, 0.0f, 1.596027f, -0.874202f},
                                    {1.164384f, -0.391762f, -0.812968f, 0.531668f},
                                    {1.164384f, 2.017232f, 0.0f, -1.085631f},
                                    {0.0f, 0.0f, 0.0f, 1.0f}};
  // Six registers in a row: four matrix rows, then contrast and brightness, each in the first
  // component of its own register. The order has to match what the colour program reads from
  // register 0 onward.
  const float colourConstants[6][4] = {{0.9f, 0.05f, 0.1f, 0.0f},   {0.07f, 0.8f, 0.02f, 0.0f},
                                       {0.03f, 0.15f, 0.88f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f},
                                       {120.0f, 0.0f, 0.0f, 0.0f},  {10.0f, 0.0f, 0.0f, 0.0f}};
  // Texture coordinates of the corners top-left, top-right, bottom-right,
  // bottom-left for turns of 0, 90, 180 and 270 degrees.
  static constexpr float kTurns[4][4][2] = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                                            {{0, 1}, {0, 0}, {1, 0}, {1, 1}},
                                            {{1, 1}, {0, 1}, {0, 0}, {1, 0}},
                                            {{1, 0}, {1, 1}, {0, 1}, {0, 0}}};
  // A target rectangle in pixels, the program to run and an index into kTurns. The closing check
  // of each round reads pixel (10,15), so the rectangle of a new case has to cover that point; the
  // tightest one here ends at 15.1.
  struct Case {
    const char* name;
    PixelProgram program;
    float left, top, right, bottom;
    int turn;
  } cases[] = {
      {"one to one", PixelProgram::Copy, -0.5f, -0.5f, tw - 0.5f, th - 0.5f, 0},
      {"magnified", PixelProgram::Copy, -0.5f, -0.5f, rw - 0.5f, rh - 0.5f, 0},
      {"minified, letterboxed", PixelProgram::Copy, 3.25f, 2.75f, 23.9f, 15.1f, 0},
      {"quarter turn", PixelProgram::Copy, 1.5f, 0.5f, 30.5f, 29.5f, 1},
      {"half turn", PixelProgram::Copy, 0.5f, -0.5f, 47.5f, 27.25f, 2},
      {"YUV one to one", PixelProgram::Yuv, -0.5f, -0.5f, tw - 0.5f, th - 0.5f, 0},
      {"YUV scaled, letterboxed", PixelProgram::Yuv, 2.5f, 1.25f, 50.75f, 29.5f, 0},
      {"YUV three quarter turn", PixelProgram::Yuv, 4.5f, -0.5f, 27.5f, 30.5f, 3},
      {"colour filter", PixelProgram::Colour, -0.5f, -0.5f, 40.3f, 27.7f, 0},
      {"colour filter one to one", PixelProgram::Colour, -0.5f, -0.5f, tw - 0.5f, th - 0.5f, 0},
  };
  for (const Case& c : cases) {
    // Corners go top-left, top-right, bottom-right, bottom-left, the order of kTurns. With turn 1
    // the top-left corner gets (0,1), the bottom-left of the texture, so the picture appears
    // turned clockwise by a quarter.
    const float xs[4] = {c.left, c.right, c.right, c.left}, ys[4] = {c.top, c.top, c.bottom, c.bottom};
    Vtx v[4];
    for (int i = 0; i < 4; ++i) v[i] = Vtx{xs[i], ys[i], 0, 1, kTurns[c.turn][i][0], kTurns[c.turn][i][1]};
    IDirect3DVertexBuffer9* vb = quad(v);
    std::vector<uint8_t> pixels[2];
    // Target, clear, textures, constants and shader are set in both rounds, so the two drawings
    // differ in nothing but the path taken.
    for (const bool fast : {true, false}) {
      setFastDrawing(fast);
      ASSERT_EQ(device_->SetRenderTarget(0, rts), D3D_OK);
      ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010u, 1.0f, 0), D3D_OK);
      if (c.program == PixelProgram::Yuv) {
        for (DWORD s = 0; s < 3; ++s) device_->SetTexture(s, planes[s]);
        device_->SetPixelShaderConstantF(0, &yuvConstants[0][0], 4);
        device_->SetPixelShader(yuv);
      } else {
        // Stages 1 and 2 may still hold the planes of a YUV case and are emptied, so a
        // single-texture case starts from the same bindings wherever it stands in the list.
        for (DWORD s = 1; s < 3; ++s) device_->SetTexture(s, nullptr);
        device_->SetTexture(0, picture);
        device_->SetPixelShaderConstantF(0, &colourConstants[0][0], 6);
        // The copy cases run without a pixel shader and rely on the device's fixed texture stage;
        // the constants set just above have no effect on them.
        device_->SetPixelShader(c.program == PixelProgram::Colour ? colour : nullptr);
      }
      ASSERT_EQ(device_->SetStreamSource(0, vb, 0, 24), D3D_OK);
      ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
      pixels[fast ? 0 : 1] = readBack(rts);
    }
    setFastDrawing(true);
    EXPECT_EQ(pixels[0], pixels[1]) << c.name;
    // Something was drawn: the quad's colour differs from the clear colour.
    EXPECT_NE(pixels[0][(static_cast<size_t>(rh / 2) * rw + 10) * 4 + 1], 0x20) << c.name;
    vb->Release();
  }
  device_->SetPixelShader(nullptr);
  yuv->Release();
  colour->Release();
  for (IDirect3DTexture9* p : planes) p->Release();
  rts->Release();
  rt->Release();
  picture->Release();
}

// A quad wider than the fast path's runs of columns, stretched, its diagonal
// crossing where one run ends: both triangles drawn in one pass, or one
// after the other where their texture coordinates differ, give the general
// path's pixels through the copy and YUV programs.
TEST_F(D3D9Test, WideQuadsGiveTheGeneralPathsPixels) {
  // Only the filters are set. The address modes keep the Direct3D 9 default, wrapping, unlike the
  // clamped test before this one.
  for (DWORD s = 0; s < 3; ++s) {
    device_->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  }
  // 1500 texels are squeezed into about 1210 columns and 12 rows into about 9, so neither
  // direction maps texels to pixels one to one.
  const UINT tw = 1500, th = 12, rw = 1210, rh = 10;
  IDirect3DTexture9* picture = uploaded(tw, th, pattern(tw, th));
  auto grey = [&](UINT w, UINT h, int seed) {
    std::vector<uint8_t> bgra = pattern(w, h);
    IDirect3DTexture9* staging = texture(w, h, D3DFMT_L8, D3DPOOL_SYSTEMMEM);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(staging->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Takes the blue byte of each pattern pixel and adds the seed modulo 256. With seed 0 a row
    // starts 11, 159, 51, 199, so neighbouring columns differ strongly and a small error in a
    // coordinate changes the result.
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x)
        static_cast<uint8_t*>(lr.pBits)[y * lr.Pitch + x] = static_cast<uint8_t>(bgra[(y * w + x) * 4] + seed);
    staging->UnlockRect(0);
    IDirect3DTexture9* t = texture(w, h, D3DFMT_L8, D3DPOOL_DEFAULT);
    EXPECT_EQ(device_->UpdateTexture(staging, t), D3D_OK);
    staging->Release();
    return t;
  };
  IDirect3DTexture9* planes[3] = {grey(tw, th, 0), grey(tw / 2, th / 2, 50), grey(tw / 2, th / 2, 90)};
  IDirect3DTexture9* rt = texture(rw, rh, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
  IDirect3DSurface9* rts = nullptr;
  ASSERT_EQ(rt->GetSurfaceLevel(0, &rts), D3D_OK);
  IDirect3DPixelShader9* yuv = nullptr;
  ASSERT_EQ(device_->CreatePixelShader(pixelProgramCode(PixelProgram::Yuv, 2).words, &yuv), D3D_OK);
  const float yuvConstants[4][4] = {{1.164384f, 0.0f, 1.596027f, -0.874202f},
                                    {1.164384f, -0.391762f, -0.812968f, 0.531668f},
                                    {1.164384f, 2.017232f, 0.0f, -1.085631f},
                                    {0.0f, 0.0f, 0.0f, 1.0f}};
  // The first two cases have coordinates that form one plane over the quad, so both triangles
  // share the same steps. Moving u to 0.3 at the bottom-left corner changes the second triangle
  // alone, and the halves can no longer be treated as one.
  struct Case {
    const char* name;
    bool yuv;
    float lastU;  // u at the bottom-left corner: 0 keeps both halves upright alike
  } cases[] = {{"copy", false, 0.0f}, {"YUV", true, 0.0f}, {"copy, halves apart", false, 0.3f}};
  for (const Case& c : cases) {
    // The top edge at 0.25 leaves row 0 with the clear colour, and rows 1 to 9 and columns 0 to
    // 1209 are drawn. The diagonal runs over nearly the full width, so each row meets it at a
    // different column.
    const Vtx v[4] = {{-0.5f, 0.25f, 0, 1, 0, 0},
                      {rw - 0.75f, 0.25f, 0, 1, 1, 0},
                      {rw - 0.75f, rh - 0.5f, 0, 1, 1, 1},
                      {-0.5f, rh - 0.5f, 0, 1, c.lastU, 1}};
    IDirect3DVertexBuffer9* vb = quad(v);
    std::vector<uint8_t> pixels[2];
    // Draws the same vertices by the fast path and then by the general one, with a new clear each
    // time so nothing of the first drawing remains.
    for (const bool fast : {true, false}) {
      setFastDrawing(fast);
      ASSERT_EQ(device_->SetRenderTarget(0, rts), D3D_OK);
      ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010u, 1.0f, 0), D3D_OK);
      if (c.yuv) {
        for (DWORD s = 0; s < 3; ++s) device_->SetTexture(s, planes[s]);
        device_->SetPixelShaderConstantF(0, &yuvConstants[0][0], 4);
      } else {
        for (DWORD s = 1; s < 3; ++s) device_->SetTexture(s, nullptr);
        device_->SetTexture(0, picture);
      }
      device_->SetPixelShader(c.yuv ? yuv : nullptr);
      ASSERT_EQ(device_->SetStreamSource(0, vb, 0, 24), D3D_OK);
      ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
      pixels[fast ? 0 : 1] = readBack(rts);
    }
    // Turned back on before the comparison, so a mismatch in one case does not leave the general
    // path selected for the next test.
    setFastDrawing(true);
    EXPECT_EQ(pixels[0], pixels[1]) << c.name;
    // The right end of the bottom row, past the first run, was drawn.
    EXPECT_NE(pixels[0][(static_cast<size_t>(rh - 1) * rw + rw - 3) * 4 + 1], 0x20) << c.name;
    vb->Release();
  }
  device_->SetPixelShader(nullptr);
  yuv->Release();
  for (IDirect3DTexture9* p : planes) p->Release();
  rts->Release();
  rt->Release();
  picture->Release();
}
