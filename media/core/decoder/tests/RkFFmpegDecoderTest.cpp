// The FFmpeg decoders on media made by ffmpeg at test time: every decoded
// picture and sample is compared with what ffmpeg's own decode gives, and the
// decoders' states, refusals and results are checked on the same streams.
#include <gtest/gtest.h>
#include <sched.h>

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/core/decoder/IRkDecoder.h"
#include "media/core/decoder/RkFFmpegAudioDecoder.h"
#include "media/core/decoder/RkFFmpegVideoDecoder.h"
#include "media/core/decoder/RkLowLevelDecoderFactory.h"
#include "media/core/testing/RkDecodeTestMedia.h"
#include "media/core/utils/RkDecoderType.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {

using rkcore::testing::DemuxedStream;

// At 25 pictures a second for 1.2 seconds this is a stream of 30 pictures.
const std::vector<std::string> kVideoSource = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1.2"};
// 1.3 seconds at 48000 Hz are 62400 samples per channel. "-ac 2" stands behind the input, which
// makes it an output option: the sine is encoded as stereo.
const std::vector<std::string> kAudioSource = {"-f", "lavfi", "-i",
                                               "sine=frequency=440:sample_rate=48000:duration=1.3", "-ac", "2"};

// The first list is taken by value, so the shared source lists stay as they are. Order matters to
// ffmpeg: the encoder options have to follow the input they apply to.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Returns an empty path when the file could not be made. The failure is only an EXPECT here
// because a fatal assertion cannot be used in a function that returns a value, so callers that go
// on with the path check it again.
std::string media(const std::string& name, const std::vector<std::string>& args) {
  std::string error;
  const std::string path = rkcore::testing::referenceMedia(name, args, &error);
  EXPECT_FALSE(path.empty()) << error;
  return path;
}

