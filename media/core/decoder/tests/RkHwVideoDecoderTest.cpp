// The DXVA2 and Direct3D 11 decoders. Without emulation they refuse (this
// platform's FFmpeg has no such hardware) and the decoder-type walk falls
// back to software; with the emulated hardware every surface they hand out
// is compared with ffmpeg's own decode in the surface format, and the
// renderer-side download with ffmpeg's BGRA.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "media/core/decoder/IRkDecoder.h"
#include "media/core/decoder/IRkTrackDecoderEventCallback.h"
#include "media/core/decoder/RkD3D11Decoder.h"
#include "media/core/decoder/RkDecoderSelector.h"
#include "media/core/decoder/RkDxva2Decoder.h"
#include "media/core/device/IRkWindowsGpuToCpuConverter.h"
#include "media/core/device/RkDX11RendererExports.h"
#include "media/core/device/RkHardwareFrameDownload.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkD3D9TestDevice.h"
#include "media/core/testing/RkDecodeTestMedia.h"
#include "media/core/testing/RkDxvaModes.h"
#include "media/core/testing/RkEmulatedHwDecode.h"
#include "media/core/testing/RkTestMd5.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "platform/d3d9/StandIn.h"
#include "platform/module/Module.h"
#include "platform/window/Window.h"
#include "support/testing/TempDir.h"

namespace d3d9 = platform::d3d9;
using rkcore::testing::DemuxedStream;

