/*
 * Compares the format converter with ffmpeg on generated tones and checks the frames it must leave
 * alone. The main test lets ffmpeg convert raw audio to 16-bit as a reference, feeds the same
 * bytes to one converter in frames of 1024 samples, then compares sample by sample. The other
 * tests use single frames: an unchanged pointer shows that a frame was not replaced.
 */
#include "media/core/renderer/audio/process/RkAudioFormatConverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "media/core/renderer/audio/process/RkAudioPostProcTypes.h"
#include "media/core/testing/RkAudioTestSupport.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

// The cases leave a property to the input with 0 for a rate or channel count, -1 for a format, and
// 0 or -1 for a layout. So target(0, 2, -1, RK_CH_LAYOUT_STEREO) changes only the channels.
RkAudioPostProcessParams target(int rate, int channels, int64_t format, int64_t layout) {
  RkAudioPostProcessParams p;
  p.postProcType = RK_AUDIO_POSTPROC_FORMAT_CONVERTER;
  p.paramType = RK_AUDIO_POSTPROC_PARAM_CONVERT_TARGET;
  p.intValues[0] = rate;
  p.intValues[1] = channels;
  p.setInt64(2, format);
  p.setInt64(4, layout);
  return p;
}

// Interleaved float bytes to one buffer of planes (fltp), channel after channel.
std::string toPlanar(const std::string& interleaved, int channels) {
  const size_t frames = interleaved.size() / (4 * channels);
  std::string out(interleaved.size(), '\0');
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // With 1024 stereo frames, i = 1 and c = 1 copies float 3 of the input to float 1025 of the
      // output, the second entry of the second plane.
      memcpy(&out[(c * frames + i) * 4], &interleaved[(i * channels + c) * 4], 4);
    }
  }
  return out;
}

struct ConvertCase {
  const char* name;
  std::string inRawFormat;  // ffmpeg raw format of the input bytes
  int inChannels;
  int inFormat;  // core sample format of the frames
  std::vector<std::string> ffmpegOutputArgs;
  RkAudioPostProcessParams params;
  int outChannels;
};