// B-frames make the order of the packets differ from the order of display, and a group is at most
// 12 pictures long. The same name with the same arguments stands in the video cases below; change
// both together.
std::string h264File() {
  return media("h264_bframes.mp4",
               join(kVideoSource, {"-c:v", "libx264", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p"}));
}

// Takes the configuration by value and fills in the stream's parameters, which stay the stream's:
// the decoder makes a clone. It is handed back unopened so that each test can check the result of
// open itself.
std::unique_ptr<IRkDecoder> configured(int type, const DemuxedStream& stream, RkLowLevelDecoderConfigs config = {}) {
  std::unique_ptr<IRkDecoder> decoder(createLowLevelDecoder(type));
  config.codecParameters = stream.params;
  EXPECT_EQ(decoder->configure(config), RK_OK);
  return decoder;
}

// Names and factory are checked on the same numbers, and they differ: a type can have a name and
// still give no decoder. 0, 99, 107 and -1 lie outside both runs, 1 to 5 and 101 to 106.
TEST(RkDecoderTypes, NamesAndFactory) {
  const struct {
    int type;
    const char* name;
    bool made;
  } cases[] = {
      {1, "RK_AUDIO_DECODER_FFMPEG", true},        {2, "RK_AUDIO_DECODER_MEDIACODEC", false},
      {3, "RK_AUDIO_DECODER_AUDIOTOOLBOX", false}, {4, "RK_AUDIO_DECODER_DOLBY", false},
      {5, "RK_AUDIO_DECODER_STANDALONE", false},   {101, "RK_VIDEO_DECODER_FFMPEG", true},
      {102, "RK_VIDEO_DECODER_MEDIACODEC", false}, {103, "RK_VIDEO_DECODER_VIDEOTOOLBOX", false},
      {104, "RK_VIDEO_DECODER_STANDALONE", false}, {105, "RK_VIDEO_DECODER_DXVA2", true},
      {106, "RK_VIDEO_DECODER_D3D11", true},       {0, "RK_DECODER_UNKNOWN", false},
      {99, "RK_DECODER_UNKNOWN", false},           {107, "RK_DECODER_UNKNOWN", false},
      {-1, "RK_DECODER_UNKNOWN", false},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(decoderTypeToString(c.type), c.name) << c.type;
    std::unique_ptr<IRkDecoder> decoder(createLowLevelDecoder(c.type));
    EXPECT_EQ(decoder != nullptr, c.made) << c.type;
  }
  EXPECT_NE(dynamic_cast<RkFFmpegAudioDecoder*>(std::unique_ptr<IRkDecoder>(createLowLevelDecoder(1)).get()), nullptr);
  EXPECT_NE(dynamic_cast<RkFFmpegVideoDecoder*>(std::unique_ptr<IRkDecoder>(createLowLevelDecoder(101)).get()),
            nullptr);
}

TEST(RkDecoderTypes, TestSeamHandsOutItsDecoders) {
  int asked = 0;
  rkSetLowLevelDecoderMakerForTesting([&](int type) -> IRkDecoder* {
    asked = type;
    return nullptr;
  });
  EXPECT_EQ(std::unique_ptr<IRkDecoder>(createLowLevelDecoder(101)), nullptr);
  EXPECT_EQ(asked, 101);
  // With the second argument left out, as above, the maker's null is the final answer. With true,
  // a null lets the regular factory go on, so type 101 gives a decoder again.
  rkSetLowLevelDecoderMakerForTesting([](int) -> IRkDecoder* { return nullptr; }, true);
  EXPECT_NE(std::unique_ptr<IRkDecoder>(createLowLevelDecoder(101)), nullptr);
  // Removes the maker, which would otherwise stay in force for the tests that follow in this
  // process.
  rkSetLowLevelDecoderMakerForTesting(nullptr);
}

struct VideoCase {
  const char* name;
  std::vector<std::string> encode;
};

class RkVideoDecodeMatchesFFmpeg : public testing::TestWithParam<VideoCase> {};

TEST_P(RkVideoDecodeMatchesFFmpeg, EveryFrameInOrder) {
  const VideoCase& c = GetParam();
  const std::string path = media(c.name, c.encode);
  ASSERT_FALSE(path.empty());
  auto stream = rkcore::testing::demuxFirstStream(path, 0);
  ASSERT_NE(stream, nullptr);
  const std::vector<std::string> expected = rkcore::testing::referenceFrameMd5(path, "");
  ASSERT_FALSE(expected.empty());

  auto decoder = configured(RK_VIDEO_DECODER_FFMPEG, *stream);
  ASSERT_EQ(decoder->open(), RK_OK);
  int result = -1;
  std::vector<RkFrame*> frames = rkcore::testing::decodeAll(decoder.get(), *stream, &result);
  EXPECT_EQ(result, RK_OK);
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i]->mediaType, RK_MEDIA_TYPE_VIDEO);
    // Checksums are compared position by position, so a right picture in the wrong place fails
    // too. In the B-frame case this covers the reordering.
    EXPECT_EQ(rkcore::testing::frameMd5(frames[i]), expected[i]) << "frame " << i;
  }
  rkcore::testing::releaseFrames(frames);
}

