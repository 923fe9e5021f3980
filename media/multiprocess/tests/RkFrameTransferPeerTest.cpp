// Frames through transfer buffers into another process (tools/mp_shm_peer),
// checked against FFmpeg's own tools: pictures decoded by libavcodec (padded
// line sizes) and converted by libswscale, sound from FFmpeg's AAC decoder,
// and the Python reader of the block (testing/frame_block_read.py).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/multiprocess/RkFrameTransferBuffer.h"
#include "media/multiprocess/testing/PipePeer.h"
#include "support/TextConv.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

using vantel::testing::runProcess;

using vantel::testing::readFileBytes;

// Decodes the first stream of `type` with libavcodec and hands every frame on.
bool decodeEach(const std::string& path, AVMediaType type, const std::function<void(AVFrame*)>& each) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> formatHolder(
      format, [](AVFormatContext* f) { avformat_close_input(&f); });
  if (avformat_find_stream_info(format, nullptr) < 0) return false;
  const int stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
  if (stream < 0) return false;
  const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> contextHolder(
      context, [](AVCodecContext* c) { avcodec_free_context(&c); });
  avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
  context->thread_count = 1;
  if (avcodec_open2(context, codec, nullptr) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      each(frame);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(context, packet) == 0) drain();
    av_packet_unref(packet);
  }
  avcodec_send_packet(context, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  return true;
}

// A frame record over FFmpeg's planes, as the core's conversion gives it.
RkFrame wrapPicture(const AVFrame* source, int64_t pts) {
  RkFrame frame{};
  frame.mediaType = RK_MEDIA_TYPE_VIDEO;
  frame.format = RkFFmpegWrapperUtils::AVPixelFormatToRkPixelFormat(source->format);
  frame.width = source->width;
  frame.height = source->height;
  frame.pts = pts;
  for (int i = 0; i < 4; ++i) {
    frame.data[i] = source->data[i];
    frame.linesize[i] = source->linesize[i];
  }
  return frame;
}

class RkFrameTransferPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("VANTEL_BIN_DIR");
    peer_ = std::make_unique<vantel::testing::ChildProcess>(
        std::vector<std::string>{std::string(bin ? bin : ".") + "/mp_shm_peer", "reader"});
  }
  void TearDown() override { ask("quit"); }

  std::string ask(const std::string& command) {
    peer_->write(command + "\n");
    return peer_->readLine().value_or("<no answer>");
  }
  // Shared-memory names are machine-wide: each test keeps its own.
  static std::u16string bufferName(const std::string& word) {
    return support::utf8ToUtf16("RK_SHARED_MEMORY_" + word + std::to_string(::getpid()));
  }
  // Made once per name and arguments: rows of one size share their clip; a
  // name asked again with other arguments fails. FFmpeg writes under a
  // temporary name, renamed once whole, so that a failed run leaves no part
  // of a clip under the name.
  std::string makeClip(const std::string& name, const std::vector<std::string>& args) {
    const std::string path = dir_.file(name);
    if (const auto made = madeClips_.find(name); made != madeClips_.end()) {
      EXPECT_EQ(made->second, args) << name << " was made with other arguments";
      return path;
    }
    const std::string partial = dir_.file("partial-" + name);
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(partial);
    auto result = runProcess(argv);
    EXPECT_EQ(result.status, 0) << result.describe();
    if (result.status == 0) {
      std::filesystem::rename(partial, path);
      madeClips_.emplace(name, args);
    }
    return path;
  }
  std::string videoClip(const std::string& size) {
    return makeClip("v" + size + ".mp4", {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-t", "1", "-c:v",
                                          "libx264", "-pix_fmt", "yuv420p"});
  }
  std::string rawOf(const std::string& clip, const std::string& pixelFormat) {
    const std::string out = clip + "." + pixelFormat;
    auto result = runProcess(
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", clip, "-f", "rawvideo", "-pix_fmt", pixelFormat, out});
    EXPECT_EQ(result.status, 0) << result.describe();
    return readFileBytes(out);
  }

  // Sends every picture of `clip` (converted to `pixelFormat` into padded
  // buffers unless it is the decoder's own) through one writer; the peer
  // unpacks each into `out`. The peer's answers, one per frame.
  std::vector<std::string> sendPictures(RkFrameTransferBuffer& writer, const std::string& clip, AVPixelFormat target,
                                        const std::string& out, const std::function<void(int)>& afterEach = {}) {
    std::vector<std::string> answers;
    int index = 0;
    EXPECT_TRUE(decodeEach(clip, AVMEDIA_TYPE_VIDEO, [&](AVFrame* decoded) {
      AVFrame* source = decoded;
      AVFrame* converted = nullptr;
      if (decoded->format != target) {
        converted = av_frame_alloc();
        converted->format = target;
        converted->width = decoded->width;
        converted->height = decoded->height;
        av_frame_get_buffer(converted, 64);  // rows padded to 64 bytes
        SwsContext* sws =
            sws_getContext(decoded->width, decoded->height, static_cast<AVPixelFormat>(decoded->format), decoded->width,
                           decoded->height, target, SWS_BICUBIC, nullptr, nullptr, nullptr);
        sws_scale(sws, decoded->data, decoded->linesize, 0, decoded->height, converted->data, converted->linesize);
        sws_freeContext(sws);
        source = converted;
      }
      RkFrame frame = wrapPicture(source, 1000 + index);
      uint32_t size = 0;
      const int32_t written = writer.WritePicture(&frame, size);
      EXPECT_EQ(written, 0);
      answers.push_back(ask("picture " + support::utf16ToUtf8(writer.Name()) + " " + std::to_string(size) + " " + out));
      if (afterEach) afterEach(index);
      av_frame_free(&converted);
      ++index;
    }));
    return answers;
  }

  vantel::testing::TempDir dir_{"mp-frames-"};
  std::map<std::string, std::vector<std::string>> madeClips_;  // name: its FFmpeg arguments
  std::unique_ptr<vantel::testing::ChildProcess> peer_;
};