TEST(AudioFormatConverter, MatchesFfmpegWithinOneLsb) {
  const ConvertCase cases[] = {
      {"fltp to s16", "f32le", 2, RK_SAMPLE_FMT_FLTP, {"-sample_fmt", "s16"}, target(0, 0, RK_SAMPLE_FMT_S16, 0), 2},
      {"mono to stereo", "s16le", 1, RK_SAMPLE_FMT_S16, {"-ac", "2"}, target(0, 2, -1, RK_CH_LAYOUT_STEREO), 2},
      {"44100 to 48000", "s16le", 2, RK_SAMPLE_FMT_S16, {"-ar", "48000"}, target(48000, 2, -1, -1), 2},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    vantel::testing::TempDir dir;
    // Each channel gets its own tone and level, so swapped channels would show in the comparison.
    const std::string expr = c.inChannels == 2 ? "0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t)" : "0.5*sin(2*PI*440*t)";
    const std::string input =
        rk_test::ffmpegRaw({"-f", "lavfi", "-i", "aevalsrc=" + expr + ":s=44100:d=1", "-f", c.inRawFormat, "-"});
    const std::string inPath = dir.file("in.raw");
    std::ofstream(inPath, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    // Raw bytes carry no header, so format, rate and channel count have to stand before -i, where
    // ffmpeg takes them as input options.
    std::vector<std::string> args = {"-f", c.inRawFormat, "-ar", "44100", "-ac", std::to_string(c.inChannels),
                                     "-i", inPath};
    args.insert(args.end(), c.ffmpegOutputArgs.begin(), c.ffmpegOutputArgs.end());
    args.insert(args.end(), {"-f", "s16le", "-"});
    const std::string reference = rk_test::ffmpegRaw(args);

    RkAudioFormatConverter converter;
    converter.setParams(c.params);
    const int bytesPerSample = c.inRawFormat == "f32le" ? 4 : 2;
    const int chunk = 1024;
    const size_t chunkBytes = static_cast<size_t>(chunk) * bytesPerSample * c.inChannels;
    std::string converted;
    // Only whole chunks are fed: 44100 samples give 43 chunks, or 44032 samples, and the last 68
    // are left out.
    for (size_t off = 0; off + chunkBytes <= input.size(); off += chunkBytes) {
      std::string bytes = input.substr(off, chunkBytes);
      if (c.inFormat == RK_SAMPLE_FMT_FLTP) bytes = toPlanar(bytes, c.inChannels);
      RkFrameWrapper w;
      // The pts is 1000 plus a byte offset, not a time; it marks each frame so that the check
      // below can see it come through unchanged.
      w.frame = rk_test::makeAudioFrame(bytes, 0, chunk, c.inChannels, c.inFormat, 44100,
                                        c.inChannels == 2 ? RK_CH_LAYOUT_STEREO : RK_CH_LAYOUT_MONO, 1000 + off);
      ASSERT_EQ(converter.process(&w), RK_OK);
      ASSERT_EQ(w.frame->format, RK_SAMPLE_FMT_S16);
      ASSERT_EQ(w.frame->channels, c.outChannels);
      EXPECT_EQ(w.frame->pts, static_cast<int64_t>(1000 + off));
      converted += rk_test::frameBytes(w.frame);
    }
    // The two lengths can differ, if only because the converter never saw the tail, so just the
    // shared part is compared. The minimum of 40000 samples keeps a nearly empty output from
    // passing.
    const size_t common = std::min(converted.size(), reference.size()) / 2;
    ASSERT_GT(common, 40000u);
    int maxDiff = 0;
    for (size_t i = 0; i < common; ++i) {
      int16_t a, b;
      memcpy(&a, &converted[i * 2], 2);
      memcpy(&b, &reference[i * 2], 2);
      maxDiff = std::max(maxDiff, std::abs(a - b));
    }
    EXPECT_LE(maxDiff, 1);
  }
}

TEST(AudioFormatConverter, SameFormatOrIncompleteInputPassesUnchanged) {
  RkAudioFormatConverter converter;
  converter.setParams(target(44100, 2, -1, RK_CH_LAYOUT_STEREO));
  const std::string silence(4096, '\0');
  RkFrameWrapper w;
  w.frame = rk_test::makeAudioFrame(silence, 0, 1024, 2, RK_SAMPLE_FMT_S16, 44100, RK_CH_LAYOUT_STEREO, 0);
  RkFrame* before = w.frame;
  EXPECT_EQ(converter.process(&w), RK_OK);
  EXPECT_EQ(w.frame, before);
  // The pointer is overwritten next, so the first frame has to be freed here.
  rkFrameFree(&w.frame);
  w.frame = rk_test::makeAudioFrame(silence, 0, 1024, 2, RK_SAMPLE_FMT_S16, -1, RK_CH_LAYOUT_STEREO, 0);
  before = w.frame;
  EXPECT_EQ(converter.process(&w), RK_OK);
  EXPECT_EQ(w.frame, before);
  RkFrameWrapper empty;
  EXPECT_EQ(converter.process(&empty), RK_ERROR_GENERAL_INVALID_ARG);
}

TEST(AudioFormatConverter, ChannelCountFollowsATargetLayoutGivenAlone) {
  // Only the layout names the target: the output must carry its two channels.
  RkAudioFormatConverter converter;
  converter.setParams(target(0, 0, -1, RK_CH_LAYOUT_STEREO));
  const std::string tone = rk_test::ffmpegRaw({"-f", "lavfi", "-i", "sine=f=440:r=44100:d=0.1", "-f", "s16le", "-"});
  RkFrameWrapper w;
  w.frame = rk_test::makeAudioFrame(tone, 0, 1024, 1, RK_SAMPLE_FMT_S16, 44100, RK_CH_LAYOUT_MONO, 0);
  ASSERT_EQ(converter.process(&w), RK_OK);
  EXPECT_EQ(w.frame->channels, 2);
  EXPECT_EQ(w.frame->channelLayout, RK_CH_LAYOUT_STEREO);
  // Two channels of 2 bytes make 4 bytes per sample; mono data under a stereo label would give 2.
  EXPECT_EQ(w.frame->linesize[0], w.frame->samples * 4);
}

}  // namespace
