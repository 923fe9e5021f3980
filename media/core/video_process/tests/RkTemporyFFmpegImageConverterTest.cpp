// The image converter against ffmpeg's own scaling, its shortcuts, its errors
// and hardware frames read back first.
#include "media/core/video_process/RkTemporyFFmpegImageConverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkRendererTestUtil.h"
#include "media/core/utils/RkErrorCode.h"

using namespace rendertest;
using namespace platform::d3d9;

namespace {

// Copies the picture row by row because linesize may be larger than width * 4; dropping the
// padding gives the tight layout that convertRaw's output is compared in. A 160x120 frame gives
// 76800 bytes. It reads plane 0 at four bytes a pixel, so it suits BGRA only.
std::string bgraPixels(const RkFrame* f) {
  std::string out;
  for (int y = 0; y < f->height; ++y)
    out.append(reinterpret_cast<const char*>(f->data[0] + ptrdiff_t(y) * f->linesize[0]), size_t(f->width) * 4);
  return out;
}

// Checks size, format and pixels against ffmpeg, and that pts and rotation travel to the new
// frame. Rotation is carried as a value, not applied: the output stays 160x120 with rotation still
// 90.
TEST(RkTemporyFFmpegImageConverterTest, ScalesLikeFfmpegFastBilinear) {
  const std::string raw = lavfiFrame("testsrc2=size=320x240", "yuv420p");
  FrameRef frame(frameFromRaw(RK_PIX_FMT_YUV420P, 320, 240, raw));
  frame->pts = 4000;
  frame->rotation = 90;
  RkTemporyFFmpegImageConverter converter;
  RkFrame* out = nullptr;
  ASSERT_EQ(converter.convert(frame.get(), &out, {160, 120, RK_PIX_FMT_BGRA}), 0);
  FrameRef held(out);
  EXPECT_EQ(out->format, RK_PIX_FMT_BGRA);
  EXPECT_EQ(out->width, 160);
  EXPECT_EQ(out->height, 120);
  EXPECT_EQ(out->pts, 4000);
  EXPECT_EQ(out->rotation, 90);
  const std::string expected =
      convertRaw(raw, "yuv420p", 320, 240, "bgra", "scale=160:120:flags=fast_bilinear");
  // The size argument counts pixels (19200), not bytes (76800). The string made by bgraPixels
  // lives until the end of this full expression, so its data pointer is valid during the call.
  const double db = psnr(reinterpret_cast<const uint8_t*>(bgraPixels(out).data()),
                         reinterpret_cast<const uint8_t*>(expected.data()), 160 * 120);
  std::printf("320x240 -> 160x120 BGRA: %.2f dB\n", db);
  EXPECT_GT(db, 35.0);

  // The same conversion again keeps the scaling context.
  const SwsContext* context = converter.scalingContext();
  RkFrame* again = nullptr;
  // Source size, source format and target all repeat the first call, so there is no ground for a
  // new context, and the bytes must come out identical.
  ASSERT_EQ(converter.convert(frame.get(), &again, {160, 120, RK_PIX_FMT_BGRA}), 0);
  FrameRef heldAgain(again);
  EXPECT_EQ(converter.scalingContext(), context);
  EXPECT_EQ(bgraPixels(again), bgraPixels(out));
}

TEST(RkTemporyFFmpegImageConverterTest, EqualTargetSharesTheFrameAndBadTargetsFail) {
  RkCoreLogCapture log;
  FrameRef frame(rkFrameAllocVideo(RK_PIX_FMT_YUV420P, 64, 48));
  RkTemporyFFmpegImageConverter converter;
  RkFrame* out = nullptr;
  ASSERT_EQ(converter.convert(frame.get(), &out, {64, 48, RK_PIX_FMT_YUV420P}), 0);
  EXPECT_EQ(out, frame.get());  // the very same frame, one more reference
  // Gives back only the extra reference; the source frame must still own its planes afterwards.
  rkFrameFree(&out);
  EXPECT_NE(frame->data[0], nullptr);

  struct Case {
    RkImageConvertTarget target;
    const char* logLine;
  };
  // The first three targets have a width, height or format that is out of range and stop at the
  // parameter check. The last has a plausible size and fails on the format itself, with its own
  // log line.
  const Case cases[] = {
      {{0, 48, RK_PIX_FMT_BGRA}, "Invalid params(width:0|height:48"},
      {{64, -1, RK_PIX_FMT_BGRA}, "Invalid params"},
      {{64, 48, -1}, "Invalid params"},
      {{64, 48, RK_PIX_FMT_DUMMY}, "Invalid fmt!"},
  };
  for (const auto& c : cases) {
    // Cleared before each call, so the null check below shows that a failed convert leaves no
    // frame behind.
    out = nullptr;
    EXPECT_EQ(converter.convert(frame.get(), &out, c.target), RK_ERROR_GENERAL_FAILED) << c.logLine;
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
  }
  EXPECT_EQ(converter.convert(nullptr, &out, {64, 48, RK_PIX_FMT_BGRA}), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(out, nullptr);
}

// The size alone decides whether these fields are kept. The first conversion changes the size and
// keeps the format; the second does the reverse.
TEST(RkTemporyFFmpegImageConverterTest, AspectAndCropSurviveOnlyAtTheSameSize) {
  FrameRef frame(rkFrameAllocVideo(RK_PIX_FMT_YUV420P, 1920, 1080));
  frame->aspectNum = 4;
  frame->aspectDen = 3;
  frame->cropTop = 8;
  frame->cropRight = 2;
  RkTemporyFFmpegImageConverter converter;
  RkFrame* half = nullptr;
  ASSERT_EQ(converter.convert(frame.get(), &half, {960, 540, RK_PIX_FMT_YUV420P}), 0);
  FrameRef h(half);
  // The values are dropped, not rescaled: at half height cropTop becomes 0, not 4.
  EXPECT_EQ(half->aspectNum, 0);
  EXPECT_EQ(half->cropTop, 0u);
  EXPECT_EQ(half->cropRight, 0u);
  RkFrame* same = nullptr;
  // The format differs from the source's, so the shared-frame shortcut cannot answer this; the
  // fields have to be carried over to a converted frame.
  ASSERT_EQ(converter.convert(frame.get(), &same, {1920, 1080, RK_PIX_FMT_BGRA}), 0);
  FrameRef s(same);
  EXPECT_EQ(same->aspectNum, 4);
  EXPECT_EQ(same->aspectDen, 3);
  EXPECT_EQ(same->cropTop, 8u);
  EXPECT_EQ(same->cropRight, 2u);
}

// The fixture supplies the Direct3D 9 objects the test uses: d3d(), open() and device_.
class RkTemporyFFmpegImageConverterHwTest : public D3D9Fixture {};

// A DXVA2 frame is read back first (at the target size), then converted.
TEST_F(RkTemporyFFmpegImageConverterHwTest, HardwareFrameIsDownloadedFirst) {
  const int w = 320, h = 180;
  open(64, 64);
  const std::string raw = lavfiFrame("testsrc2=size=320x180", "nv12");
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(d3d()->CreateOffscreenPlainSurface(w, h, D3DFMT_NV12, D3DPOOL_DEFAULT, &surface, nullptr), D3D_OK);
  D3DLOCKED_RECT lr{};
  surface->LockRect(&lr, nullptr, 0);
  // NV12 holds h rows of luma followed by h / 2 rows of interleaved chroma, each w bytes wide: 180
  // + 90 = 270 rows here. The surface's pitch may exceed 320, so rows are copied one at a time.
  for (int y = 0; y < h + h / 2; ++y)
    std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, raw.data() + size_t(y) * w, size_t(w));
  surface->UnlockRect();
  RkFrame* hw = rkFrameAlloc();
  rkFrameReset(hw);
  hw->format = RK_PIX_FMT_DXVA2_VLD;
  hw->width = w;
  hw->height = h;
  // DXVA2 frames carry the surface pointer in data[3]. No reference is added here; the Release at
  // the end of the test matches the creation.
  hw->data[3] = reinterpret_cast<uint8_t*>(surface);
  hw->videoDevice = device_;
  FrameRef frame(hw);
  RkTemporyFFmpegImageConverter converter;
  // One target changes both size and format, the other keeps the size and changes only the format.
  // The int casts give both entries the same tuple type.
  for (const auto& [format, tw, th] : {std::tuple{int(RK_PIX_FMT_BGRA), 160, 90}, {int(RK_PIX_FMT_YUV420P), w, h}}) {
    RkFrame* out = nullptr;
    ASSERT_EQ(converter.convert(frame.get(), &out, {tw, th, format}), 0);
    FrameRef held(out);
    EXPECT_EQ(out->format, format);
    EXPECT_EQ(out->width, tw);
    EXPECT_EQ(out->height, th);
    if (format == RK_PIX_FMT_BGRA) {
      // The read-back already brings the picture to 160x90, so the reference is made with other
      // scaling flags than in the software test, and the floor is 30 dB instead of 35.
      const std::string expected = convertRaw(raw, "nv12", w, h, "bgra", "scale=160:90:flags=bilinear+full_chroma_int+accurate_rnd");
      EXPECT_GT(psnr(reinterpret_cast<const uint8_t*>(bgraPixels(out).data()),
                     reinterpret_cast<const uint8_t*>(expected.data()), size_t(tw) * th),
                30.0);
    } else {
      // Luma of the round trip against the source's.
      double sum = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // The luma of raw is its first w * h bytes without padding, while the output is indexed
          // by its line size. The cast to uint8_t matters because char may be signed.
          const double d = double(out->data[0][y * out->linesize[0] + x]) - uint8_t(raw[size_t(y) * w + x]);
          sum += d * d;
        }
      // This is PSNR from the mean squared error; 30 dB corresponds to an error of about 65. The
      // lower bound of 1e-9 avoids dividing by zero when the planes are identical and gives about
      // 138 dB.
      EXPECT_GT(10 * std::log10(255.0 * 255.0 / std::max(sum / (w * h), 1e-9)), 30.0);
    }
  }
  surface->Release();
}

}  // namespace

