// The read-back converter: hardware NV12 frames come back as BGRA frames of
// the asked size, close to ffmpeg's bilinear scaling; a frame or a request
// larger than the current set-up gets a new one (the set-up used to be kept
// per device, and the copy then ran past its staging texture); refusals leave
// the caller's pointer alone; a new device gets a new set-up; failures after
// the set-up keep it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "media/core/testing/RkRendererTestUtil.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/d3d11renderer/RkLibraryFrames.h"
#include "media/d3d11renderer/RkWinD3D11GpuToCpuConverter.h"
#include "media/d3d11renderer/testing/RkD3D11TestFrames.h"
#include "media/d3d11renderer/testing/RkD3D11TestWindow.h"
#include "platform/d3d11/StandIn.h"

using namespace platform::d3d11;
using rendertest::convertRaw;
using rendertest::lavfiFrame;
using rendertest::psnr;

namespace {

constexpr const char* kBilinear = "bilinear+full_chroma_int+accurate_rnd";

struct FrameRelease {
  void operator()(RkFrame* frame) const { rkdx11::rkFrameRelease(frame); }
};
using FramePtr = std::unique_ptr<RkFrame, FrameRelease>;

// A video device of another kind (a Direct3D 9 one answers type 0).
class OtherKindOfDevice final : public IRkVideoDevice {
 public:
  int GetDeviceType() override { return RK_VIDEO_DEVICE_D3D9; }
  uint32_t GetWindow() override { return 0; }
  int GetAdapterIndex() override { return 0; }
  bool IsNV12ConversionSupported() override { return false; }
  bool IsP010ConversionSupported() override { return false; }
  bool QueryInterface(const RkInterfaceId&, void**) override { return false; }
  bool ResetDevice() override { return false; }
};

// A hand-made NV12 hardware frame: testsrc2 of w x h in slice 1 of a
// two-slice decoder array of the window's device.
struct HardwarePicture {
  HardwarePicture(RkD3D11TestWindow& window, int w, int h)
      : nv12(lavfiFrame("testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h), "nv12")),
        array(window.yuvArray(DXGI_FORMAT_NV12, w, h, 2, 1, nv12)),
        frame(rkTestHardwareFrame(array, 1, w, h, 0)) {
    frame.frame.videoDevice = window.device();
  }
  std::string nv12;
  ID3D11Texture2D* array;
  RkTestFrame frame;
};

class RkWinD3D11GpuToCpuConverterTest : public ::testing::Test {
 protected:
  void TearDown() override { clearInjectedFailures(); }
};

TEST_F(RkWinD3D11GpuToCpuConverterTest, ReadsBackAtEachSizeAndRemakesTheSetUpForALargerOne) {
  RkD3D11TestWindow window(64, 64);
  ASSERT_NE(window.device(), nullptr);
  HardwarePicture small(window, 1280, 720);
  HardwarePicture large(window, 1920, 1080);
  RkWinD3D11GpuToCpuConverter converter;
  EXPECT_EQ(converter.GetType(), 2);
  struct Case {
    HardwarePicture* picture;
    int requestW, requestH;
    int w, h;
  } cases[] = {{&small, 0, 0, 1280, 720},  {&small, 640, 360, 640, 360}, {&small, 1920, 1080, 1920, 1080},
               {&large, 0, 0, 1920, 1080}, {&small, -1, 360, 1280, 720}, {&large, 640, 360, 640, 360}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture->frame.frame.width) + " asked " + std::to_string(c.requestW) + "x" +
                 std::to_string(c.requestH));
    RkFrame* made = nullptr;
    ASSERT_EQ(converter.Convert(c.picture->frame.get(), c.requestW, c.requestH, &made), 0);
    FramePtr result(made);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->format, RK_PIX_FMT_BGRA);
    EXPECT_EQ(result->width, c.w);
    EXPECT_EQ(result->height, c.h);
    EXPECT_EQ(result->linesize[0], c.w * 4);
    ASSERT_NE(result->ownership, nullptr);
    EXPECT_EQ(result->ownership->refCount->count, 1);
    const int fw = c.picture->frame.frame.width, fh = c.picture->frame.frame.height;
    const std::string expected = convertRaw(
        c.picture->nv12, "nv12", fw, fh, "bgra",
        "scale=" + std::to_string(c.w) + ":" + std::to_string(c.h) + ":in_color_matrix=bt601:in_range=tv", kBilinear);
    ASSERT_EQ(expected.size(), size_t(c.w) * c.h * 4);
    const double db = psnr(result->data[0], reinterpret_cast<const uint8_t*>(expected.data()), size_t(c.w) * c.h);
    EXPECT_GT(db, 35.0);
    std::printf("read-back %dx%d -> %dx%d: %.2f dB\n", fw, fh, c.w, c.h, db);
    RecordProperty("psnr_" + std::to_string(fw) + "_to_" + std::to_string(c.w) + "x" + std::to_string(c.h),
                   std::to_string(db));
  }
}

