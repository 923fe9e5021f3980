// Frame buffers and images: what the factory's writable buffers hold, how
// the views read a core frame's fields into the SDK's value sets, and that a
// buffer shares the frame with its other holders (the core's routines on
// one side, the SDK's copies on the other).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "media/api/IRkVideoFrameBufferFactory.h"
#include "media/api/RkAudioFrameBuffer.h"
#include "media/api/RkFrameFormatMaps.h"
#include "media/api/RkFrameOps.h"
#include "media/api/RkImage.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkVideoFrameBuffer.h"
#include "media/api/RkValueTranslation.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {

// Reads the shared counter straight from the frame, so the caller must itself still hold a
// reference when it asks.
int32_t frameRefCount(RkFrame* frame) { return frame->ownership->refCount->count; }

struct FactoryCase {
  const char* name;
  int32_t format;
  int32_t width;
  int32_t height;
  // -1 has two causes: no frame was made, or a frame exists whose pixel format the SDK has no
  // value for, as with NV12. The line sizes tell the two apart.
  int32_t sdkFormat;               // GetFormat
  // Bytes per row with no padding. Subsampled chroma rounds up: YUV420P at width 641 gives (641 +
  // 1) / 2 = 321 for U and V, and NV12 interleaves both into one plane of 2 * 321 = 642. Packed
  // formats multiply by the pixel size, so RGB565LE at 33 is 66.
  std::vector<int32_t> lineSizes;  // one per plane; empty: no frame
};

TEST(RkFrameBuffer, FactoryBuffersTable) {
  // The rows refused for their format use a plain 64x64, so the size cannot be the reason. The
  // last row fails on size instead: 100000 * 100000 pixels of 4 bytes is 40 billion bytes, beyond
  // a 32-bit size.
  const FactoryCase cases[] = {
      {"format 0 at width 0", RK_PIX_FMT_YUV420P, 0, 480, -1, {}},
      {"negative height", RK_PIX_FMT_BGR24, 16, -2, -1, {}},
      {"BGR24 640x480", RK_PIX_FMT_BGR24, 640, 480, 3, {1920}},
      {"YUV420P 641x481", RK_PIX_FMT_YUV420P, 641, 481, 0, {641, 321, 321}},
      {"RGBA 3x2", RK_PIX_FMT_RGBA, 3, 2, 26, {12}},
      {"BGRA 5x1", RK_PIX_FMT_BGRA, 5, 1, 28, {20}},
      {"RGB565LE 33x17", RK_PIX_FMT_RGB565LE, 33, 17, 37, {66}},
      {"NV12 is allocated but has no SDK value", RK_PIX_FMT_NV12, 641, 481, -1, {641, 642}},
      {"YUVA420P four planes", RK_PIX_FMT_YUVA420P, 7, 5, -1, {7, 4, 4, 7}},
      {"PAL8 carries a palette", RK_PIX_FMT_PAL8, 64, 64, -1, {}},
      {"GRAY8, FFmpeg 4's pseudo-palette", RK_PIX_FMT_GRAY8, 64, 64, -1, {}},
      {"RGB8, pseudo-palette", RK_PIX_FMT_RGB8, 64, 64, -1, {}},
      {"BGR8, pseudo-palette", RK_PIX_FMT_BGR8, 64, 64, -1, {}},
      {"RGB4_BYTE, pseudo-palette", RK_PIX_FMT_RGB4_BYTE, 64, 64, -1, {}},
      {"BGR4_BYTE, pseudo-palette", RK_PIX_FMT_BGR4_BYTE, 64, 64, -1, {}},
      {"a hardware surface format", RK_PIX_FMT_DXVA2_VLD, 64, 64, -1, {}},
      {"the core's timing-only format", RK_PIX_FMT_DUMMY, 64, 64, -1, {}},
      {"a format without a descriptor", 9999, 64, 64, -1, {}},
      {"no format", RK_PIX_FMT_NONE, 64, 64, -1, {}},
      {"a picture too large to describe", RK_PIX_FMT_BGRA, 100000, 100000, -1, {}},
  };
  for (const FactoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    IRkVideoFrameBuffer* buffer = RkGetRkVideoFrameBufferFactory()->CreateVideoFrameBuffer(c.format, c.width, c.height);
    // Even a refused format or size yields a buffer object, so a caller learns of the failure from
    // a null GetData, not from a null buffer.
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetFormat(), c.sdkFormat);
    // The factory takes no callback arguments, so its buffers answer these fixed values with or
    // without a frame.
    EXPECT_EQ(buffer->GetFrameCallbackArg1(), -1);
    EXPECT_EQ(buffer->GetFrameCallbackArg2(), 0);
    if (c.lineSizes.empty()) {
      EXPECT_EQ(buffer->GetData(), nullptr);
      EXPECT_EQ(buffer->GetLineSize(), nullptr);
      EXPECT_EQ(buffer->GetWidth(), 0);
      EXPECT_EQ(buffer->GetHeight(), 0);
      EXPECT_EQ(buffer->GetDisplayWidth(), 0);
      EXPECT_EQ(buffer->GetDisplayHeight(), 0);
      EXPECT_EQ(buffer->GetRotation(), 0);
      EXPECT_EQ(buffer->GetPtsMs(), 0);
    } else {
      ASSERT_NE(buffer->GetData(), nullptr);
      ASSERT_NE(buffer->GetLineSize(), nullptr);
      // Walks every slot, not just the planes in use: the unused ones must hold a null pointer and
      // a line size of 0, which lets a reader stop at the first null plane.
      for (size_t plane = 0; plane < RK_FRAME_MAX_DATA_POINTERS; ++plane) {
        SCOPED_TRACE(plane);
        const bool used = plane < c.lineSizes.size();
        EXPECT_EQ(buffer->GetData()[plane] != nullptr, used);
        EXPECT_EQ(buffer->GetLineSize()[plane], used ? c.lineSizes[plane] : 0);
      }
      EXPECT_EQ(buffer->GetWidth(), c.width);
      EXPECT_EQ(buffer->GetHeight(), c.height);
      EXPECT_EQ(buffer->GetDisplayWidth(), c.width);
      EXPECT_EQ(buffer->GetDisplayHeight(), c.height);
    }
    // Release returns the references left. 0 shows that the test held the only one, and the buffer
    // must not be touched afterwards.
    EXPECT_EQ(buffer->Release(), 0);
  }
}