namespace {

using namespace rkcore::testing::dxva_modes;

// A duration of 1.2 s at 25 fps gives 30 pictures of 320x240. The surface test hard-codes that
// picture size in its comparison loops, so a change here has to be made there too.
const std::vector<std::string> kSource = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1.2"};

// The lavfi input options have to come before the encoder options, because ffmpeg applies options
// to the file that follows them. A failure is reported with EXPECT, since gtest's ASSERT cannot be
// used in a function that returns a value; the caller then gets the empty path.
std::string testSourceMedia(const std::string& name, std::vector<std::string> encode) {
  std::vector<std::string> args = kSource;
  args.insert(args.end(), encode.begin(), encode.end());
  std::string error;
  const std::string path = rkcore::testing::referenceMedia(name, args, &error);
  EXPECT_FALSE(path.empty()) << error;
  return path;
}
// Two B-frames make the decoder reorder its output, and key frames are at most 12 pictures apart.
// The pts queue test requests the same file name with the same arguments, so keep the two in step.
std::string h264BframesFile() {
  return testSourceMedia("h264_bframes.mp4", {"-c:v", "libx264", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p"});
}
// The 10-bit source is what calls for P010 surfaces; the 8-bit clips call for NV12.
std::string hevc10File() {
  return testSourceMedia("hevc10.mkv", {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error"});
}
std::string hevc8File() {
  return testSourceMedia("hevc8.mkv", {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params", "log-level=error"});
}

// The renderer library's Direct3D 11 device, as an opaque token.
class FakeD3D11Device : public IRkVideoDevice {
 public:
  int GetDeviceType() override { return RK_VIDEO_DEVICE_D3D11; }
  uint32_t GetWindow() override { return 0; }
  int GetAdapterIndex() override { return 0; }
  bool IsNV12ConversionSupported() override { return false; }
  bool IsP010ConversionSupported() override { return false; }
  // Only the first field of the interface id is compared, and the pointer handed out is not
  // reference counted: it stays valid as long as this object does.
  bool QueryInterface(const RkInterfaceId& iid, void** out) override {
    if (!out || iid.data1 != rkIidID3D11Device().data1) return false;
    *out = &token;
    return true;
  }
  bool ResetDevice() override { return true; }
  // Its value is never read. Its address stands for the native device, so a test can tell that
  // exactly this pointer reached CheckSupport.
  int token = 0;
};

// What the stand-in renderer library's CheckSupport was asked and answers.
struct CheckSupportScript {
  bool answer = true;
  int calls = 0;
  void* videoDevice = nullptr;
};
// The module table holds plain function addresses, which cannot carry a fixture pointer, so the
// exported function finds its script here. It is set only between SetUp and TearDown, and
// ScriptedCheckSupport dereferences it without a check.
CheckSupportScript* g_check = nullptr;

bool ScriptedCheckSupport(ID3D11VideoDevice* videoDevice, int, int, int, int) {
  ++g_check->calls;
  g_check->videoDevice = videoDevice;
  return g_check->answer;
}
IRkWindowsGpuToCpuConverter* EmulatedConverter() { return rkcore::testing::createEmulatedD3D11Converter(); }

class RkHwVideoDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VANTEL_RUNTIME_DIR", (dir_.path() + "/rt").c_str(), 1);
    g_check = &check_;
    // Both 8-bit modes offer NV12 and the 10-bit mode P010, so each clip of the surface test finds
    // a mode that fits. This call also creates the window and device_.
    offer({{kH264E, {d3d9::D3DFMT_NV12}}, {kHevcMain, {d3d9::D3DFMT_NV12}}, {kHevcMain10, {d3d9::D3DFMT_P010}}});
  }
  // Decoders and frames are locals of the test bodies, so they are gone by now and nothing still
  // uses the device. The device goes before the window it was created on.
  void TearDown() override {
    device_.reset();
    if (window_) platform::window::destroyWindow(window_);
    d3d9::resetAdapters();
    d3d9::clearInjectedFailures();
    platform::module::resetOverridesForTesting();
    // The scripted exports read g_check, which is cleared below. Replacing them with an empty
    // table and hiding the module leaves the next test without a renderer library until it
    // installs one.
    platform::module::registerBuiltinModule("RkDX11Renderer.dll", {});
    platform::module::hideModuleForTesting("RkDX11Renderer.dll");
    rkResetRendererModuleCachesForTesting();
    g_check = nullptr;
  }
  // The adapter's decoders; the type-0 device is made on it.
  void offer(std::vector<d3d9::DecoderDeviceConfig> decoders) {
    // Starts from the default adapter and replaces only its decoder list, so the cases differ in
    // nothing but the modes offered.
    d3d9::AdapterConfig adapter = d3d9::defaultAdapter();
    adapter.decoderDevices = std::move(decoders);
    d3d9::setAdapters({adapter});
    // The old device was made on the previous adapter set-up, so it is dropped and a new one
    // created after setAdapters. Pointers taken from device_ before this call are dangling
    // afterwards.
    device_.reset();
    // The window survives repeated offers; only the first call creates it.
    if (!window_) window_ = platform::window::createWindow(320, 240);
    device_ = rkcore::testing::createD3D9VideoDevice(window_);
    ASSERT_NE(device_, nullptr);
  }
  void installRendererLibrary() {
    platform::module::resetOverridesForTesting();
    platform::module::registerBuiltinModule(
        "RkDX11Renderer.dll",
        {{"CheckSupport", reinterpret_cast<void*>(&ScriptedCheckSupport)},
         {"CreateWinD3D11GpuToCpuConverter", reinterpret_cast<void*>(&EmulatedConverter)}});
    // Without this reset, a lookup cached while the library was absent could still be used after
    // it is installed.
    rkResetRendererModuleCachesForTesting();
  }
  // Configures but does not open. Configuring has to succeed even with a null or mismatched
  // device, because the tests expect the refusal from open().
  std::unique_ptr<IRkDecoder> decoder(int type, const DemuxedStream& stream, IRkVideoDevice* device,
                                      int rotation = 0) {
    std::unique_ptr<IRkDecoder> made(createLowLevelDecoder(type));
    RkLowLevelDecoderConfigs config;
    config.codecParameters = stream.params;
    config.surface = device;
    config.rotation = rotation;
    EXPECT_EQ(made->configure(config), RK_OK);
    return made;
  }

  vantel::testing::TempDir dir_;
  platform::window::WindowId window_ = 0;
  std::unique_ptr<IRkVideoDevice> device_;
  FakeD3D11Device d3d11_;
  CheckSupportScript check_;
};

// No emulation is set up here, so 105 (DXVA2) and 106 (Direct3D 11) both fail to open and 101, the
// software decoder, is what remains.
TEST_F(RkHwVideoDecoderTest, WithoutHardwareTheWalkFallsBackToSoftware) {
  auto stream = rkcore::testing::demuxFirstStream(h264BframesFile(), 0);
  ASSERT_NE(stream, nullptr);
  RkCoreLogCapture capture;
  for (int type : {105, 106}) {
    auto made = decoder(type, *stream, type == 105 ? device_.get() : static_cast<IRkVideoDevice*>(&d3d11_));
    EXPECT_EQ(made->open(), RK_ERROR_GENERAL_FAILED);
    EXPECT_FALSE(made->isOpened());
  }
  // 27 is FFmpeg's codec id for H.264.
  EXPECT_TRUE(capture.contains("no hw config found for this codec, codec_id = 27"));

  class Hooks : public RkDecoderSelector::Hooks {
   public:
    int32_t selectorMediaType() const override { return RK_MEDIA_TYPE_VIDEO; }
    RkLowLevelDecoderConfigs lowLevelDecoderConfigs(int32_t, const RkDecCodecParamsHolder& holder,
                                                    const RkTrackDecoderConfig& config) override {
      RkLowLevelDecoderConfigs configs;
      configs.codecParameters = holder.codecParameters;
      configs.surface = config.surface;
      return configs;
    }
  } hooks;
  // Records both notifications in one list, so the test can check their order relative to each
  // other as well as their arguments.
  class Events : public IRkTrackDecoderEventCallback {
   public:
    void onDecoderTypeWillChange(int a, int b) override { log.push_back("will(" + std::to_string(a) + "," + std::to_string(b) + ")"); }
    void onDecoderTypeChanged(int a, int b) override { log.push_back("changed(" + std::to_string(a) + "," + std::to_string(b) + ")"); }
    void onPassThroughStateChanged(int) override {}
    std::vector<std::string> log;
  } events;
  RkDecoderSelector selector("video", hooks);
  RkDecoderSelector::InitParams init;
  init.holder.setCodecParameters(stream->params);
  init.config.surface = device_.get();
  init.events = &events;
  // The strategy list has to be built before the walk, which tries its entries from front to back.
  selector.rebuildStrategy(init.holder, init.config);
  ASSERT_EQ(selector.strategyList(), RkDecoderTypeList({105, 106, 101}));
  EXPECT_EQ(selector.initDecoderFromStrategy(init), RK_OK);
  EXPECT_EQ(selector.currentType(), 101);
  // Each attempt is announced with the type tried before it, and -1 stands for none yet. Only the
  // successful open reports a change, and it names 106, the last type tried, as the old one.
  EXPECT_EQ(events.log,
            std::vector<std::string>({"will(-1,105)", "will(105,106)", "will(106,101)", "changed(106,101)"}));
  EXPECT_TRUE(capture.contains("Open decoder failed:11000001."));
}

struct SurfaceCase {
  const char* name;
  int type;
  bool tenBit;
};

class RkHwSurfaces : public RkHwVideoDecoderTest, public ::testing::WithParamInterface<SurfaceCase> {};

TEST_P(RkHwSurfaces, EverySurfaceEqualsFFmpegsDecode) {
  const SurfaceCase& c = GetParam();
  rkcore::testing::ScopedEmulatedHwDecode emulation;
  installRendererLibrary();
  const std::string path = c.tenBit ? hevc10File() : h264BframesFile();
  auto stream = rkcore::testing::demuxFirstStream(path, 0);
  ASSERT_NE(stream, nullptr);
  // The reference uses the surface's own pixel layout, so the hashes can match only if the decode
  // is bit-exact.
  const std::vector<std::string> expected = rkcore::testing::referenceFrameMd5(path, c.tenBit ? "p010le" : "nv12");
  // Without this, an empty reference and a decode that yields no frames would compare as equal.
  ASSERT_FALSE(expected.empty());
  IRkVideoDevice* device = c.type == 105 ? device_.get() : static_cast<IRkVideoDevice*>(&d3d11_);
  // The rotation is only carried along as a frame property: the width checked below stays 320 and
  // the hashes are those of the unrotated picture.
  auto made = decoder(c.type, *stream, device, 90);
  ASSERT_EQ(made->open(), RK_OK);
  if (c.type == 106) {
    EXPECT_EQ(check_.calls, 1);
    EXPECT_EQ(check_.videoDevice, &d3d11_.token);
  }
  int result = -1;
  std::vector<RkFrame*> frames = rkcore::testing::decodeAll(made.get(), *stream, &result);
  EXPECT_EQ(result, RK_OK);
  // Fatal, because the loop below indexes expected with the frame number.
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    RkFrame* frame = frames[i];
    EXPECT_EQ(frame->format, c.type == 105 ? RK_PIX_FMT_DXVA2_VLD : RK_PIX_FMT_D3D11);
    EXPECT_EQ(frame->videoDevice, device);
    EXPECT_EQ(frame->rotation, 90);
    EXPECT_EQ(frame->width, 320);
    if (c.type == 105) {
      // FFmpeg's convention for DXVA2 frames puts the surface pointer in data[3]. For Direct3D 11
      // frames data[0] is the texture and data[1] the index of the slice within it.
      EXPECT_NE(frame->data[3], nullptr);
    } else {
      EXPECT_NE(frame->data[0], nullptr);
      // The slice indices run from 0 to 7 and start over, so frame 9 is expected in slice 1.
      EXPECT_EQ(reinterpret_cast<intptr_t>(frame->data[1]), static_cast<intptr_t>(i % 8));
    }
    EXPECT_EQ(rkcore::testing::md5Hex(rkcore::testing::hardwareFrameBytes(frame)), expected[i]) << "frame " << i;
  }

  // Downloaded to BGRA (the renderer's path for snapshots and callbacks), the
  // pictures stay close to ffmpeg's own BGRA conversion. The emulation's
  // libswscale download must be as good as ffmpeg's; the Direct3D 9 stand-in's
  // own download (its filter and matrix differ) only near it.
  const std::vector<uint8_t> reference = rkcore::testing::referenceRawVideo(path, "bgra");
  const size_t pictureBytes = 320u * 240u * 4u;
  ASSERT_EQ(reference.size(), pictureBytes * frames.size());
  // Returns one PSNR for the whole clip: squared differences are summed over every frame and
  // divided once at the end, so a single bad frame is averaged with the others.
  auto psnrOf = [&](RkGpuToCpuConverterHolder& holder, int expectedType) {
    double squared = 0;
    size_t samples = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      RkFrame* bgra = nullptr;
      EXPECT_EQ(downloadHardwareFrame(holder, frames[i], 0, 0, &bgra), RK_OK);
      // 0 dB is below both thresholds used here, so a failed download also fails the comparison.
      if (!bgra) return 0.0;
      EXPECT_EQ(bgra->format, RK_PIX_FMT_BGRA);
      EXPECT_EQ(holder->GetType(), expectedType);
      for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
          for (int ch = 0; ch < 3; ++ch) {
            // The download may pad its rows, hence linesize, while the reference is tightly
            // packed. For frame 1, y 2, x 3, ch 1 the reference index is 307200 + 643 * 4 + 1 =
            // 309773. Channel 3, alpha, is left out.
            const double d = double(bgra->data[0][y * bgra->linesize[0] + x * 4 + ch]) -
                             reference[i * pictureBytes + (y * 320 + x) * 4 + ch];
            squared += d * d;
            ++samples;
          }
      rkFrameFree(&bgra);
    }
    // The floor avoids a division by zero for identical pictures and caps the result near 138 dB.
    // The 40 dB limit below corresponds to a mean squared error of about 6.5, the 25 dB limit to
    // about 206.
    return 10.0 * std::log10(255.0 * 255.0 / std::max(squared / samples, 1e-9));
  };
  RkGpuToCpuConverterHolder emulated(c.type == 105 ? rkcore::testing::createEmulatedD3D9Converter()
                                                   : rkcore::testing::createEmulatedD3D11Converter());
  const double psnr = psnrOf(emulated, c.type == 105 ? 1 : 2);
  EXPECT_GT(psnr, 40.0) << c.name;
  std::printf("%s: emulated BGRA download PSNR %.2f dB over %zu frames\n", c.name, psnr, frames.size());
  if (c.type == 105) {
    // This holder is given no converter, so the download has to supply one itself; type 1 shows
    // that it is the Direct3D 9 kind.
    RkGpuToCpuConverterHolder standIn;
    const double standInPsnr = psnrOf(standIn, 1);
    EXPECT_GT(standInPsnr, 25.0) << c.name;
    std::printf("%s: Direct3D 9 stand-in download PSNR %.2f dB\n", c.name, standInPsnr);
  }
  // The frames are kept until here because both download passes read their surfaces.
  rkcore::testing::releaseFrames(frames);
}

// The case names become part of the test names, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Emulated, RkHwSurfaces,
                         ::testing::Values(SurfaceCase{"dxva2_h264_nv12", 105, false},
                                           SurfaceCase{"dxva2_hevc10_p010", 105, true},
                                           SurfaceCase{"d3d11_h264_nv12", 106, false},
                                           SurfaceCase{"d3d11_hevc10_p010", 106, true}),
                         [](const ::testing::TestParamInfo<SurfaceCase>& info) { return std::string(info.param.name); });

TEST_F(RkHwVideoDecoderTest, WrongDeviceIsRefusedBeforeFFmpeg) {
  rkcore::testing::ScopedEmulatedHwDecode emulation;
  // With the library in place and willing, the device is the only reason left for a refusal.
  installRendererLibrary();
  auto stream = rkcore::testing::demuxFirstStream(h264BframesFile(), 0);
  ASSERT_NE(stream, nullptr);
  const struct {
    int type;
    IRkVideoDevice* device;
  } cases[] = {{105, &d3d11_}, {106, device_.get()}, {105, nullptr}, {106, nullptr}};
  for (const auto& c : cases) {
    auto made = decoder(c.type, *stream, c.device);
    EXPECT_EQ(made->open(), RK_ERROR_GENERAL_FAILED) << c.type;
    // Neither a device context nor a CheckSupport call may appear, which shows that the device is
    // checked ahead of both.
    EXPECT_EQ(emulation->liveDeviceContexts, 0);
    EXPECT_EQ(check_.calls, 0);
  }
}

TEST_F(RkHwVideoDecoderTest, Dxva2NeedsAModeForCodecProfileAndSurfaceFormat) {
  rkcore::testing::ScopedEmulatedHwDecode emulation;
  const std::string high10 =
      testSourceMedia("h264_high10.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p10le", "-profile:v", "high10"});
  const struct {
    const char* name;
    std::string path;
    std::vector<d3d9::DecoderDeviceConfig> decoders;
    int expected;
  } cases[] = {
      {"H.264 high", h264BframesFile(), {{kH264E, {d3d9::D3DFMT_NV12}}}, RK_OK},
      {"H.264 high 10 is not in the mode's profiles", high10,
       {{kH264E, {d3d9::D3DFMT_NV12, d3d9::D3DFMT_P010}}}, RK_ERROR_GENERAL_FAILED},
      {"H.264 without its GUID", h264BframesFile(), {{kHevcMain, {d3d9::D3DFMT_NV12}}}, RK_ERROR_GENERAL_FAILED},
      {"H.264 mode without NV12", h264BframesFile(), {{kH264E, {d3d9::D3DFMT_P010}}}, RK_ERROR_GENERAL_FAILED},
      {"HEVC 10-bit with P010", hevc10File(), {{kHevcMain10, {d3d9::D3DFMT_P010}}}, RK_OK},
      {"HEVC 10-bit offered only NV12", hevc10File(), {{kHevcMain10, {d3d9::D3DFMT_NV12}}}, RK_ERROR_GENERAL_FAILED},
      {"HEVC 8-bit with NV12", hevc8File(), {{kHevcMain, {d3d9::D3DFMT_NV12}}}, RK_OK},
      {"HEVC 8-bit offered only P010", hevc8File(), {{kHevcMain, {d3d9::D3DFMT_P010}}}, RK_ERROR_GENERAL_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The decoder of the previous round was destroyed at the end of its iteration, so replacing
    // the device here leaves no decoder pointing at the old one.
    offer(c.decoders);
    auto stream = rkcore::testing::demuxFirstStream(c.path, 0);
    ASSERT_NE(stream, nullptr);
    auto made = decoder(105, *stream, device_.get());
    EXPECT_EQ(made->open(), c.expected);
    EXPECT_EQ(made->isOpened(), c.expected == RK_OK);
    // The decoder is still alive at this point: a successful open holds one context, and a refused
    // one must already have given it back.
    EXPECT_EQ(emulation->liveDeviceContexts, c.expected == RK_OK ? 1 : 0);
  }
}

TEST_F(RkHwVideoDecoderTest, Direct3D11NeedsTheRendererLibrary) {
  rkcore::testing::ScopedEmulatedHwDecode emulation;
  auto stream = rkcore::testing::demuxFirstStream(h264BframesFile(), 0);
  ASSERT_NE(stream, nullptr);
  // No library: every open fails, and the device context goes again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto made = decoder(106, *stream, &d3d11_);
    EXPECT_EQ(made->open(), RK_ERROR_GENERAL_FAILED);
    EXPECT_EQ(emulation->liveDeviceContexts, 0);
  }
  // The library refuses the stream.
  installRendererLibrary();
  check_.answer = false;
  auto refused = decoder(106, *stream, &d3d11_);
  EXPECT_EQ(refused->open(), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(check_.calls, 1);
  // The refused decoder still exists, so the context was released by the failed open and not by
  // the destructor.
  EXPECT_EQ(emulation->liveDeviceContexts, 0);
  // The library without the entry point.
  platform::module::hideExportForTesting("RkDX11Renderer.dll", "CheckSupport");
  // The entry point may have been cached by the previous open; the reset makes the next one look
  // it up again and miss it.
  rkResetRendererModuleCachesForTesting();
  // The script would now accept the stream, so the failure can come only from the absent entry
  // point. The call count staying at 1 confirms that the function was not reached.
  check_.answer = true;
  auto noEntry = decoder(106, *stream, &d3d11_);
  EXPECT_EQ(noEntry->open(), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(check_.calls, 1);
}

TEST_F(RkHwVideoDecoderTest, DeviceContextLivesUntilDestruction) {
  rkcore::testing::ScopedEmulatedHwDecode emulation;
  auto stream = rkcore::testing::demuxFirstStream(h264BframesFile(), 0);
  ASSERT_NE(stream, nullptr);
  auto made = decoder(105, *stream, device_.get());
  ASSERT_EQ(made->open(), RK_OK);
  // Opening twice without a close is refused, and the context of the first open stays in place.
  EXPECT_EQ(made->open(), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_EQ(emulation->liveDeviceContexts, 1);
  EXPECT_EQ(made->close(), RK_OK);
  // Closing keeps the context; only another open or the destructor lets go of it.
  EXPECT_EQ(emulation->liveDeviceContexts, 1);
  // Opened again, it binds a fresh context in place of the old one.
  ASSERT_EQ(made->open(), RK_OK);
  EXPECT_EQ(emulation->liveDeviceContexts, 1);
  made.reset();
  EXPECT_EQ(emulation->liveDeviceContexts, 0);
  // A failing context set-up drops the context at once.
  emulation->initResult = -22;
  auto failing = decoder(105, *stream, device_.get());
  EXPECT_EQ(failing->open(), RK_ERROR_GENERAL_FAILED);
  // The failing decoder has not been destroyed yet, so this zero comes from open() cleaning up
  // after itself.
  EXPECT_EQ(emulation->liveDeviceContexts, 0);
}

TEST_F(RkHwVideoDecoderTest, Dxva2RetriesARefusedPacketOnce) {
  rkcore::testing::ScopedEmulatedHwDecode emulation;
  installRendererLibrary();
  auto stream = rkcore::testing::demuxFirstStream(h264BframesFile(), 0);
  ASSERT_NE(stream, nullptr);
  RkCoreLogCapture capture;
  // FFmpeg reports system errors as negated errno values, and EPERM is 1.
  const int kEperm = -1;
  for (int type : {105, 106}) {
    SCOPED_TRACE(type);
    auto made = decoder(type, *stream, type == 105 ? device_.get() : static_cast<IRkVideoDevice*>(&d3d11_));
    ASSERT_EQ(made->open(), RK_OK);
    // The counter runs on across both decoder types, so the check below uses the difference.
    const int before = emulation->sendCalls();
    // Refused once, then taken: only DXVA2 retries.
    emulation->scriptSends({kEperm, 0});
    EXPECT_EQ(made->sendOnePacket(stream->packets[0]), type == 105 ? RK_OK : RK_ERROR_DECODE_SEND_PACKET_FAILED);
    EXPECT_EQ(emulation->sendCalls() - before, type == 105 ? 2 : 1);
    // Direct3D 11 gave up after the first result, leaving the scripted 0 unused. Clearing the
    // script keeps it from answering a later send.
    emulation->scriptSends({});
    // Refused twice: the failure with a dump of the packet.
    emulation->scriptSends({kEperm, kEperm});
    // Drops what has been logged so far, including Direct3D 11's failure just above, so the
    // messages checked below must come from the next send.
    capture.take();
    EXPECT_EQ(made->sendOnePacket(stream->packets[1]), RK_ERROR_DECODE_SEND_PACKET_FAILED);
    EXPECT_TRUE(capture.contains("failed to avcodec_send_packet!! code="));
    EXPECT_TRUE(capture.contains("avcodec_send_packet video fail"));
    emulation->scriptSends({});
  }
}

}  // namespace