TEST_F(RkWinD3D11GpuToCpuConverterTest, RefusedFramesLeaveTheOutPointerAlone) {
  RkD3D11TestWindow window(64, 64);
  HardwarePicture picture(window, 64, 32);
  OtherKindOfDevice d3d9;
  RkTestFrame software = rkTestFrameFromRaw(RK_PIX_FMT_NV12, 64, 32, picture.nv12);
  RkTestFrame noTexture = picture.frame;
  noTexture.frame.data[0] = nullptr;
  RkTestFrame otherDevice = picture.frame;
  otherDevice.frame.videoDevice = &d3d9;
  for (RkTestFrame* frame : {&software, &noTexture, &otherDevice}) {
    RkFrame sentinel{};
    RkFrame* out = &sentinel;
    RkWinD3D11GpuToCpuConverter converter;
    EXPECT_EQ(converter.Convert(frame->get(), 0, 0, &out), RK_ERROR_GENERAL_FAILED);
    EXPECT_EQ(out, &sentinel);
  }
}

TEST_F(RkWinD3D11GpuToCpuConverterTest, ANewDeviceGetsANewSetUpAndFailuresAfterTheSetUpKeepIt) {
  RkD3D11TestWindow first(64, 64);
  RkD3D11TestWindow second(64, 64);
  HardwarePicture onFirst(first, 64, 32);
  HardwarePicture onSecond(second, 64, 32);
  RkWinD3D11GpuToCpuConverter converter;
  auto convert = [&](HardwarePicture& picture) {
    RkFrame* out = nullptr;
    const int result = converter.Convert(picture.frame.get(), 0, 0, &out);
    FramePtr owned(out);
    return result;
  };
  EXPECT_EQ(convert(onFirst), 0);
  EXPECT_EQ(convert(onSecond), 0);  // the old processor cannot read the new device's textures
  EXPECT_EQ(convert(onFirst), 0);

  // A failed set-up leaves none; the next call makes it.
  RkWinD3D11GpuToCpuConverter fresh;
  injectFailure("CreateVideoProcessorEnumerator", E_FAIL);
  RkFrame* out = nullptr;
  EXPECT_EQ(fresh.Convert(onFirst.frame.get(), 0, 0, &out), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(fresh.Convert(onFirst.frame.get(), 0, 0, &out), 0);
  FramePtr owned(out);

  // Failures after the set-up: no picture this time, the next call works
  // without a new set-up (an injected enumerator failure would show one).
  for (const char* call : {"VideoProcessorBlt", "CreateVideoProcessorInputView", "Map"}) {
    SCOPED_TRACE(call);
    injectFailure(call, E_FAIL);
    RkFrame* failed = reinterpret_cast<RkFrame*>(&converter);
    EXPECT_EQ(converter.Convert(onFirst.frame.get(), 0, 0, &failed), RK_ERROR_GENERAL_FAILED);
    if (std::string(call) == "Map") {
      EXPECT_EQ(failed, nullptr);
    }
    injectFailure("CreateVideoProcessorEnumerator", E_FAIL);
    EXPECT_EQ(convert(onFirst), 0);
    clearInjectedFailures();
  }
}

}  // namespace