TEST(RkFrameBuffer, FormatTables) {
  const std::pair<int32_t, int32_t> pixel[] = {
      {RK_PIX_FMT_NONE, -1}, {RK_PIX_FMT_YUV420P, 0},   {RK_PIX_FMT_YUYV422, -1}, {RK_PIX_FMT_RGB24, 2},
      {RK_PIX_FMT_BGR24, 3}, {RK_PIX_FMT_NV12, -1},     {RK_PIX_FMT_RGBA, 26},    {RK_PIX_FMT_BGRA, 28},
      {RK_PIX_FMT_ARGB, -1}, {RK_PIX_FMT_RGB565LE, 37}, {RK_PIX_FMT_DUMMY, -1},   {-2, -1},
  };
  for (const auto& [core, sdk] : pixel) EXPECT_EQ(rk_lorvex::ConvertCorePixelFormat(core), sdk) << core;
  // Sample formats keep their numbers from -1 to 11; the next line checks that values on either
  // side of that range collapse to -1.
  for (int32_t core = -1; core <= 11; ++core) EXPECT_EQ(rk_lorvex::mapCoreSampleFormat(core), core);
  for (int32_t core : {12, 50, -2}) EXPECT_EQ(rk_lorvex::mapCoreSampleFormat(core), -1) << core;
  // A layout with no SDK value becomes 0, not -1 as the formats do, since the type is an unsigned
  // mask. A single bit passes through, even the topmost, while 0x13 (bits 0, 1 and 4) matches no
  // known layout.
  const std::pair<uint64_t, uint64_t> layouts[] = {
      {RK_CH_LAYOUT_MONO, RK_CH_LAYOUT_MONO},
      {RK_CH_LAYOUT_STEREO, RK_CH_LAYOUT_STEREO},
      {RK_CH_LAYOUT_5POINT1, 0x60F},
      {RK_CH_LAYOUT_HEXADECAGONAL, RK_CH_LAYOUT_HEXADECAGONAL},
      {RK_CH_LAYOUT_STEREO_DOWNMIX, 0x60000000},
      {0x1, 0x1},
      {0x8000000000000000ull, 0x8000000000000000ull},
      {0x13, 0},
      {0, 0},
  };
  for (const auto& [core, sdk] : layouts) EXPECT_EQ(rk_lorvex::ConvertCoreChannelLayout(core), sdk) << core;
}

// A core-made BGRA frame with the fields a test sets, viewed by a buffer.
struct VideoFieldCase {
  const char* name;
  int32_t width;
  // Display width is width * aspectNum / aspectDen, rounded to nearest: 720 * 16 / 15 = 768, and 5
  // * 1 / 2 = 2.5 becomes 3. A zero or negative term leaves the width as it is.
  int32_t aspectNum;
  int32_t aspectDen;
  int64_t pts;
  int32_t displayWidth;
  // The time stamp divided by 1000, truncated toward zero: 1999 gives 1, -1999 gives -1 and 999
  // gives 0. An absent time stamp gets no special answer and is divided like any other.
  int64_t ptsMs;
};

