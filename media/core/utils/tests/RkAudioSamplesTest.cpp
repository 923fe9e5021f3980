/*
 * Checks the size, plane layout, silence and copy helpers for raw audio buffers. Sizes are
 * compared with FFmpeg's for the same format, channel and sample counts, then unusable input is
 * shown to fail without touching the outputs. The last test lays planes over plain byte vectors
 * and passes them on to the silence and copy calls, so the expected bytes can be read off
 * directly.
 */
#include "media/core/utils/RkAudioSamples.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <cstring>
#include <vector>

namespace {

// FFmpeg's own sizes (alignment 1) are the reference for every real format.
TEST(RkCoreAudioSamples, BufferSizesMatchFFmpegUnaligned) {
  for (int format = 0; format <= 11; ++format) {
    const auto av = static_cast<AVSampleFormat>(RkFFmpegWrapperUtils::RkSampleFormatToAVSampleFormat(format));
    for (int channels : {1, 2, 6, 8}) {
      for (int samples : {1, 7, 1024, 48000}) {
        // Both start at -7, a value no real line size has, so a helper that left its output unset
        // would differ from FFmpeg's result.
        int line = -7;
        int avLine = -7;
        const int size = rkSamplesGetBufferSize(&line, channels, samples, format);
        const int avSize = av_samples_get_buffer_size(&avLine, channels, samples, av, 1);
        EXPECT_EQ(size, avSize) << getRkSampleFormatName(format) << " " << channels << "x" << samples;
        EXPECT_EQ(line, avLine) << getRkSampleFormatName(format);
        EXPECT_EQ(rkSamplesGetBufferSize(nullptr, channels, samples, format), size);
      }
    }
  }
  int line = 0;
  // 2 channels x 1024 samples x 2 bytes make 4096 either way. Interleaved data has one line
  // holding everything; planar data has one line per channel, 1024 x 2 = 2048.
  EXPECT_EQ(rkSamplesGetBufferSize(&line, 2, 1024, RK_SAMPLE_FMT_S16), 4096);
  EXPECT_EQ(line, 4096);
  EXPECT_EQ(rkSamplesGetBufferSize(&line, 2, 1024, RK_SAMPLE_FMT_S16P), 4096);
  EXPECT_EQ(line, 2048);
}

TEST(RkCoreAudioSamples, UnusableArgumentsGiveMinusOne) {
  struct Case {
    int channels;
    int samples;
    int format;
  } cases[] = {
      {2, 1024, RK_SAMPLE_FMT_AUDIO_RAW}, {2, 1024, -1}, {2, 1024, 60}, {2, 1024, 12},
      {0, 1024, RK_SAMPLE_FMT_S16},       {2, 0, RK_SAMPLE_FMT_S16},    {-1, 5, RK_SAMPLE_FMT_S16},
      {2, -5, RK_SAMPLE_FMT_S16},
      // Sizes that would overflow an int.
      {2, 0x40000000, RK_SAMPLE_FMT_S16}, {0x10000, 0x10000, RK_SAMPLE_FMT_U8}, {8, 0x4000000, RK_SAMPLE_FMT_DBLP},
  };
  // Each of the three overflow rows multiplies out to exactly 2^32 bytes, for example 8 x
  // 0x4000000 x 8. In 32-bit arithmetic that wraps to 0, which would pass for a valid size.
  for (const auto& c : cases) {
    int line = 1234;
    EXPECT_EQ(rkSamplesGetBufferSize(&line, c.channels, c.samples, c.format), -1)
        << c.channels << "x" << c.samples << " fmt " << c.format;
    EXPECT_EQ(line, 1234);
    // The addresses 1 and 2 are mere markers to compare afterwards and must never be dereferenced.
    uint8_t* planes[2] = {reinterpret_cast<uint8_t*>(1), reinterpret_cast<uint8_t*>(2)};
    EXPECT_EQ(rkSamplesFillArrays(planes, &line, nullptr, c.channels, c.samples, c.format), -1);
    EXPECT_EQ(planes[0], reinterpret_cast<uint8_t*>(1));  // untouched on failure
  }
  // The largest size that fits is still accepted.
  EXPECT_EQ(rkSamplesGetBufferSize(nullptr, 1, 0x7FFFFFFE, RK_SAMPLE_FMT_U8), 0x7FFFFFFE);
  EXPECT_EQ(rkGetBytesPerSample(RK_SAMPLE_FMT_AUDIO_RAW), 0);
  EXPECT_EQ(rkGetBytesPerSample(-1), 0);
  EXPECT_EQ(rkGetBytesPerSample(RK_SAMPLE_FMT_DBLP), 8);
  // An unknown format has no table entry at all, while the raw format has one with 0 bits, which
  // is why its bytes per sample are 0.
  EXPECT_EQ(rkGetSampleFormatInfo(51), nullptr);
  ASSERT_NE(rkGetSampleFormatInfo(RK_SAMPLE_FMT_AUDIO_RAW), nullptr);
  EXPECT_EQ(rkGetSampleFormatInfo(RK_SAMPLE_FMT_AUDIO_RAW)->bits, 0);
}

TEST(RkCoreAudioSamples, PlanesSilenceAndCopies) {
  const int channels = 3;
  const int samples = 5;
  std::vector<uint8_t> buffer(64, 0xEE);
  uint8_t* planes[8] = {};
  int line = 0;
  // 3 planes x 5 one-byte samples make 15 bytes, so the planes start at offsets 0, 5 and 10 of the
  // 64.
  ASSERT_EQ(rkSamplesFillArrays(planes, &line, buffer.data(), channels, samples, RK_SAMPLE_FMT_U8P), 15);
  EXPECT_EQ(line, 5);
  EXPECT_EQ(planes[0], buffer.data());
  EXPECT_EQ(planes[1], buffer.data() + 5);
  EXPECT_EQ(planes[2], buffer.data() + 10);
  EXPECT_EQ(planes[3], nullptr);

  EXPECT_EQ(rkSamplesSetSilence(planes, samples, channels, RK_SAMPLE_FMT_U8P), 0);
  // Unsigned 8-bit samples are centred on 0x80, so that is their silence; signed 16-bit silence
  // below is 0.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(buffer[i], 0x80) << i;
  EXPECT_EQ(buffer[15], 0xEE);  // nothing past the planes

  uint8_t* packed[8] = {};
  ASSERT_EQ(rkSamplesFillArrays(packed, &line, buffer.data(), 2, 4, RK_SAMPLE_FMT_S16), 16);
  EXPECT_EQ(packed[1], nullptr);  // interleaved: one plane
  EXPECT_EQ(rkSamplesSetSilence(packed, 4, 2, RK_SAMPLE_FMT_S16), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], 0x00) << i;

  // Distinct buffers: a plain copy of every plane.
  std::vector<uint8_t> src(12), dst(12, 0);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i + 1);
  // 3 samples x 2 bytes give 6 bytes per plane, so the second plane starts at offset 6.
  uint8_t* srcPlanes[2] = {src.data(), src.data() + 6};
  uint8_t* dstPlanes[2] = {dst.data(), dst.data() + 6};
  EXPECT_EQ(rkSamplesCopy(dstPlanes, srcPlanes, 3, 2, RK_SAMPLE_FMT_S16P), 0);
  EXPECT_EQ(dst, src);

  // Overlapping planes (shifting samples in place) move like memmove.
  std::vector<uint8_t> ring = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // 4 samples are 8 bytes, moved up by 2. A plain forward byte copy would read bytes it had
  // already overwritten and repeat 1, 2 to the end.
  uint8_t* from[1] = {ring.data()};
  uint8_t* to[1] = {ring.data() + 2};
  EXPECT_EQ(rkSamplesCopy(to, from, 4, 1, RK_SAMPLE_FMT_S16), 0);
  EXPECT_EQ(ring, (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