// Over 10 s on loaded machines: four 1 s clips made, decoded, sent to the
// peer process picture by picture and decoded again by FFmpeg for the
// reference.
TEST_F(RkFrameTransferPeerTest, DecodedPicturesCrossByteForByte) {
  struct Row {
    const char* size;
    AVPixelFormat format;
    const char* ffmpegName;
    int32_t coreFormat;
  };
  const Row rows[] = {
      {"322x240", AV_PIX_FMT_YUV420P, "yuv420p", RK_PIX_FMT_YUV420P},
      {"320x240", AV_PIX_FMT_YUV420P, "yuv420p", RK_PIX_FMT_YUV420P},
      {"322x240", AV_PIX_FMT_NV12, "nv12", RK_PIX_FMT_NV12},
      {"320x240", AV_PIX_FMT_NV12, "nv12", RK_PIX_FMT_NV12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.size) + " " + row.ffmpegName);
    const std::string clip = videoClip(row.size);
    const std::string out = dir_.file(std::string("out-") + row.size + row.ffmpegName);
    const std::string pythonOut = out + ".py";
    RkFrameTransferBuffer writer(bufferName(std::string("VideoFrame_") + row.ffmpegName + row.size),
                                 RkSharedMemoryBuffer::MODE_WRITER);
    std::string pythonAnswer;
    std::string firstPicture;
    const auto answers = sendPictures(writer, clip, row.format, out, [&](int index) {
      if (index != 0) return;
      // The Python reader takes the first block straight from the object.
      auto result = runProcess({"/usr/bin/python3", rkmultiprocess::testing::pythonHelperDir() + "/frame_block_read.py",
                                support::utf16ToUtf8(writer.Name()), pythonOut});
      EXPECT_EQ(result.status, 0) << result.describe();
      pythonAnswer = result.out;
    });
    ASSERT_EQ(answers.size(), 25u);
    const int width = std::stoi(row.size);
    for (size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i], "picture " + std::to_string(row.coreFormat) + " " + std::to_string(width) + " 240 " +
                                std::to_string(1000 + i) + " 0");
    }
    const std::string expected = rawOf(clip, row.ffmpegName);
    const std::string got = readFileBytes(out);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    // Python: header fields, then the first picture's planes without padding.
    EXPECT_EQ(pythonAnswer.substr(0, pythonAnswer.find(' ', pythonAnswer.find(' ', pythonAnswer.find(' ') + 1) + 1)),
              std::to_string(row.coreFormat) + " " + std::to_string(width) + " 240");
    EXPECT_NE(pythonAnswer.find(" 1000 0"), std::string::npos) << pythonAnswer;
    const std::string python = readFileBytes(pythonOut);
    ASSERT_EQ(python.size(), expected.size() / 25);
    EXPECT_TRUE(python == expected.substr(0, python.size()));
  }
}