TEST(RkFrameBuffer, VideoViewOfACoreFrameTable) {
  const VideoFieldCase cases[] = {
      {"aspect 0/1 is not set", 720, 0, 1, 0, 720, 0},
      {"aspect 16/15", 720, 16, 15, 1999, 768, 1},
      {"aspect 64/45", 720, 64, 45, -1999, 1024, -1},
      {"a zero denominator", 720, 1, 0, 1000, 720, 1},
      {"a negative numerator", 720, -4, 3, 999, 720, 0},
      {"half a pixel rounds away from zero", 5, 1, 2, -1000, 3, -1},
      {"a ratio beyond 32 bits saturates", 1920, INT32_MAX, 1, 5000, INT32_MAX, 5},
      {"an absent time stamp", 720, 1, 1, RK_NOPTS, 720, -9223372036854775LL},
  };
  for (const VideoFieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    RkFrame* frame = rkFrameAllocVideo(RK_PIX_FMT_NV12, c.width, 8);  // the core's own routine
    ASSERT_NE(frame, nullptr);
    frame->aspectNum = c.aspectNum;
    frame->aspectDen = c.aspectDen;
    frame->pts = c.pts;
    frame->rotation = 90;
    IRkVideoFrameBuffer* buffer = new RkVideoFrameBuffer(frame, 7, -3);
    // The buffer takes a reference of its own beside the test's, so both sides must release.
    EXPECT_EQ(frameRefCount(frame), 2);
    EXPECT_EQ(buffer->GetDisplayWidth(), c.displayWidth);
    // Only the width is stretched by the aspect; the height stays the frame's.
    EXPECT_EQ(buffer->GetDisplayHeight(), 8);
    EXPECT_EQ(buffer->GetPtsMs(), c.ptsMs);
    EXPECT_EQ(buffer->GetFormat(), -1) << "NV12 has no SDK value";
    EXPECT_EQ(buffer->GetRotation(), 90);
    // The view hands out the frame's own arrays, not copies, so these pointers last only as long
    // as someone holds the frame.
    EXPECT_EQ(buffer->GetData(), frame->data);
    EXPECT_EQ(buffer->GetLineSize(), frame->linesize);
    EXPECT_EQ(buffer->GetFrameCallbackArg1(), 7);
    EXPECT_EQ(buffer->GetFrameCallbackArg2(), -3);
    EXPECT_EQ(buffer->Release(), 0);
    EXPECT_EQ(frameRefCount(frame), 1);
    rkFrameRelease(frame);
  }
}

// The buffer's last release drops its frame reference only: the core's
// holder still reads the frame, and the core's routine frees it at the end.
TEST(RkFrameBuffer, ReleasingTheBufferLeavesTheFrameToItsOtherHolders) {
  RkFrame* frame = rkFrameAllocVideo(RK_PIX_FMT_BGR24, 4, 4);
  ASSERT_NE(frame, nullptr);
  frame->data[0][0] = 0x5A;
  IRkVideoFrameBuffer* buffer = new RkVideoFrameBuffer(frame, -1, 0);
  IRkImage* image = new RkImage(frame);
  // One reference each for the test, the buffer and the image.
  EXPECT_EQ(frameRefCount(frame), 3);
  EXPECT_EQ(buffer->Release(), 0);
  EXPECT_EQ(image->GetData()[0], 0x5A);
  EXPECT_EQ(image->Release(), 0);
  EXPECT_EQ(frameRefCount(frame), 1);
  EXPECT_EQ(frame->data[0][0], 0x5A);
  rkFrameRelease(frame);
}

// A frame the SDK made may be held and dropped by the core's routines, and
// the last holder frees it whichever side that is (ASan sees a leak or a
// double free).
TEST(RkFrameBuffer, FramesCrossBetweenTheSdkAndTheCore) {
  // The rk_lorvex prefix picks the SDK's copy of a routine, the bare name the core's. Both must
  // agree on the frame's layout, its counter and how its memory is freed.
  RkFrame* frame = rk_lorvex::rkFrameAllocVideo(RK_PIX_FMT_YUV420P, 9, 7);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->mediaType, RK_MEDIA_TYPE_VIDEO);
  EXPECT_EQ(frame->planeCount, 3);
  EXPECT_EQ(frame->pts, RK_NOPTS);
  // The count goes to 2 here, back to 1 through the SDK's release, and the core's release then
  // frees an SDK-made frame.
  rkFrameRef(frame);
  rk_lorvex::rkFrameRelease(frame);
  EXPECT_EQ(frameRefCount(frame), 1);
  rkFrameRelease(frame);

  RkFrame* coreFrame = rkFrameAllocAudio(RK_SAMPLE_FMT_S16, 32, 2);
  ASSERT_NE(coreFrame, nullptr);
  // The opposite direction: the core allocates, and the SDK's release is the last one and frees
  // the frame.
  rk_lorvex::rkFrameRef(coreFrame);
  rkFrameRelease(coreFrame);
  rk_lorvex::rkFrameRelease(coreFrame);
}