// Packed output at every width: a noise picture in YUV 4:2:0 converted at
// its own size to BGR24 and BGRA, each visible row read at the frame's line
// size, against FFmpeg's own conversion of the same bytes. swscale's vector
// converters write whole blocks of pixels per row, so a row without room
// for its last block lost its last columns (widths not a multiple of 8).
// Over 10 s under the sanitizers: 28 sizes in two formats, each one run of
// FFmpeg for its reference.
TEST(RkTemporyFFmpegImageConverterTest, PackedOutputMatchesFfmpegAtEveryWidth) {
  struct Format {
    int rk;
    const char* ffmpeg;
    int pixelBytes;
  };
  const Format formats[] = {{RK_PIX_FMT_BGR24, "bgr24", 3}, {RK_PIX_FMT_BGRA, "bgra", 4}};
  // The fixed seed makes the pictures repeat from run to run. One generator serves all sizes, so
  // changing the size lists changes the bytes of later pictures.
  std::mt19937 noise(52);
  // 8 is exactly one block, 1 to 3 are less than one, 17 and 321 leave one column over, and 322
  // leaves two.
  for (const int w : {1, 2, 3, 8, 17, 321, 322}) {
    for (const int h : {1, 2, 17, 240}) {
      // Chroma dimensions round up: 17x17 has two 9x9 planes, so raw takes 289 + 162 = 451 bytes.
      const size_t chroma = size_t((w + 1) / 2) * size_t((h + 1) / 2);
      std::string raw(size_t(w) * h + 2 * chroma, '\0');
      for (char& byte : raw) byte = static_cast<char>(noise() & 0xff);
      FrameRef frame(frameFromRaw(RK_PIX_FMT_YUV420P, w, h, raw));
      // One converter serves both formats, so the BGRA pass also shows that a context made for
      // BGR24 is not reused for another output format.
      RkTemporyFFmpegImageConverter converter;
      for (const Format& format : formats) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + format.ffmpeg);
        RkFrame* out = nullptr;
        ASSERT_EQ(converter.convert(frame.get(), &out, {w, h, format.rk}), 0);
        FrameRef held(out);
        ASSERT_EQ(out->width, w);
        ASSERT_EQ(out->height, h);
        const size_t rowBytes = size_t(w) * format.pixelBytes;
        // Must hold before the loop below reads rowBytes from each row.
        ASSERT_GE(size_t(out->linesize[0]), rowBytes);
        const std::string expected = convertRaw(raw, "yuv420p", w, h, format.ffmpeg, {}, "fast_bilinear");
        ASSERT_EQ(expected.size(), rowBytes * h);
        int worst = 0;
        int worstColumn = -1;
        for (int y = 0; y < h; ++y) {
          const uint8_t* row = out->data[0] + ptrdiff_t(y) * out->linesize[0];
          for (size_t i = 0; i < rowBytes; ++i) {
            const int diff = std::abs(int(row[i]) - int(uint8_t(expected[size_t(y) * rowBytes + i])));
            // The strict comparison keeps the first place of the largest difference. The byte
            // index is turned into a pixel column: byte 965 of a BGR24 row is column 321.
            if (diff > worst) {
              worst = diff;
              worstColumn = int(i) / format.pixelBytes;
            }
          }
        }
        // The largest single difference is tested, not an average, since one lost column out of
        // 322 could disappear in a mean.
        EXPECT_LE(worst, 2) << "column " << worstColumn;
      }
    }
  }
}