// The cases vary codec, container and picture layout. 321x241 is odd in both directions, which
// exposes rounding errors in plane sizes and line widths; hevc10 covers samples wider than 8 bits.
INSTANTIATE_TEST_SUITE_P(
    Streams, RkVideoDecodeMatchesFFmpeg,
    testing::Values(
        VideoCase{"h264_bframes.mp4",
                  join(kVideoSource, {"-c:v", "libx264", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p"})},
        VideoCase{"hevc8.mkv", join(kVideoSource, {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params",
                                                   "log-level=error"})},
        VideoCase{"hevc10.mkv", join(kVideoSource, {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params",
                                                    "log-level=error"})},
        VideoCase{"vp9_odd.webm", join(kVideoSource, {"-vf", "scale=321:241", "-c:v", "libvpx-vp9", "-b:v", "200k"})},
        VideoCase{"mpeg4.avi", join(kVideoSource, {"-c:v", "mpeg4"})},
        VideoCase{"mjpeg.avi", join(kVideoSource, {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"})}),
    [](const testing::TestParamInfo<VideoCase>& info) {
      // googletest takes only letters, digits and underscores in a parameter name, so vp9_odd.webm
      // becomes vp9_odd_webm. The extension stays part of it, which in the audio list keeps
      // aac.aac and aac.m4a apart.
      std::string name = info.param.name;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

struct AudioCase {
  const char* name;
  std::vector<std::string> encode;
  // The raw format ffmpeg is asked to write its reference in. It also tells SamplesEqual which
  // sample format to expect: s16le means RK_SAMPLE_FMT_S16, the rest RK_SAMPLE_FMT_FLTP.
  const char* pcm;
};

class RkAudioDecodeMatchesFFmpeg : public testing::TestWithParam<AudioCase> {};

// Decodes the whole stream into one interleaved byte buffer. sampleFormat ends up as the last
// frame's format and keeps the caller's value if no frame came out, which is why callers start it
// at -1.
std::vector<uint8_t> decodeAudio(const DemuxedStream& stream, int* sampleFormat) {
  auto decoder = configured(RK_AUDIO_DECODER_FFMPEG, stream);
  EXPECT_EQ(decoder->open(), RK_OK);
  int result = -1;
  std::vector<RkFrame*> frames = rkcore::testing::decodeAll(decoder.get(), stream, &result);
  EXPECT_EQ(result, RK_OK);
  std::vector<uint8_t> pcm;
  for (RkFrame* frame : frames) {
    EXPECT_EQ(frame->mediaType, RK_MEDIA_TYPE_AUDIO);
    *sampleFormat = frame->format;
    const std::vector<uint8_t> samples = rkcore::testing::interleavedSamples(frame);
    pcm.insert(pcm.end(), samples.begin(), samples.end());
  }
  rkcore::testing::releaseFrames(frames);
  return pcm;
}

TEST_P(RkAudioDecodeMatchesFFmpeg, SamplesEqual) {
  const AudioCase& c = GetParam();
  const std::string path = media(c.name, c.encode);
  ASSERT_FALSE(path.empty());
  auto stream = rkcore::testing::demuxFirstStream(path, 1);
  ASSERT_NE(stream, nullptr);
  const std::vector<uint8_t> expected = rkcore::testing::referencePcm(path, c.pcm);
  ASSERT_FALSE(expected.empty());
  int format = -1;
  const std::vector<uint8_t> pcm = decodeAudio(*stream, &format);
  EXPECT_EQ(format, std::string(c.pcm) == "s16le" ? RK_SAMPLE_FMT_S16 : RK_SAMPLE_FMT_FLTP);
  ASSERT_EQ(pcm.size(), expected.size());
  // Compared as a bool so that a mismatch does not print the buffers, which run to hundreds of
  // thousands of bytes: 62400 samples, 2 channels and 4 bytes make 499200.
  EXPECT_TRUE(pcm == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RkAudioDecodeMatchesFFmpeg,
    testing::Values(AudioCase{"aac.aac", join(kAudioSource, {"-c:a", "aac"}), "f32le"},
                    AudioCase{"aac.m4a", join(kAudioSource, {"-c:a", "aac"}), "f32le"},
                    AudioCase{"mp3.mp3", join(kAudioSource, {"-c:a", "libmp3lame", "-write_xing", "0"}), "f32le"},
                    AudioCase{"flac.flac", join(kAudioSource, {"-c:a", "flac"}), "s16le"},
                    AudioCase{"ac3.ac3", join(kAudioSource, {"-c:a", "ac3"}), "f32le"}),
    [](const testing::TestParamInfo<AudioCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The m4a priming packet comes with the discard flag; carried through the
// core's packet, it makes the decoder drop the priming samples as ffmpeg does
// (the sample comparison above holds only then).
TEST(RkAudioDecode, M4aPrimingPacketKeepsItsDiscardFlag) {
  const std::string path = media("aac.m4a", join(kAudioSource, {"-c:a", "aac"}));
  ASSERT_FALSE(path.empty());
  auto stream = rkcore::testing::demuxFirstStream(path, 1);
  ASSERT_NE(stream, nullptr);
  ASSERT_FALSE(stream->packets.empty());
  EXPECT_LT(stream->packets[0]->pts, 0);
  EXPECT_TRUE(stream->packets[0]->flags & 0x4);  // FFmpeg's discard flag
  EXPECT_FALSE(stream->packets[1]->flags & 0x4);
}

// The core's packets carry no skip-samples side data, so the encoder's
// padding at the end of an Opus stream is not cut: the decode is ffmpeg's
// followed by exactly the last packet's discard padding.
TEST(RkAudioDecode, OpusKeepsTheLastPacketsPadding) {
  const std::string path = media("opus.webm", join(kAudioSource, {"-c:a", "libopus"}));
  ASSERT_FALSE(path.empty());
  auto stream = rkcore::testing::demuxFirstStream(path, 1);
  ASSERT_NE(stream, nullptr);
  const std::vector<uint8_t> expected = rkcore::testing::referencePcm(path, "f32le");
  int format = -1;
  const std::vector<uint8_t> pcm = decodeAudio(*stream, &format);
  // The padding is counted in samples per channel, so each one adds 2 channels of 4-byte floats: a
  // padding of 100 would make the decode 800 bytes longer than ffmpeg's.
  const int64_t padding = stream->discardPadding.back();
  EXPECT_GT(padding, 0);
  ASSERT_EQ(pcm.size(), expected.size() + static_cast<size_t>(padding) * 2 * sizeof(float));
  // Compares the common part only. The size check above has to come first, since this form of
  // std::equal reads pcm as far as expected reaches.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pcm.begin()));
}

TEST(RkFFmpegDecoderStates, RefusalsAndTheirCodes) {
  auto stream = rkcore::testing::demuxFirstStream(h264File(), 0);
  ASSERT_NE(stream, nullptr);
  for (int type : {RK_AUDIO_DECODER_FFMPEG, RK_VIDEO_DECODER_FFMPEG}) {
    std::unique_ptr<IRkDecoder> decoder(createLowLevelDecoder(type));
    RkFrame* frame = nullptr;
    // Created: nothing but configure and open, and open needs parameters.
    EXPECT_EQ(decoder->open(), RK_ERROR_DECODE_CODECPAR_EMPTY);
    // A refused configure leaves the decoder as it was created: the calls below still answer with
    // an invalid state.
    EXPECT_EQ(decoder->configure(RkLowLevelDecoderConfigs{}), RK_ERROR_DECODE_CODECPAR_EMPTY);
    EXPECT_EQ(decoder->sendOnePacket(nullptr), RK_ERROR_GENERAL_INVALID_STATE);
    EXPECT_EQ(decoder->receiveOneFrame(&frame), RK_ERROR_GENERAL_INVALID_STATE);
    EXPECT_EQ(decoder->flush(), RK_ERROR_GENERAL_INVALID_STATE);
    EXPECT_EQ(decoder->close(), RK_ERROR_GENERAL_INVALID_STATE);
    EXPECT_FALSE(decoder->isOpened());
    EXPECT_EQ(decoder->setMediaCodecSurface(nullptr, 0), RK_ERROR_GENERAL_NOT_SUPPORTED);
    EXPECT_EQ(decoder->renderFrame(nullptr, true), RK_ERROR_GENERAL_NOT_SUPPORTED);
    EXPECT_EQ(decoder->optionalOperation(0), RK_ERROR_GENERAL_NOT_SUPPORTED);
    EXPECT_EQ(decoder->setParameter(RK_DECODER_PARAM_AUDIO_REFERENCE_LEVEL, {}), RK_OK);
    RkDecoderParameterValue value;
    // A value that stands out: the query reports success but is expected to leave the record
    // untouched.
    value.intValue = 77;
    EXPECT_EQ(decoder->getParameter(RK_DECODER_PARAM_OUTPUT_INFO, &value), RK_OK);
    EXPECT_EQ(value.intValue, 77);
  }

  // The audio decoder is handed video parameters: FFmpeg opens an H.264
  // decoder either way, so what matters here is the state machine.
  RkLowLevelDecoderConfigs config;
  config.codecParameters = stream->params;
  // The rotation serves as a label here: 90 or 180 tells afterwards which of the two
  // configurations is in force.
  config.rotation = 90;
  RkFFmpegVideoDecoder decoder;
  ASSERT_EQ(decoder.configure(config), RK_OK);
  // The decoder keeps its own clone: the caller's record stays the caller's.
  EXPECT_NE(decoder.configuration().codecParameters, stream->params);
  ASSERT_EQ(decoder.open(), RK_OK);
  AVCodecContext* first = decoder.codecContext();
  EXPECT_EQ(decoder.open(), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_EQ(decoder.codecContext(), first);
  config.rotation = 180;
  EXPECT_EQ(decoder.configure(config), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_EQ(decoder.configuration().rotation, 90);
  EXPECT_EQ(decoder.close(), RK_OK);
  EXPECT_FALSE(decoder.isOpened());
  EXPECT_EQ(decoder.configure(config), RK_OK);
  EXPECT_EQ(decoder.configuration().rotation, 180);
}

TEST(RkFFmpegDecoderStates, FailedOpenLeavesItClosedAndConfigured) {
  auto stream = rkcore::testing::demuxFirstStream(h264File(), 0);
  ASSERT_NE(stream, nullptr);
  // A clone of its own, because the codec id is overwritten and the stream's record is needed
  // intact further down.
  RkCodecParameters* params = rkCodecParametersClone(stream->params);
  // A codec id FFmpeg has no decoder for.
  params->codecId = RK_CODEC_ID_AVS3;
  RkLowLevelDecoderConfigs config;
  config.codecParameters = params;
  RkFFmpegVideoDecoder decoder;
  ASSERT_EQ(decoder.configure(config), RK_OK);
  EXPECT_EQ(decoder.open(), RK_ERROR_DECODE_OPEN_CODEC_FAILED);
  EXPECT_FALSE(decoder.isOpened());
  EXPECT_NE(decoder.configuration().codecParameters, nullptr);
  rkCodecParametersFree(&params);
  // Configured again with good parameters, it opens.
  config.codecParameters = stream->params;
  ASSERT_EQ(decoder.configure(config), RK_OK);
  EXPECT_EQ(decoder.open(), RK_OK);
}

TEST(RkFFmpegDecoderStates, ThreadCount) {
  auto stream = rkcore::testing::demuxFirstStream(h264File(), 0);
  ASSERT_NE(stream, nullptr);
  // A configured count above zero is used as it is, as in {12, 3, 3}. With 0 the processor count
  // decides, but at least 1: {6, 0, 6} gives 6 and {-3, 0, 1} gives 1.
  const struct {
    int processors;
    int configured;
    int expected;
  } cases[] = {{1, 0, 1}, {6, 0, 6}, {0, 0, 1}, {-3, 0, 1}, {1, 3, 3}, {12, 3, 3}};
  for (const auto& c : cases) {
    // The query is shared by all video decoders and captures c by reference, so it is replaced on
    // each pass and removed after the loop.
    RkFFmpegVideoDecoder::setProcessorCountQuery([&] { return c.processors; });
    RkLowLevelDecoderConfigs config;
    config.codecParameters = stream->params;
    config.decodeThreadCount = c.configured;
    RkFFmpegVideoDecoder decoder;
    ASSERT_EQ(decoder.configure(config), RK_OK);
    ASSERT_EQ(decoder.open(), RK_OK);
    EXPECT_EQ(decoder.codecContext()->thread_count, c.expected) << c.processors << " " << c.configured;
  }
  RkFFmpegVideoDecoder::setProcessorCountQuery(nullptr);
  EXPECT_GE(RkFFmpegVideoDecoder::processorCount(), 1);
}

TEST(RkFFmpegDecoderStates, ThreadCountFollowsTheProcessorsThisProcessMayUse) {
  // The calling thread's CPU set is what the count reads (as taskset or a
  // container's CPU set would narrow the whole process).
  cpu_set_t saved;
  CPU_ZERO(&saved);
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  int first = -1;
  // Takes the lowest CPU in the present set. One picked freely, such as 0, might not be allowed to
  // this process, and setting the affinity would fail.
  for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu)
    if (CPU_ISSET(cpu, &saved)) first = cpu;
  ASSERT_GE(first, 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  // Stored and judged only after the old set is back, so that a failing check cannot leave the
  // thread on one CPU for later tests.
  const int narrowed = RkFFmpegVideoDecoder::processorCount();
  ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
  EXPECT_EQ(narrowed, 1);
  EXPECT_EQ(RkFFmpegVideoDecoder::processorCount(), CPU_COUNT(&saved));
}

// Draining, the configured rotation on every frame, and a slot that still
// holds a frame.
TEST(RkFFmpegDecoderStates, DrainRotationAndHeldFrames) {
  auto stream = rkcore::testing::demuxFirstStream(h264File(), 0);
  ASSERT_NE(stream, nullptr);
  RkLowLevelDecoderConfigs config;
  config.rotation = 270;
  config.decodeThreadCount = 1;  // frame threads would hold pictures back
  auto decoder = configured(RK_VIDEO_DECODER_FFMPEG, *stream, config);
  ASSERT_EQ(decoder->open(), RK_OK);
  RkFrame* held = nullptr;
  EXPECT_EQ(decoder->receiveOneFrame(&held), RK_ERROR_GENERAL_TRY_AGAIN);
  EXPECT_EQ(held, nullptr);
  size_t sent = 0;
  // Sends packets one at a time until the first picture appears; the check inside stops the loop
  // if the whole stream yields none.
  while (decoder->receiveOneFrame(&held) != RK_OK) {
    ASSERT_LT(sent, stream->packets.size());
    ASSERT_EQ(decoder->sendOnePacket(stream->packets[sent++]), RK_OK);
  }
  EXPECT_EQ(held->rotation, 270);
  // Keep a reference of our own to watch the slot's reference go.
  RkFrame* watched = rkFrameRef(held);
  ASSERT_EQ(watched->ownership->refCount->count, 2);
  EXPECT_EQ(decoder->sendOnePacket(nullptr), RK_OK);
  int frames = 1;
  int result;
  // The slot still holds the first picture when it is passed in again. receiveOneFrame gives up
  // that reference before storing the next picture, which takes the count watched by the test from
  // 2 to 1.
  while ((result = decoder->receiveOneFrame(&held)) == RK_OK) {
    if (frames == 1) {
      EXPECT_EQ(watched->ownership->refCount->count, 1);
    }
    EXPECT_NE(held, watched);
    EXPECT_EQ(held->rotation, 270);
    ++frames;
  }
  EXPECT_EQ(result, RK_ERROR_GENERAL_EOF);
  // Every packet sent came back as one picture, counting the one received before the drain;
  // packets beyond those were not sent.
  EXPECT_EQ(frames, static_cast<int>(sent));
  // At its end the decoder refuses input until it is flushed.
  EXPECT_EQ(decoder->sendOnePacket(stream->packets[0]), RK_ERROR_GENERAL_EOF);
  EXPECT_EQ(decoder->flush(), RK_OK);
  EXPECT_EQ(decoder->sendOnePacket(stream->packets[0]), RK_OK);
  rkFrameFree(&held);
  rkFrameFree(&watched);
}

// A packet without payload is not a drain request: the decoder goes on
// taking packets, and every frame still comes out.
TEST(RkFFmpegDecoderStates, EmptyPacketDoesNotEndTheStream) {
  const std::string path = h264File();
  auto stream = rkcore::testing::demuxFirstStream(path, 0);
  ASSERT_NE(stream, nullptr);
  auto decoder = configured(RK_VIDEO_DECODER_FFMPEG, *stream);
  ASSERT_EQ(decoder->open(), RK_OK);
  RkPacket* empty = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  rkPacketInit(empty);
  EXPECT_EQ(decoder->sendOnePacket(empty), RK_OK);
  // Borrowed from the stream's own packet, so the pointer has to be taken out again before
  // rkPacketFree; freeing this packet must not touch the stream's payload.
  empty->data = stream->packets[0]->data;  // data but no size
  EXPECT_EQ(decoder->sendOnePacket(empty), RK_OK);
  empty->data = nullptr;
  rkPacketFree(&empty);
  int result = -1;
  // The stream is now sent in full, first packet included, so a decoder that had taken either
  // empty packet as the end would return an error or fewer pictures.
  std::vector<RkFrame*> frames = rkcore::testing::decodeAll(decoder.get(), *stream, &result);
  EXPECT_EQ(result, RK_OK);
  EXPECT_EQ(frames.size(), rkcore::testing::referenceFrameMd5(path, "").size());
  rkcore::testing::releaseFrames(frames);
}

}  // namespace