TEST(RkFrameBuffer, AudioViewOfACoreFrame) {
  RkFrame* frame = rkFrameAllocAudio(RK_SAMPLE_FMT_FLTP, 1024, 2);
  ASSERT_NE(frame, nullptr);
  frame->sampleRate = 48000;
  frame->channelLayout = RK_CH_LAYOUT_STEREO;
  frame->pts = 21333;
  IRkAudioFrameBuffer* buffer = new RkAudioFrameBuffer(frame, 0);
  EXPECT_EQ(buffer->GetData(), frame->data);
  EXPECT_EQ(buffer->GetLineSize(), frame->linesize);
  EXPECT_EQ(buffer->GetSampleFormat(), RK_SAMPLE_FMT_FLTP);
  EXPECT_EQ(buffer->GetSampleRate(), 48000);
  EXPECT_EQ(buffer->GetChannelLayout(), RK_CH_LAYOUT_STEREO);
  // 21333 / 1000 truncates to 21.
  EXPECT_EQ(buffer->GetPtsMs(), 21);
  EXPECT_EQ(buffer->GetSampleCount(), 1024);
  EXPECT_EQ(buffer->GetChannels(), 2);
  EXPECT_EQ(buffer->GetFrameCallbackArg1(), 0);
  EXPECT_EQ(buffer->Release(), 0);

  // Undecoded audio and an unknown layout have no SDK value.
  frame->format = RK_SAMPLE_FMT_AUDIO_RAW;
  frame->channelLayout = 0x13;
  // The first view is gone by now, so the changed fields are read through a fresh one.
  buffer = new RkAudioFrameBuffer(frame, 4);
  EXPECT_EQ(buffer->GetSampleFormat(), -1);
  EXPECT_EQ(buffer->GetChannelLayout(), 0u);
  EXPECT_EQ(buffer->GetFrameCallbackArg1(), 4);
  EXPECT_EQ(buffer->Release(), 0);
  EXPECT_EQ(frameRefCount(frame), 1);
  rkFrameRelease(frame);
}

TEST(RkFrameBuffer, ViewsWithoutAFrameAnswerTheirEmptyValues) {
  // The callback argument belongs to the buffer, not the frame, so it survives a null frame.
  IRkAudioFrameBuffer* audio = new RkAudioFrameBuffer(nullptr, 9);
  EXPECT_EQ(audio->GetData(), nullptr);
  EXPECT_EQ(audio->GetLineSize(), nullptr);
  EXPECT_EQ(audio->GetSampleFormat(), -1);
  EXPECT_EQ(audio->GetSampleRate(), 0);
  EXPECT_EQ(audio->GetChannelLayout(), 0u);
  EXPECT_EQ(audio->GetPtsMs(), 0);
  EXPECT_EQ(audio->GetSampleCount(), 0);
  EXPECT_EQ(audio->GetChannels(), 0);
  EXPECT_EQ(audio->GetFrameCallbackArg1(), 9);
  EXPECT_EQ(audio->Release(), 0);

  IRkImage* image = new RkImage(nullptr);
  EXPECT_EQ(image->GetData(), nullptr);
  EXPECT_EQ(image->GetWidth(), 0);
  EXPECT_EQ(image->GetHeight(), 0);
  EXPECT_EQ(image->GetFormat(), -1);
  EXPECT_EQ(image->Release(), 0);

  RkFrame* frame = rkFrameAllocVideo(RK_PIX_FMT_BGRA, 6, 2);
  image = new RkImage(frame);
  // An image exposes the first plane's pointer itself, where a video buffer exposes the whole
  // plane array.
  EXPECT_EQ(image->GetData(), frame->data[0]);
  EXPECT_EQ(image->GetWidth(), 6);
  EXPECT_EQ(image->GetHeight(), 2);
  EXPECT_EQ(image->GetFormat(), 28);
  EXPECT_EQ(image->Release(), 0);
  rkFrameRelease(frame);
}

}  // namespace
