// Frames of every path drawn one to one through a layer and compared with
// ffmpeg's own conversion of the same pixels.
#include <gtest/gtest.h>

#include <cstdio>

#include "media/core/testing/RkRendererTestUtil.h"

using namespace rendertest;
using namespace platform::d3d9;

namespace {

// The helpers work on what the base fixture's open makes. A null device_ means that nothing is
// open, so tests that need a second window size or another adapter run TearDown, clear the members
// by hand and call SetUp before they open again.
class RkConvertD3D9Test : public D3D9Fixture {
 protected:
  // Draws the frame at its own size and returns the window's pixels.
  std::vector<uint8_t> drawOneToOne(RkFrame* frame, bool expectPrepared = true) {
    // Opens at the frame's size when no device is open yet. With a device already open the
    // existing window is kept, so a caller that changes size has to clear device_ first or the
    // picture is no longer one to one.
    if (!device_) open(frame->width, frame->height);
    // The layer lives for this one call, so each frame starts with a fresh converter and nothing
    // carries over from the frame before.
    RkVideoLayerD3D9 layer(device_);
    EXPECT_TRUE(layer.UpdateData(frame));
    return paint({&layer}, expectPrepared).pixels;
  }

  // A hardware frame on a stand-in surface filled from ffmpeg's nv12 / p010le bytes.
  IDirect3DSurface9* yuvSurface(D3DFORMAT format, int w, int h, const std::string& raw) {
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(d3d()->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_DEFAULT, &surface, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(surface->LockRect(&lr, nullptr, 0), D3D_OK);
    // Interleaved chroma has half as many pairs as luma has samples, so both planes share one row
    // length. At width 320 that is 320 bytes for NV12 and 640 for P010, whose samples take two
    // bytes.
    const size_t row = size_t(w) * (format == D3DFMT_P010 ? 2 : 1);
    // Luma rows followed by half as many chroma rows: height 180 gives 180 + 90 = 270. The sum
    // fits even heights, which is what the callers pass.
    const int rows = h + h / 2;
    // The raw bytes are tightly packed while the surface may pad its rows, so the source advances
    // by row and the target by Pitch. One memcpy of the whole picture would shear it wherever the
    // two differ.
    for (int y = 0; y < rows; ++y)
      std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, raw.data() + y * row, row);
    surface->UnlockRect();
    // The caller owns this reference and has to release it.
    return surface;
  }

