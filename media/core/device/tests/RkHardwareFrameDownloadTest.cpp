// Hardware frames read back into memory, against ffmpeg's bilinear scaling of
// the same pixels.
#include "media/core/device/RkHardwareFrameDownload.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "media/core/device/RkWinD3D9GpuToCpuConverter.h"
#include "media/core/testing/RkRendererTestUtil.h"
#include "media/core/utils/RkErrorCode.h"

using namespace rendertest;
using namespace platform::d3d9;

namespace {

// Fills Direct3D 9 surfaces with NV12 or P010 pixels made by ffmpeg, wraps them as hardware frames
// and checks the BGRA pictures that the download returns. The pictures are compared by PSNR with
// ffmpeg's own conversion of the same bytes, so small rounding differences pass. Each test calls
// open first, because both helpers work on the fixture's device. The remaining tests cover refused
// frames and recovery after an injected Direct3D failure.
class RkHardwareFrameDownloadTest : public D3D9Fixture {
 protected:
  // Expects `raw` tightly packed: h luma rows, then h/2 rows of interleaved chroma. For 320x180
  // that is 270 rows of 320 bytes in NV12 and of 640 bytes in P010, whose samples take two bytes.
  // The caller releases the surface.
  IDirect3DSurface9* yuvSurface(D3DFORMAT format, int w, int h, const std::string& raw) {
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(d3d()->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_DEFAULT, &surface, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    surface->LockRect(&lr, nullptr, 0);
    const size_t row = size_t(w) * (format == D3DFMT_P010 ? 2 : 1);
    // A chroma row is as long in bytes as a luma row, since half as many U and V samples are
    // interleaved, so one loop copies both planes. The target steps by Pitch, which may be larger
    // than the row.
    for (int y = 0; y < h + h / 2; ++y)
      std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, raw.data() + y * row, row);
    surface->UnlockRect();
    return surface;
  }

