// The video face of the stand-in: decoder profiles come only from the
// machine's configuration, enumerators report the configured feature caps,
// views and processors are checked as the platform checks them, named calls
// fail on request, and a blit converts limited-range BT.601 NV12 (or P010) of
// one array slice into full-range BGRA of the destination rectangle.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "platform/d3d11/D3D11Video.h"
#include "platform/d3d11/StandIn.h"

using namespace platform::d3d11;

namespace {

// Owns one COM reference and releases it when the scope ends, so a test that stops at a failed
// ASSERT still gives its objects back. Keep each holder in place: a copy would duplicate the
// pointer without an AddRef, and both destructors would then release it.
template <class T>
struct VideoCom {
  T* p = nullptr;
  ~VideoCom() {
    if (p) p->Release();
  }
  // Lets a holder be passed straight to a creating call as its out parameter. The old pointer
  // isn't released first, so the holder must be empty at that point or its reference is lost.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  operator T*() const { return p; }
};

// Two distinct profile ids; the tests compare them only with what they configured themselves.
constexpr GUID kProfileA = {0x1B81BE68, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
constexpr GUID kProfileB = {0x5B11D51B, 0x2F4C, 0x4452, {0xBC, 0xC3, 0x09, 0xF2, 0xA1, 0x16, 0x0C, 0xC0}};

class D3D11VideoTest : public ::testing::Test {
 protected:
  // The machine configuration and the pending failures live outside the fixture, so whatever a
  // test leaves behind would reach the next one. This runs before the fixture's members are
  // destroyed, so the device may still be held here.
  void TearDown() override {
    resetMachine();
    clearInjectedFailures();
  }
  // Fills all four holders, which must be empty: call releaseDevice() before a second use in the
  // same test. A test that wants its own configuration calls setMachine() first. A failed ASSERT
  // here leaves only this helper, not the calling test.
  void makeDevice() {
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device_,
                                nullptr, &context_),
              S_OK);
    ASSERT_EQ(device_->QueryInterface(IID_ID3D11VideoDevice, reinterpret_cast<void**>(&video_)), S_OK);
    ASSERT_EQ(context_->QueryInterface(IID_ID3D11VideoContext, reinterpret_cast<void**>(&videoContext_)), S_OK);
  }
  void releaseDevice() {
    for (IUnknown** held : {reinterpret_cast<IUnknown**>(&videoContext_.p), reinterpret_cast<IUnknown**>(&video_.p),
                            reinterpret_cast<IUnknown**>(&context_.p), reinterpret_cast<IUnknown**>(&device_.p)})
      if (*held) std::exchange(*held, nullptr)->Release();
  }
  // Only the sizes vary between tests; both frame rates stay at 25/1 and the content is
  // progressive.
  D3D11_VIDEO_PROCESSOR_CONTENT_DESC content(UINT inW, UINT inH, UINT outW, UINT outH) {
    return {D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE, {25, 1}, inW, inH, {25, 1}, outW, outH,
            D3D11_VIDEO_USAGE_PLAYBACK_NORMAL};
  }
  // Returns a texture with one mip level and one sample. The caller owns the reference and hands
  // it to a holder by assigning its p directly, which adds no second reference.
  ID3D11Texture2D* texture(UINT w, UINT h, DXGI_FORMAT format, UINT bind, UINT slices = 1,
                           D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT cpu = 0) {
    D3D11_TEXTURE2D_DESC d{w, h, 1, slices, format, {1, 0}, usage, bind, cpu, 0};
    ID3D11Texture2D* t = nullptr;
    EXPECT_EQ(device_->CreateTexture2D(&d, nullptr, &t), S_OK);
    return t;
  }
  // Fills slice `slice` of an NV12 texture with one colour, through a staging copy.
  void fillNv12(ID3D11Texture2D* target, UINT w, UINT h, UINT slice, uint8_t y, uint8_t u, uint8_t v) {
    VideoCom<ID3D11Texture2D> staging;
    // The targets are created with default usage, which the CPU can't map, so the bytes are
    // written to a one-slice staging texture of the same size and copied over.
    staging.p = texture(w, h, DXGI_FORMAT_NV12, 0, 1, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_WRITE);
    D3D11_MAPPED_SUBRESOURCE m{};
    ASSERT_EQ(context_->Map(staging, 0, D3D11_MAP_WRITE, 0, &m), S_OK);
    auto* bytes = static_cast<uint8_t*>(m.pData);
    // Rows lie RowPitch bytes apart, which may be more than w, so each row is addressed through
    // the pitch.
    for (UINT row = 0; row < h; ++row) std::memset(bytes + row * m.RowPitch, y, w);
    // The interleaved chroma plane follows the luma plane at row h with the same pitch, at half
    // resolution rounded up. For 32x16 that is rows 16 to 23 with 16 U/V pairs each.
    for (UINT row = 0; row < (h + 1) / 2; ++row)
      for (UINT x = 0; x < (w + 1) / 2; ++x) {
        bytes[(h + row) * m.RowPitch + 2 * x] = u;
        bytes[(h + row) * m.RowPitch + 2 * x + 1] = v;
      }
    context_->Unmap(staging, 0);
    // With a single mip level the subresource index equals the array slice. The null box copies
    // the whole slice, both planes included.
    context_->CopySubresourceRegion(target, slice, 0, 0, 0, staging, 0, nullptr);
  }
  // Returns the pixels tightly packed, without the pitch padding, so pixel (x, y) starts at (y * w
  // + x) * 4. The width and height must be those of the source, because CopyResource needs
  // matching textures.
  std::vector<uint8_t> readBgra(ID3D11Texture2D* source, UINT w, UINT h) {
    VideoCom<ID3D11Texture2D> staging;
    staging.p = texture(w, h, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 1, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
    context_->CopyResource(staging, source);
    D3D11_MAPPED_SUBRESOURCE m{};
    // EXPECT rather than ASSERT, since a fatal assertion can't return from a function that yields
    // a value.
    EXPECT_EQ(context_->Map(staging, 0, D3D11_MAP_READ, 0, &m), S_OK);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (UINT row = 0; row < h; ++row)
      std::memcpy(out.data() + row * w * 4, static_cast<uint8_t*>(m.pData) + row * m.RowPitch, w * 4);
    context_->Unmap(staging, 0);
    return out;
  }

  VideoCom<ID3D11Device> device_;
  VideoCom<ID3D11DeviceContext> context_;
  VideoCom<ID3D11VideoDevice> video_;
  VideoCom<ID3D11VideoContext> videoContext_;
};

TEST_F(D3D11VideoTest, DecoderProfilesComeFromTheAdapterConfiguration) {
  makeDevice();
  EXPECT_EQ(video_->GetVideoDecoderProfileCount(), 0u);  // hardware decoding unsupported by default
  GUID read{};
  // With no profiles configured, even index 0 is out of range.
  EXPECT_EQ(video_->GetVideoDecoderProfile(0, &read), E_INVALIDARG);
  releaseDevice();

  MachineConfig machine = defaultMachine();
  machine.adapters[0].decoderProfiles = {{kProfileA, {DXGI_FORMAT_NV12}},
                                         {kProfileB, {DXGI_FORMAT_NV12, DXGI_FORMAT_P010}}};
  setMachine(machine);
  makeDevice();
  ASSERT_EQ(video_->GetVideoDecoderProfileCount(), 2u);
  ASSERT_EQ(video_->GetVideoDecoderProfile(1, &read), S_OK);
  EXPECT_EQ(read, kProfileB);

  struct Case {
    GUID profile;
    DXGI_FORMAT format;
    HRESULT hr;
    BOOL supported;
  } cases[] = {{kProfileA, DXGI_FORMAT_NV12, S_OK, 1},
               {kProfileA, DXGI_FORMAT_P010, S_OK, 0},
               {kProfileB, DXGI_FORMAT_P010, S_OK, 1},
               {GUID{}, DXGI_FORMAT_NV12, E_INVALIDARG, -1}};
  for (const Case& c : cases) {
    // The start value -1 is neither TRUE nor FALSE, so it shows whether the call wrote a result. A
    // known profile with an unsupported format succeeds and writes 0; an unknown profile fails and
    // must leave -1 in place.
    BOOL supported = -1;
    EXPECT_EQ(video_->CheckVideoDecoderFormat(&c.profile, c.format, &supported), c.hr);
    EXPECT_EQ(supported, c.supported);
  }
  // An injected failure applies to one call: the next identical call succeeds. The variable was
  // last checked as holding kProfileB, so finding kProfileA shows that a fresh value was read.
  injectFailure("GetVideoDecoderProfile", E_FAIL);
  EXPECT_EQ(video_->GetVideoDecoderProfile(0, &read), E_FAIL);
  EXPECT_EQ(video_->GetVideoDecoderProfile(0, &read), S_OK);
  EXPECT_EQ(read, kProfileA);
}

TEST_F(D3D11VideoTest, EnumeratorsReportTheConfiguredFeatureCapsAndFailOnRequest) {
  MachineConfig machine = defaultMachine();
  machine.adapters[0].videoProcessorFeatureCaps = D3D11_VIDEO_PROCESSOR_FEATURE_CAPS_METADATA_HDR10;
  setMachine(machine);
  makeDevice();
  const D3D11_VIDEO_PROCESSOR_CONTENT_DESC desc = content(16, 16, 16, 16);
  VideoCom<ID3D11VideoProcessorEnumerator> enumerator;
  ASSERT_EQ(video_->CreateVideoProcessorEnumerator(&desc, &enumerator), S_OK);
  D3D11_VIDEO_PROCESSOR_CAPS caps{};
  ASSERT_EQ(enumerator->GetVideoProcessorCaps(&caps), S_OK);
  // The literal pins the numeric value of the HDR10 flag as well as its passage from the
  // configuration.
  EXPECT_EQ(caps.FeatureCaps, 0x800u);

  for (const char* call : {"CreateVideoProcessorEnumerator", "CreateVideoProcessor"}) {
    SCOPED_TRACE(call);
    injectFailure(call, E_OUTOFMEMORY);
    VideoCom<ID3D11VideoProcessorEnumerator> again;
    VideoCom<ID3D11VideoProcessor> processor;
    const HRESULT a = video_->CreateVideoProcessorEnumerator(&desc, &again);
    // One body serves both names. When the enumerator call fails, there is nothing to build a
    // processor from, so the second call is skipped and counts as S_OK; exactly the injected error
    // must show up in one of the two results.
    const HRESULT b = a == S_OK ? video_->CreateVideoProcessor(again, 0, &processor) : S_OK;
    EXPECT_EQ(a == E_OUTOFMEMORY || b == E_OUTOFMEMORY, true);
  }
  // A single zero dimension, here the input width, is enough for a refusal.
  const D3D11_VIDEO_PROCESSOR_CONTENT_DESC empty = content(0, 16, 16, 16);
  VideoCom<ID3D11VideoProcessorEnumerator> refused;
  EXPECT_EQ(video_->CreateVideoProcessorEnumerator(&empty, &refused), E_INVALIDARG);
}

TEST_F(D3D11VideoTest, ViewsAreCheckedLikeThePlatformChecksThem) {
  makeDevice();
  const D3D11_VIDEO_PROCESSOR_CONTENT_DESC desc = content(32, 16, 32, 16);
  VideoCom<ID3D11VideoProcessorEnumerator> enumerator;
  ASSERT_EQ(video_->CreateVideoProcessorEnumerator(&desc, &enumerator), S_OK);
  VideoCom<ID3D11Texture2D> nv12;
  nv12.p = texture(32, 16, DXGI_FORMAT_NV12, D3D11_BIND_DECODER | D3D11_BIND_SHADER_RESOURCE, 3);
  VideoCom<ID3D11Texture2D> plain;
  plain.p = texture(32, 16, DXGI_FORMAT_B8G8R8A8_UNORM, 0);
  VideoCom<ID3D11Texture2D> r8;
  r8.p = texture(32, 16, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE);

  // Slice 2 is the last of three and is accepted, slice 3 is one past the end. The other refusals
  // use the valid slice 0, so they come from the nonzero fourCC and from the R8 texture.
  struct InputCase {
    ID3D11Texture2D* texture;
    UINT slice;
    UINT fourCC;
    HRESULT hr;
  } inputs[] = {{nv12, 2, 0, S_OK}, {nv12, 3, 0, E_INVALIDARG}, {nv12, 0, 1, E_INVALIDARG}, {r8, 0, 0, E_INVALIDARG}};
  for (const InputCase& c : inputs) {
    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC d{c.fourCC, D3D11_VPIV_DIMENSION_TEXTURE2D, {0, c.slice}};
    VideoCom<ID3D11VideoProcessorInputView> view;
    EXPECT_EQ(video_->CreateVideoProcessorInputView(c.texture, enumerator, &d, &view), c.hr) << c.slice;
  }
  // An output view needs a BGRA render target.
  D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC out{D3D11_VPOV_DIMENSION_TEXTURE2D, {0}};
  VideoCom<ID3D11VideoProcessorOutputView> outputView;
  EXPECT_EQ(video_->CreateVideoProcessorOutputView(plain, enumerator, &out, &outputView), E_INVALIDARG);
  VideoCom<ID3D11Texture2D> target;
  target.p = texture(32, 16, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  // The same arguments fail once and then succeed, which ties the E_FAIL to the injection and not
  // to the target. The holder is still empty for the last call because the earlier ones are
  // expected to create nothing.
  injectFailure("CreateVideoProcessorOutputView", E_FAIL);
  EXPECT_EQ(video_->CreateVideoProcessorOutputView(target, enumerator, &out, &outputView), E_FAIL);
  EXPECT_EQ(video_->CreateVideoProcessorOutputView(target, enumerator, &out, &outputView), S_OK);
}

// Limited-range BT.601: (81, 90, 240) is red, (145, 54, 34) green, (41, 240,
// 110) blue, (235, 128, 128) white; the blit scales slice 1 of 3 into the
// destination rectangle and leaves the rest of the target alone.
TEST_F(D3D11VideoTest, BlitConvertsOneSliceIntoTheDestinationRectangle) {
  makeDevice();
  struct Case {
    uint8_t y, u, v;
    uint8_t b, g, r;
  } cases[] = {
      {81, 90, 240, 0, 0, 255}, {145, 54, 34, 0, 255, 0}, {41, 240, 110, 255, 0, 0}, {235, 128, 128, 255, 255, 255}};
  for (const Case& c : cases) {
    VideoCom<ID3D11Texture2D> frames;
    frames.p = texture(32, 16, DXGI_FORMAT_NV12, D3D11_BIND_DECODER, 3);
    fillNv12(frames, 32, 16, 1, c.y, c.u, c.v);
    // Slice 0 gets limited-range black, so a blit that ignored the view's array slice would
    // produce black instead of the expected colour.
    fillNv12(frames, 32, 16, 0, 16, 128, 128);
    const D3D11_VIDEO_PROCESSOR_CONTENT_DESC desc = content(32, 16, 20, 10);
    VideoCom<ID3D11VideoProcessorEnumerator> enumerator;
    VideoCom<ID3D11VideoProcessor> processor;
    ASSERT_EQ(video_->CreateVideoProcessorEnumerator(&desc, &enumerator), S_OK);
    ASSERT_EQ(video_->CreateVideoProcessor(enumerator, 0, &processor), S_OK);
    VideoCom<ID3D11Texture2D> target;
    target.p = texture(20, 10, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC od{D3D11_VPOV_DIMENSION_TEXTURE2D, {0}};
    VideoCom<ID3D11VideoProcessorOutputView> output;
    ASSERT_EQ(video_->CreateVideoProcessorOutputView(target, enumerator, &od, &output), S_OK);
    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC id{0, D3D11_VPIV_DIMENSION_TEXTURE2D, {0, 1}};
    VideoCom<ID3D11VideoProcessorInputView> input;
    ASSERT_EQ(video_->CreateVideoProcessorInputView(frames, enumerator, &id, &input), S_OK);
    // Right and bottom are exclusive, so the rectangle covers 16x8 pixels and the 32x16 frame is
    // halved in both directions. Columns 0 to 3 and rows 0 and 1 stay outside it.
    const RECT dest{4, 2, 20, 10};
    videoContext_->VideoProcessorSetStreamDestRect(processor, 0, 1, &dest);
    D3D11_VIDEO_PROCESSOR_STREAM stream{};
    stream.Enable = 1;
    stream.pInputSurface = input;
    ASSERT_EQ(videoContext_->VideoProcessorBlt(processor, output, 0, 1, &stream), S_OK);
    const std::vector<uint8_t> pixels = readBgra(target, 20, 10);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        const uint8_t* p = &pixels[(y * 20 + x) * 4];
        // Two comparisons are enough because the rectangle reaches the target's right and bottom
        // edges.
        const bool inside = x >= 4 && y >= 2;
        // Outside the rectangle all four channels, alpha included, must still be the zeros of the
        // newly created target; inside, alpha must be opaque.
        const uint8_t want[4] = {inside ? c.b : uint8_t{0}, inside ? c.g : uint8_t{0}, inside ? c.r : uint8_t{0},
                                 inside ? uint8_t{255} : uint8_t{0}};
        // The tolerance of 2 absorbs rounding in the conversion. For (81, 90, 240), red is about
        // 1.164 * 65 + 1.596 * 112 = 254.4, not quite 255, while green and blue fall slightly
        // below 0 and clamp.
        for (int k = 0; k < 4; ++k) ASSERT_NEAR(p[k], want[k], 2) << x << "," << y << " channel " << k;
      }
    // Injected only after the pixels are checked, and used up by the next call, so the following
    // colour's blit can succeed.
    injectFailure("VideoProcessorBlt", E_FAIL);
    EXPECT_EQ(videoContext_->VideoProcessorBlt(processor, output, 0, 1, &stream), E_FAIL);
  }
}

}  // namespace