  // Builds a frame that carries the surface pointer in data[3], where ffmpeg keeps DXVA2 surfaces.
  // No reference is added here, so the caller's own one must last until the drawing is done. A
  // null surface is accepted, which the refusal test uses.
  RkFrame* dxva2Frame(IDirect3DSurface9* surface, int w, int h) {
    RkFrame* f = rkFrameAlloc();
    rkFrameReset(f);
    f->format = RK_PIX_FMT_DXVA2_VLD;
    f->width = w;
    f->height = h;
    f->data[3] = reinterpret_cast<uint8_t*>(surface);
    f->videoDevice = device_;
    return f;
  }
};

// The pointer looks into the string's own buffer, so the string must outlive it and stay
// unchanged.
const uint8_t* bytesOfText(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Flat colours drawn one to one equal ffmpeg's limited-range conversion.
TEST_F(RkConvertD3D9Test, FlatYuvColoursMatchFfmpegWithTheFramesMatrix) {
  const std::vector<std::string> colours = {"red", "green", "blue", "white", "black", "0x4080C0", "0xC0A020", "0x208040"};
  // The odd size checks the last column and row, where one chroma sample covers less than a full 2
  // x 2 block.
  for (const auto& [w, h] : {std::pair{32, 16}, {33, 17}}) {
    // Chroma sizes round up. 33 x 17 gives 561 luma bytes plus 2 * 17 * 9 = 306 chroma bytes, 867
    // per frame; 32 x 16 gives 512 + 256 = 768.
    const size_t frameBytes = size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2);
    const std::string yuv = flatFrames(colours, w, h, "yuv420p");
    ASSERT_EQ(yuv.size(), frameBytes * colours.size());
    open(w, h);
    // The same YUV bytes are expected to show as BT.601 with value 2 and as BT.709 with value 1,
    // so a layer that ignored the frame's colour space would fail one of the two rounds.
    for (int colourSpace : {2, 1}) {
      const std::string matrix = colourSpace == 1 ? "bt709" : "bt601";
      const std::string expected =
          convertRaw(yuv, "yuv420p", w, h, "bgra", "scale=in_color_matrix=" + matrix + ":in_range=tv");
      ASSERT_EQ(expected.size(), size_t(w) * h * 4 * colours.size());
      for (size_t i = 0; i < colours.size(); ++i) {
        // The colours lie back to back in one string. At 32 x 16 green, index 1, starts at byte
        // 768 of the YUV data and at byte 2048 of the BGRA reference.
        FrameRef frame(frameFromRaw(RK_PIX_FMT_YUV420P, w, h, yuv.substr(i * frameBytes, frameBytes)));
        frame->colorSpace = colourSpace;
        const auto shown = drawOneToOne(frame.get());
        ASSERT_EQ(shown.size(), size_t(w) * h * 4);
        EXPECT_LE(maxDiff(shown.data(), bytesOfText(expected) + i * w * h * 4, size_t(w) * h), 2)
            << colours[i] << " " << matrix << " " << w << "x" << h;
      }
    }
    TearDown();
    device_ = nullptr;
    window_ = 0;
    chain_ = nullptr;
    SetUp();
  }
}

// ffmpeg's default YUV-to-RGB path rounds coarsely (about 27.5 dB from exact
// arithmetic on this picture); its accurate-rounding form is the reference.
TEST_F(RkConvertD3D9Test, TestPictureThroughTheYuvShaderIsCloseToFfmpeg) {
  for (const auto& [w, h] : {std::pair{320, 240}, {161, 91}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string yuv = lavfiFrame("testsrc2=size=320x240", "yuv420p", "scale=" + std::to_string(w) + ":" + std::to_string(h));
    const std::string expected = convertRaw(yuv, "yuv420p", w, h, "bgra", "scale=in_color_matrix=bt601:in_range=tv",
                                            "bicubic+full_chroma_int+accurate_rnd");
    FrameRef frame(frameFromRaw(RK_PIX_FMT_YUV420P, w, h, yuv));
    const auto shown = drawOneToOne(frame.get());
    ASSERT_EQ(shown.size(), expected.size());
    const double db = psnr(shown.data(), bytesOfText(expected), size_t(w) * h);
    // With the usual peak of 255, 35 dB is a root mean square error of about 4.5 levels, which
    // leaves room for rounding and chroma interpolation but not for a wrong matrix or a shifted
    // plane.
    EXPECT_GT(db, 35.0) << size;
    RecordProperty("psnr_" + size, std::to_string(db));
    std::printf("YUV shader %s: %.2f dB\n", size.c_str(), db);
    TearDown();
    // Without this the next drawOneToOne would take the old device for an open one and skip open,
    // and 161 x 91 would not get a window of its own.
    device_ = nullptr;
    window_ = 0;
    chain_ = nullptr;
    SetUp();
  }
}

// Software frames of other layouts: copied (BGRA) or converted by swscale.
TEST_F(RkConvertD3D9Test, BgraNv12AndTenBitFramesMatchFfmpeg) {
  const int w = 320, h = 180;
  struct Case {
    int format;
    const char* ffmpegName;
  };
  const Case cases[] = {{RK_PIX_FMT_BGRA, "bgra"},
                        {RK_PIX_FMT_NV12, "nv12"},
                        {RK_PIX_FMT_YUV420P10LE, "yuv420p10le"},
                        {RK_PIX_FMT_P010LE, "p010le"}};
  open(w, h);
  RkVideoLayerD3D9 layer(device_);  // one layer: its converter changes with the format
  for (const auto& c : cases) {
    const std::string raw = lavfiFrame("testsrc2=size=320x180", c.ffmpegName);
    const std::string expected = convertRaw(raw, c.ffmpegName, w, h, "bgra");
    FrameRef frame(frameFromRaw(c.format, w, h, raw));
    ASSERT_TRUE(layer.UpdateData(frame.get()));
    const auto shown = paint({&layer}).pixels;
    const double db = psnr(shown.data(), bytesOfText(expected), size_t(w) * h);
    // The bound is tighter than for the YUV shader: 40 dB is an error of about 2.5 levels.
    EXPECT_GT(db, 40.0) << c.ffmpegName;
    std::printf("%s: %.2f dB\n", c.ffmpegName, db);
    RecordProperty(std::string("psnr_") + c.ffmpegName, std::to_string(db));
  }
}

// A change of size recreates textures and contexts of the converter in place.
TEST_F(RkConvertD3D9Test, SizeChangesRebuildTheConverterResources) {
  open(64, 64);
  RkVideoLayerD3D9 layer(device_);
  // The steps shrink within one format, then grow and change format together, then shrink again in
  // the new format, all on the same layer.
  for (const auto& [w, h, fmt, name] : {std::tuple{64, 64, RK_PIX_FMT_YUV420P, "yuv420p"}, {32, 16, RK_PIX_FMT_YUV420P, "yuv420p"},
                                        {64, 64, RK_PIX_FMT_NV12, "nv12"}, {30, 20, RK_PIX_FMT_NV12, "nv12"}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string raw = lavfiFrame("color=c=0x4080C0:size=" + size, name);
    FrameRef frame(frameFromRaw(fmt, w, h, raw));
    ASSERT_TRUE(layer.UpdateData(frame.get()));
    // The window stays 64 x 64, and the 32 x 16 and 30 x 20 frames have no pixel (40, 40) of their
    // own. Scaling to fill is what brings the picture there.
    layer.SetScaleMode(RK_SCALE_MODE_TO_FILL);
    const auto snap = paint({&layer});
    const uint32_t px = snap.at(40, 40);
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0x4080C0 is checked as
    // 0x40, 0x80 and 0xC0. The tolerance of 3 absorbs rounding on the way through YUV.
    EXPECT_NEAR(double(px >> 16 & 0xFF), 0x40, 3) << name << " " << size;
    EXPECT_NEAR(double(px >> 8 & 0xFF), 0x80, 3) << name << " " << size;
    EXPECT_NEAR(double(px & 0xFF), 0xC0, 3) << name << " " << size;
  }
}

// DXVA2 frames through the video processor and, on an adapter without one,
// through StretchRect.
TEST_F(RkConvertD3D9Test, Dxva2SurfacesDrawThroughProcessorOrStretchRect) {
  const int w = 320, h = 180;
  for (bool processor : {true, false}) {
    if (!processor) {
      AdapterConfig a = defaultAdapter();
      a.videoProcessors.clear();
      // The adapter list is set before open, so that the device is made on the adapter without
      // processors.
      setAdapters({a});
    }
    open(w, h);
    for (const auto& [format, name] : {std::pair{D3DFMT_NV12, "nv12"}, {D3DFMT_P010, "p010le"}}) {
      const std::string raw = lavfiFrame("testsrc2=size=320x180", name);
      const std::string expected = convertRaw(raw, name, w, h, "bgra", {}, "bicubic+full_chroma_int+accurate_rnd");
      IDirect3DSurface9* surface = yuvSurface(format, w, h, raw);
      FrameRef frame(dxva2Frame(surface, w, h));
      RkVideoLayerD3D9 layer(device_);
      ASSERT_TRUE(layer.UpdateData(frame.get()));
      const auto shown = paint({&layer}).pixels;
      const double db = psnr(shown.data(), bytesOfText(expected), size_t(w) * h);
      EXPECT_GT(db, 35.0) << name << (processor ? " processor" : " StretchRect");
      std::printf("DXVA2 %s through %s: %.2f dB\n", name, processor ? "the video processor" : "StretchRect", db);
      surface->Release();
    }
    // Neither path without the adapter's conversion and without a processor.
    if (!processor) {
      TearDown();
      device_ = nullptr;
      window_ = 0;
      chain_ = nullptr;
      SetUp();
      AdapterConfig a = defaultAdapter();
      a.videoProcessors.clear();
      // Removing the processors alone still leaves StretchRect, as the loop above has just shown.
      // Switching off the NV12 conversion closes that way as well.
      a.nv12Conversion = false;
      setAdapters({a});
      open(w, h);
      const std::string raw = lavfiFrame("testsrc2=size=320x180", "nv12");
      IDirect3DSurface9* surface = yuvSurface(D3DFMT_NV12, w, h, raw);
      FrameRef frame(dxva2Frame(surface, w, h));
      RkVideoLayerD3D9 layer(device_);
      ASSERT_TRUE(layer.UpdateData(frame.get()));
      // UpdateData accepts the frame all the same; the missing conversion shows up when Prepare
      // has to produce a picture.
      EXPECT_FALSE(layer.Prepare());
      surface->Release();
    }
    TearDown();
    device_ = nullptr;
    window_ = 0;
    chain_ = nullptr;
    SetUp();
  }
}

// Covers a surface in an RGB format and a frame with no surface at all. Both pass UpdateData and
// are turned down in Prepare, and the layer ends up without content.
TEST_F(RkConvertD3D9Test, Dxva2FramesWithoutAYuvSurfaceAreRefused) {
  open(16, 16);
  RkVideoLayerD3D9 layer(device_);
  IDirect3DSurface9* rgb = nullptr;
  ASSERT_EQ(d3d()->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rgb, nullptr), D3D_OK);
  FrameRef wrongFormat(dxva2Frame(rgb, 16, 16));
  ASSERT_TRUE(layer.UpdateData(wrongFormat.get()));
  EXPECT_FALSE(layer.Prepare());
  FrameRef noSurface(dxva2Frame(nullptr, 16, 16));
  ASSERT_TRUE(layer.UpdateData(noSurface.get()));
  EXPECT_FALSE(layer.Prepare());
  EXPECT_FALSE(layer.HasContent());
  // The frames are declared after the layer and so are destroyed before it. A null frame replaces
  // the last one while they still exist.
  layer.UpdateData(nullptr);
  rgb->Release();
}

}  // namespace