  // The surface goes into data[3], where ffmpeg's DXVA2 frames carry it too. No reference is added
  // here, so the caller must hold its own until the last use of the frame.
  RkFrame* hardwareFrame(int format, void* surface, int w, int h) {
    RkFrame* f = rkFrameAlloc();
    rkFrameReset(f);
    f->format = format;
    f->width = w;
    f->height = h;
    f->data[3] = static_cast<uint8_t*>(surface);
    f->videoDevice = device_;
    return f;
  }
};

TEST_F(RkHardwareFrameDownloadTest, SurfacesDownloadAtTheirSizeAndThenLarger) {
  const int w = 320, h = 180;
  open(64, 64);
  // Lives outside both loops, so the P010 pass and the later sizes run with whatever the earlier
  // downloads left in it.
  RkGpuToCpuConverterHolder holder;
  for (const auto& [format, name] : {std::pair{D3DFMT_NV12, "nv12"}, {D3DFMT_P010, "p010le"}}) {
    const std::string raw = lavfiFrame("testsrc2=size=320x180", name);
    IDirect3DSurface9* surface = yuvSurface(format, w, h, raw);
    FrameRef frame(hardwareFrame(RK_PIX_FMT_DXVA2_VLD, surface, w, h));
    // 0 x 0 asks for the frame's own size; the second size is larger than the
    // surfaces the first download made.
    for (const auto& [ow, oh] : {std::pair{0, 0}, {640, 360}, {160, 90}}) {
      RkFrame* out = nullptr;
      ASSERT_EQ(downloadHardwareFrame(holder, frame.get(), ow, oh, &out), 0) << name << " " << ow << "x" << oh;
      ASSERT_NE(out, nullptr);
      const int ew = ow ? ow : w, eh = oh ? oh : h;
      EXPECT_EQ(out->format, RK_PIX_FMT_BGRA);
      EXPECT_EQ(out->width, ew);
      EXPECT_EQ(out->height, eh);
      // At its own size nothing is scaled: the reference is the plain
      // accurate conversion (ffmpeg's bilinear mode upsamples chroma coarsely).
      const std::string expected =
          ew == w && eh == h
              ? convertRaw(raw, name, w, h, "bgra", {}, "bicubic+full_chroma_int+accurate_rnd")
              : convertRaw(raw, name, w, h, "bgra",
                           "scale=" + std::to_string(ew) + ":" + std::to_string(eh) +
                               ":flags=bilinear+full_chroma_int+accurate_rnd");
      // Copied row by row to drop any padding in linesize, because psnr gets both pictures as one
      // unbroken run of pixels; 640x360 needs 921600 bytes.
      std::vector<uint8_t> got(size_t(ew) * eh * 4);
      for (int y = 0; y < eh; ++y) std::memcpy(&got[size_t(y) * ew * 4], out->data[0] + y * out->linesize[0], ew * 4);
      const double db = psnr(got.data(), reinterpret_cast<const uint8_t*>(expected.data()), size_t(ew) * eh);
      // With a peak of 255, 35 dB is a root mean square error of about 4.5 levels.
      EXPECT_GT(db, 35.0) << name << " " << ew << "x" << eh;
      std::printf("download %s at %dx%d: %.2f dB\n", name, ew, eh, db);
      rkFrameFree(&out);
    }
    EXPECT_EQ(holder->GetType(), 1);
    surface->Release();
  }
  releaseGpuToCpuConverter(holder);
  EXPECT_EQ(holder, nullptr);
}

TEST_F(RkHardwareFrameDownloadTest, OtherFramesAreNotDownloaded) {
  open(64, 64);
  RkGpuToCpuConverterHolder holder;
  RkFrame* out = nullptr;
  // A software frame creates no converter.
  FrameRef software(rkFrameAllocVideo(RK_PIX_FMT_YUV420P, 16, 16));
  EXPECT_EQ(downloadHardwareFrame(holder, software.get(), 16, 16, &out), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(downloadHardwareFrame(holder, nullptr, 16, 16, &out), RK_ERROR_GENERAL_FAILED);
  // Direct3D 11 frames need the renderer library, which is not there.
  FrameRef d3d11(hardwareFrame(RK_PIX_FMT_D3D11, nullptr, 16, 16));
  EXPECT_EQ(downloadHardwareFrame(holder, d3d11.get(), 16, 16, &out), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(holder, nullptr);
  // A surface that is not NV12 or P010, and a missing surface.
  IDirect3DSurface9* rgb = nullptr;
  ASSERT_EQ(d3d()->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rgb, nullptr), D3D_OK);
  FrameRef wrong(hardwareFrame(RK_PIX_FMT_DXVA2_VLD, rgb, 16, 16));
  EXPECT_EQ(downloadHardwareFrame(holder, wrong.get(), 16, 16, &out), RK_ERROR_GENERAL_FAILED);
  FrameRef none(hardwareFrame(RK_PIX_FMT_DXVA2_VLD, nullptr, 16, 16));
  EXPECT_EQ(downloadHardwareFrame(holder, none.get(), 16, 16, &out), RK_ERROR_GENERAL_FAILED);
  FrameRef noDevice(hardwareFrame(RK_PIX_FMT_DXVA2_VLD, rgb, 16, 16));
  noDevice->videoDevice = nullptr;
  EXPECT_EQ(downloadHardwareFrame(holder, noDevice.get(), 16, 16, &out), RK_ERROR_GENERAL_FAILED);
  // Checked once for all six refused calls: none of them may have stored a frame.
  EXPECT_EQ(out, nullptr);
  rgb->Release();
}

TEST_F(RkHardwareFrameDownloadTest, AdapterWithoutTheConversionRefusesTheFormat) {
  AdapterConfig a = defaultAdapter();
  a.p010Conversion = false;
  // Must come before open, so that the device is opened on the adapter without the P010
  // conversion.
  setAdapters({a});
  open(64, 64);
  EXPECT_TRUE(device_->IsNV12ConversionSupported());
  EXPECT_FALSE(device_->IsP010ConversionSupported());
  IDirect3DSurface9* p010 = nullptr;
  // Creating the surface still succeeds, so the failure expected below comes from the converter
  // and not from a missing surface.
  ASSERT_EQ(d3d()->CreateOffscreenPlainSurface(16, 16, D3DFMT_P010, D3DPOOL_DEFAULT, &p010, nullptr), D3D_OK);
  FrameRef frame(hardwareFrame(RK_PIX_FMT_DXVA2_VLD, p010, 16, 16));
  RkWinD3D9GpuToCpuConverter converter;
  RkFrame* out = nullptr;
  EXPECT_EQ(converter.Convert(frame.get(), 16, 16, &out), RK_ERROR_GENERAL_FAILED);
  p010->Release();
}

// A failed render-target read leaves no frame behind; the next call works.
TEST_F(RkHardwareFrameDownloadTest, FailedStepsAnswerTheErrorAndRecover) {
  open(64, 64);
  const std::string raw = lavfiFrame("color=c=0x4080C0:size=32x32", "nv12");
  IDirect3DSurface9* surface = yuvSurface(D3DFMT_NV12, 32, 32, raw);
  FrameRef frame(hardwareFrame(RK_PIX_FMT_DXVA2_VLD, surface, 32, 32));
  RkFrame* out = nullptr;
  for (const char* call : {"CreateTexture", "CreateOffscreenPlainSurface", "StretchRect", "GetRenderTargetData", "LockRect"}) {
    // A new converter for each call name: one that already held its textures and surfaces might
    // not reach the creation calls again. The retry below uses this same converter, which shows
    // that the failure left it usable.
    RkWinD3D9GpuToCpuConverter converter;
    injectFailure(call, E_FAIL);
    EXPECT_EQ(converter.Convert(frame.get(), 32, 32, &out), RK_ERROR_GENERAL_FAILED) << call;
    EXPECT_EQ(out, nullptr);
    clearInjectedFailures();
    ASSERT_EQ(converter.Convert(frame.get(), 32, 32, &out), 0) << call;
    // The pixel at row 16, column 16. BGRA bytes read as a little-endian integer give 0xAARRGGBB,
    // so bits 16 to 23 are red (0x40) and the lowest byte is blue (0xC0); swapped channels would
    // fail.
    const uint32_t px = *reinterpret_cast<uint32_t*>(out->data[0] + 16 * out->linesize[0] + 16 * 4);
    EXPECT_NEAR(double(px >> 16 & 0xFF), 0x40, 3);
    EXPECT_NEAR(double(px & 0xFF), 0xC0, 3);
    rkFrameFree(&out);
  }
  surface->Release();
}

}  // namespace
