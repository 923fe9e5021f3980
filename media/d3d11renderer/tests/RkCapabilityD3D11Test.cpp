// The capability probe and the decoder-profile check on configured stand-in
// machines: decode caps from the adapter's profiles, HDR caps 8, 9, 12 and 13
// from the output under the window, an Intel processor's HDR10 metadata cap
// and the shader formats, the adapter text without its blanks, a failed
// device keeping the earlier answers; CheckSupport walks its mode table with
// FFmpeg's codec ids, profiles and pixel formats.
#include <gtest/gtest.h>

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/core/device/RkDX11RendererExports.h"
#include "media/d3d11renderer/RkCapabilityD3D11.h"
#include "media/d3d11renderer/RkComPtr.h"
#include "platform/d3d11/D3D11Video.h"
#include "platform/d3d11/StandIn.h"
#include "platform/window/Window.h"

using namespace platform::d3d11;

namespace {

constexpr GUID kH264E = {0x1B81BE68, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
constexpr GUID kVc1D2010 = {0x1B81BEA4, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
constexpr GUID kHevcMain = {0x5B11D51B, 0x2F4C, 0x4452, {0xBC, 0xC3, 0x09, 0xF2, 0xA1, 0x16, 0x0C, 0xC0}};
constexpr GUID kHevcMain10 = {0x107AF0E0, 0xEF1A, 0x4D19, {0xAB, 0xA8, 0x67, 0xA1, 0x63, 0x07, 0x3D, 0x13}};
constexpr GUID kVp9Profile2 = {0xA4C749EF, 0x6ECF, 0x48AA, {0x84, 0x48, 0x50, 0xA7, 0xA1, 0x16, 0x5F, 0xF7}};
// Matches none of the profiles above, so it can show that an unknown one is passed over.
constexpr GUID kUnknownProfile = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

class RkCapabilityD3D11Test : public ::testing::Test {
 protected:
  // The machine and the injected failures are global state; left in place, they would reach the
  // next test.
  void TearDown() override {
    resetMachine();
    clearInjectedFailures();
  }
  // The video device of a new device on the current machine.
  RkComPtr<platform::d3d11::ID3D11VideoDevice> videoDevice() {
    RkComPtr<ID3D11Device> device;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                device.put(), nullptr, nullptr),
              S_OK);
    RkComPtr<platform::d3d11::ID3D11VideoDevice> video;
    // The queried interface carries its own reference, so it stays usable after `device` is
    // released on return.
    if (device) device->QueryInterface(IID_ID3D11VideoDevice, video.putVoid());
    return video;
  }
};

// A case is supported only when its codec and profile lead to an offered decoder profile and that
// profile lists the surface format asked for. HEVC Main 10 shows the last step: the profile is
// offered with P010 alone, so the 10-bit pixel format passes and the 8-bit one, which asks for
// NV12, does not.
TEST_F(RkCapabilityD3D11Test, CheckSupportWalksTheModeTable) {
  MachineConfig machine = defaultMachine();
  machine.adapters[0].decoderProfiles = {
      {kH264E, {DXGI_FORMAT_NV12}}, {kVc1D2010, {DXGI_FORMAT_NV12}}, {kHevcMain10, {DXGI_FORMAT_P010}}};
  setMachine(machine);
  RkComPtr<platform::d3d11::ID3D11VideoDevice> video = videoDevice();
  ASSERT_TRUE(video);
  auto* opaque = reinterpret_cast<::ID3D11VideoDevice*>(video.get());
  struct Case {
    const char* name;
    int codec, flags, profile, pixelFormat;
    bool supported;
  } cases[] = {
      {"H.264 baseline", AV_CODEC_ID_H264, 0, FF_PROFILE_H264_BASELINE, AV_PIX_FMT_YUV420P, false},
      {"H.264 baseline, mismatch allowed", AV_CODEC_ID_H264, AV_HWACCEL_FLAG_ALLOW_PROFILE_MISMATCH,
       FF_PROFILE_H264_BASELINE, AV_PIX_FMT_YUV420P, true},
      {"H.264 high", AV_CODEC_ID_H264, 0, FF_PROFILE_H264_HIGH, AV_PIX_FMT_YUV420P, true},
      {"H.264 constrained baseline", AV_CODEC_ID_H264, 0, FF_PROFILE_H264_CONSTRAINED_BASELINE, AV_PIX_FMT_YUV420P,
       true},
      {"VC-1 any profile", AV_CODEC_ID_VC1, 0, 99, AV_PIX_FMT_YUV420P, true},
      {"WMV3 any profile", AV_CODEC_ID_WMV3, 0, -1, AV_PIX_FMT_YUV420P, true},
      {"HEVC Main 10 asks for P010", AV_CODEC_ID_HEVC, 0, FF_PROFILE_HEVC_MAIN_10, AV_PIX_FMT_YUV420P10LE, true},
      {"HEVC Main 10 in 8 bits asks for NV12", AV_CODEC_ID_HEVC, 0, FF_PROFILE_HEVC_MAIN_10, AV_PIX_FMT_YUV420P, false},
      {"HEVC Main not offered", AV_CODEC_ID_HEVC, 0, FF_PROFILE_HEVC_MAIN, AV_PIX_FMT_YUV420P, false},
      {"VP9 not offered", AV_CODEC_ID_VP9, 0, FF_PROFILE_VP9_0, AV_PIX_FMT_YUV420P, false},
      {"MPEG-4 not in the table", AV_CODEC_ID_MPEG4, 4, 0, AV_PIX_FMT_YUV420P, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckSupport(opaque, c.codec, c.flags, c.profile, c.pixelFormat), c.supported) << c.name;
  // The H.264 high case passed in the loop above, so the refusal that follows comes from the
  // failed profile read.
  injectFailure("GetVideoDecoderProfile", E_FAIL);
  EXPECT_FALSE(CheckSupport(opaque, AV_CODEC_ID_H264, 0, FF_PROFILE_H264_HIGH, AV_PIX_FMT_YUV420P));
  EXPECT_FALSE(CheckSupport(nullptr, AV_CODEC_ID_H264, 0, FF_PROFILE_H264_HIGH, AV_PIX_FMT_YUV420P));

  resetMachine();  // no profiles at all
  RkComPtr<platform::d3d11::ID3D11VideoDevice> bare = videoDevice();
  // Flag 4 is the value of AV_HWACCEL_FLAG_ALLOW_PROFILE_MISMATCH, so a strict profile check is
  // not what refuses this one.
  EXPECT_FALSE(CheckSupport(reinterpret_cast<::ID3D11VideoDevice*>(bare.get()), AV_CODEC_ID_H264, 4,
                            FF_PROFILE_H264_HIGH, AV_PIX_FMT_YUV420P));
}

// The expected caps add up: 8 is there in every row, an HDR10 output adds 1, and vendor 0x8086
// with feature cap 0x800 adds 4, so both together give 8 + 1 + 4 = 13. Taking away either 10-bit
// render target drops the answer back to 8, even with the HDR output and the feature cap present.
TEST_F(RkCapabilityD3D11Test, HdrCapsFollowOutputVendorProcessorAndShaderFormats) {
  struct Case {
    const char* name;
    UINT vendor;
    UINT featureCaps;
    bool hdrOutput;
    DXGI_FORMAT lacking;  // a format whose render-target support is taken away
    int hdrCaps;
  } cases[] = {
      {"plain SDR", 0x1414, 0, false, DXGI_FORMAT_UNKNOWN, 8},
      {"HDR10 display", 0x10DE, 0x800, true, DXGI_FORMAT_UNKNOWN, 9},
      {"Intel processor with HDR10 metadata", 0x8086, 0x800, false, DXGI_FORMAT_UNKNOWN, 12},
      {"Intel and an HDR10 display", 0x8086, 0x800, true, DXGI_FORMAT_UNKNOWN, 13},
      {"Intel without the feature cap", 0x8086, 0, true, DXGI_FORMAT_UNKNOWN, 9},
      {"no P010 render target", 0x8086, 0x800, true, DXGI_FORMAT_P010, 8},
      {"no R10G10B10A2 render target", 0x8086, 0x800, true, DXGI_FORMAT_R10G10B10A2_UNORM, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineConfig machine = defaultMachine();
    // A reference, so the edits below land in `machine` before setMachine installs it.
    AdapterConfig& adapter = machine.adapters[0];
    adapter.vendorId = c.vendor;
    adapter.videoProcessorFeatureCaps = c.featureCaps;
    if (c.hdrOutput) adapter.outputs[0].colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
    // Clears the render-target bit alone; the rest of the format's default support stays.
    if (c.lacking != DXGI_FORMAT_UNKNOWN)
      adapter.formatSupport[c.lacking] = defaultFormatSupport(c.lacking) & ~D3D11_FORMAT_SUPPORT_RENDER_TARGET;
    setMachine(machine);
    // A new probe for each case, because a probe keeps its earlier answers when a reset fails.
    RkCapabilityD3D11 probe;
    EXPECT_EQ(probe.GetCapabilityType(), 3);
    ASSERT_EQ(probe.TryResetDevice(), 0);
    EXPECT_EQ(probe.GetHdrCaps(), c.hdrCaps);
  }
}

TEST_F(RkCapabilityD3D11Test, TheOutputUnderTheWindowDecides) {
  MachineConfig machine = defaultMachine();
  OutputConfig hdr;
  hdr.deviceName = u"\\\\.\\DISPLAY2";
  // Starts at x = 1920, so the cases below can place the window on either side of that edge or
  // across it.
  hdr.desktop = RECT{1920, 0, 3840, 1080};
  hdr.colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
  machine.adapters[0].outputs.push_back(hdr);
  setMachine(machine);
  const platform::window::WindowId window = platform::window::createWindow(640, 360);
  // The output holding the larger part of the window wins. The window is 640 wide: at x = 1700 it
  // has 220 columns left of 1920 and 420 right of it, so the HDR output answers with 9; at x =
  // 1500 the shares are swapped and the answer is 8. Without a window the answer is that of the
  // plain first output.
  struct Case {
    bool setWindow;
    int32_t left, top;
    int hdrCaps;
  } cases[] = {{false, 0, 0, 8}, {true, 100, 100, 8}, {true, 2000, 100, 9}, {true, 1700, 0, 9}, {true, 1500, 0, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left));
    ASSERT_TRUE(platform::window::moveWindow(window, c.left, c.top));
    RkCapabilityD3D11 probe;
    if (c.setWindow) probe.SetWindow(window);
    ASSERT_EQ(probe.TryResetDevice(), 0);
    EXPECT_EQ(probe.GetHdrCaps(), c.hdrCaps);
  }
  platform::window::destroyWindow(window);
}

TEST_F(RkCapabilityD3D11Test, DecodeCapsAdapterTextAndAFailedDevice) {
  MachineConfig machine = defaultMachine();
  // Blanks at both ends are to go while those between the words stay.
  machine.adapters[0].description = u"   Vantel GPU 7  ";
  // Three known profiles give the three bits expected below, and the unknown one adds none.
  machine.adapters[0].decoderProfiles = {{kH264E, {DXGI_FORMAT_NV12}},
                                         {kHevcMain, {DXGI_FORMAT_NV12}},
                                         {kVp9Profile2, {DXGI_FORMAT_P010}},
                                         {kUnknownProfile, {DXGI_FORMAT_NV12}}};
  machine.adapters[0].outputs[0].colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
  setMachine(machine);
  // The factory hands over ownership, so the unique_ptr deletes the probe through its interface.
  std::unique_ptr<IRkCapabilityD3D> probe(CreateCapabilityD3D11());
  ASSERT_NE(probe, nullptr);
  // Before the first reset there is no adapter text.
  EXPECT_EQ(probe->GetAdapterInfo(), u"");
  ASSERT_EQ(probe->TryResetDevice(), 0);
  EXPECT_EQ(probe->GetDecodeCaps(), 0x1 | 0x2 | 0x10);
  EXPECT_EQ(probe->GetHdrCaps(), 9);
  EXPECT_EQ(probe->GetAdapterInfo(), u"Vantel GPU 7");

  // A device that cannot be made: -1, and the earlier answers stay.
  resetMachine();
  // The default machine has no decoder profiles, so decode caps still at 0x13 (0x1 | 0x2 | 0x10)
  // show that the failed reset overwrote nothing.
  injectFailure("D3D11CreateDevice", E_FAIL);
  EXPECT_EQ(probe->TryResetDevice(), -1);
  EXPECT_EQ(probe->GetDecodeCaps(), 0x13);
  EXPECT_EQ(probe->GetHdrCaps(), 9);
  EXPECT_EQ(probe->GetAdapterInfo(), u"Vantel GPU 7");

  // A failed profile read ends the walk with what was gathered.
  setMachine(machine);
  injectFailure("GetVideoDecoderProfile", E_FAIL);
  // The reset still reports success, since the device itself was made. The decode caps are
  // gathered afresh, so a failure at the first read leaves 0 and not the earlier 0x13.
  ASSERT_EQ(probe->TryResetDevice(), 0);
  EXPECT_EQ(probe->GetDecodeCaps(), 0);
}

}  // namespace