// Over 10 s on loaded machines: two clips made, decoded and sent to the peer
// process picture by picture, each picture it received checked.
TEST_F(RkFrameTransferPeerTest, EveryFrameCrossesAfterAResolutionChange) {
  const std::string small = videoClip("320x240");
  const std::string large = videoClip("640x480");
  const std::string out = dir_.file("out-change");
  RkFrameTransferBuffer writer(bufferName("VideoFrame_change"), RkSharedMemoryBuffer::MODE_WRITER);
  auto answers = sendPictures(writer, small, AV_PIX_FMT_YUV420P, out);
  const auto later = sendPictures(writer, large, AV_PIX_FMT_YUV420P, out);
  answers.insert(answers.end(), later.begin(), later.end());
  ASSERT_EQ(answers.size(), 50u);
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].substr(0, answers[i].rfind(' ', answers[i].rfind(' ') - 1)),
              i < 25 ? "picture 0 320 240" : "picture 0 640 480")
        << i;
  }
  EXPECT_TRUE(readFileBytes(out) == rawOf(small, "yuv420p") + rawOf(large, "yuv420p"));
}

TEST_F(RkFrameTransferPeerTest, StereoAacCrossesWithBothChannels) {
  const std::string clip =
      makeClip("a.m4a", {"-f", "lavfi", "-i", "aevalsrc=sin(440*2*PI*t)|sin(660*2*PI*t):d=1", "-c:a", "aac"});
  const std::string out = dir_.file("out-audio");
  RkFrameTransferBuffer writer(bufferName("AideoFrame_"), RkSharedMemoryBuffer::MODE_WRITER);
  std::vector<int> samplesPerFrame;
  ASSERT_TRUE(decodeEach(clip, AVMEDIA_TYPE_AUDIO, [&](AVFrame* decoded) {
    ASSERT_EQ(decoded->format, AV_SAMPLE_FMT_FLTP);
    RkFrame frame{};
    frame.mediaType = RK_MEDIA_TYPE_AUDIO;
    frame.format = RK_SAMPLE_FMT_FLTP;
    frame.sampleRate = decoded->sample_rate;
    frame.channels = decoded->ch_layout.nb_channels;
    frame.channelLayout = decoded->ch_layout.u.mask;
    frame.samples = decoded->nb_samples;
    frame.pts = decoded->pts;
    frame.linesize[0] = decoded->nb_samples * 4;  // the core's plane size: no padding
    for (int c = 0; c < frame.channels; ++c) frame.data[c] = decoded->extended_data[c];
    uint32_t size = 0;
    ASSERT_EQ(writer.WriteAudio(&frame, size), 0);
    EXPECT_EQ(size, 36u + 2u * frame.linesize[0]);
    const std::string answer =
        ask("audio " + support::utf16ToUtf8(writer.Name()) + " " + std::to_string(size) + " " + out);
    EXPECT_EQ(answer, "audio 8 " + std::to_string(frame.sampleRate) + " 2 3 " + std::to_string(frame.samples) + " " +
                          std::to_string(frame.pts) + " " + std::to_string(frame.linesize[0]));
    samplesPerFrame.push_back(decoded->nb_samples);
  }));
  // Interleave what the peer wrote, plane after plane per frame.
  const std::string planes = readFileBytes(out);
  std::string interleaved;
  size_t offset = 0;
  for (int samples : samplesPerFrame) {
    for (int s = 0; s < samples; ++s) {
      interleaved.append(planes, offset + 4 * s, 4);
      interleaved.append(planes, offset + 4 * (samples + s), 4);
    }
    offset += 8 * static_cast<size_t>(samples);
  }
  ASSERT_EQ(offset, planes.size());
  const std::string reference = dir_.file("a.f32");
  auto result = runProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", clip, "-f", "f32le", reference});
  ASSERT_EQ(result.status, 0) << result.describe();
  const std::string expected = readFileBytes(reference);
  ASSERT_EQ(interleaved.size(), expected.size());
  EXPECT_TRUE(interleaved == expected);
  // The two channels differ (440 Hz and 660 Hz) in most samples.
  size_t differing = 0;
  for (size_t i = 0; i + 8 <= interleaved.size(); i += 8)
    differing += interleaved.compare(i, 4, interleaved, i + 4, 4) != 0;
  EXPECT_GT(differing, interleaved.size() / 8 / 2);
}

}  // namespace
