// Conversions between FFmpeg's packets, frames and codec parameters and the
// core's records, checked on real files made by the ffmpeg program and
// against what ffprobe and ffmpeg report about the same files.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkSampleFolder.h"
#include "media/core/testing/RkTestMd5.h"

#include "support/testing/RunProcess.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/encryption_info.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

namespace {

using W = RkFFmpegWrapperUtils;

// Empty fields in the middle are kept, but one at the very end is not: "a,,b" gives three parts,
// "a,b," gives two, and an empty text gives none.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

// Computes the expected microseconds independently of the core. AV_ROUND_DOWN goes towards minus
// infinity, so -1 in 1/3 becomes -333334. For example, 512 in 1/12800 becomes 40000. The numerator
// is widened first, since a value above 2147 times 1000000 overflows an int.
int64_t toMicros(int64_t value, AVRational tb) {
  if (value == AV_NOPTS_VALUE) return RK_NOPTS;
  return av_rescale_rnd(value, static_cast<int64_t>(tb.num) * 1000000, tb.den, AV_ROUND_DOWN);
}

// Sample files made with the ffmpeg program, once per build folder.
class MediaFiles : public testing::Environment {
 public:
  void SetUp() override {
    // The samples are reused once they exist, so a change to the commands below needs a new folder
    // name to take effect.
    const std::string cache = "rkcore-ffmpeg-samples-v2";
    rkcore::testing::makeSampleFolderOnce(cache, [](const std::string& work) {
      // Common front of both commands, ending with the synthetic picture source as input 0.
      // Whatever the caller passes comes after it, so a call may add a second input before its
      // output options.
      const std::vector<std::string> lavfi = {"ffmpeg", "-nostdin", "-v",    "error",
                                              "-y",     "-f",       "lavfi", "-i", "testsrc=size=64x48:rate=25"};
      auto ffmpeg = [&](const std::vector<std::string>& rest) {
        std::vector<std::string> argv = lavfi;
        argv.insert(argv.end(), rest.begin(), rest.end());
        return vantel::testing::runProcess(argv);
      };
      // One second of 25 pictures per second, plus a sine tone encoded as stereo AAC at 44100 Hz.
      // The audio tests rely on these numbers.
      const auto mp4Run = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "1", "-c:v",
                                  "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-b:a", "64k",
                                  work + "h264-aac.mp4"});
      // The assertion leaves only this lambda. The program's error output is attached, since the
      // exit status alone says little.
      ASSERT_EQ(mp4Run.status, 0) << mp4Run.err;
      const auto mkvRun = ffmpeg({"-t", "1", "-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params",
                                  "log-level=none", work + "hevc.mkv"});
      ASSERT_EQ(mkvRun.status, 0) << mkvRun.err;
      // Only the first cue has an identifier and settings; the side data test reads just that one.
      // The temporary stream closes at the end of the statement, so the file is complete.
      std::ofstream(work + "cues.vtt") << "WEBVTT\n\ncue-one\n00:00:00.000 --> 00:00:01.000 align:start line:0\n"
                                          "Hello\n\n00:00:01.000 --> 00:00:02.000\nWorld\n";
    });
    // Set outside the lambda, because the paths are also needed in runs where the samples already
    // exist and nothing is generated.
    mp4 = cache + "/h264-aac.mp4";
    mkv = cache + "/hevc.mkv";
    vtt = cache + "/cues.vtt";
  }
  // Empty until SetUp has run, so they may be read in test bodies but not in static initialisers.
  static inline std::string mp4, mkv, vtt;
};

// The variable exists to make the registration run before main. GoogleTest takes ownership of the
// environment and deletes it.
[[maybe_unused]] testing::Environment* const kFiles = testing::AddGlobalTestEnvironment(new MediaFiles);

// avformat_close_input wants the address of a pointer so that it can null it; here it gets the
// address of the by-value parameter.
struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Format = std::unique_ptr<AVFormatContext, FormatCloser>;

// On a failed avformat_open_input FFmpeg frees the context itself, so ownership is taken only
// after success. From then on each early return closes the file through the deleter.
Format open(const std::string& path) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  Format format(context);
  if (avformat_find_stream_info(context, nullptr) < 0) return nullptr;
  return format;
}

// Freeing the packet also drops its reference to the payload, so early returns from an ASSERT leak
// nothing.
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ParamsFree {
  void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct ContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// What ffprobe says about each packet of a file.
struct ProbedPacket {
  int stream;
  // Still in the stream's own time base, with AV_NOPTS_VALUE for a missing time. toMicros brings
  // them to the core's scale.
  int64_t pts, dts, duration;
  int size;
  int64_t pos;
  bool key;
};

// Runs ffprobe and reads one comma-separated row per packet. The indices below follow the printed
// order: stream, pts, dts, duration, size, position, flags.
std::vector<ProbedPacket> probePackets(const std::string& path) {
  std::vector<ProbedPacket> packets;
  const std::string out = vantel::testing::runProcess({"ffprobe", "-v", "error", "-show_entries",
                                                      "packet=stream_index,pts,dts,duration,size,pos,flags", "-of",
                                                      "csv=p=0", path})
                              .out;
  for (const std::string& line : split(out, '\n')) {
    const std::vector<std::string> f = split(line, ',');
    // Also skips blank lines, which would otherwise fail in std::stoi.
    if (f.size() < 7) continue;
    // ffprobe prints N/A for a time or position it does not know, and std::stoll would throw on
    // that.
    auto value = [](const std::string& s) { return s == "N/A" ? AV_NOPTS_VALUE : std::stoll(s); };
    packets.push_back({std::stoi(f[0]), value(f[1]), value(f[2]), value(f[3]), std::stoi(f[4]), value(f[5]),
                       f[6].find('K') != std::string::npos});
  }
  return packets;
}

// One packet through the core and back: the record shares FFmpeg's payload,
// the way back copies it.
void checkPacketRoundTrip(const std::string& path) {
  SCOPED_TRACE(path);
  Format format = open(path);
  ASSERT_TRUE(format);
  const std::vector<ProbedPacket> probed = probePackets(path);
  ASSERT_FALSE(probed.empty());
  Packet packet(av_packet_alloc());
  size_t index = 0;
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    SCOPED_TRACE(testing::Message() << "packet " << index);
    // Both sides demux the same file in the same order, so packets are paired by index. The check
    // must be fatal, because the next line indexes the vector.
    ASSERT_LT(index, probed.size());
    const ProbedPacket& expect = probed[index++];
    const AVStream* stream = format->streams[packet->stream_index];
    const AVRational tb = stream->time_base;
    // A packet knows neither its media type nor its time base, so both come from its stream. In
    // the MP4 file this can change from one packet to the next.
    RkPacket* record = W::AVPacketToRkPacket(packet.get(), stream->codecpar->codec_type, tb.num, tb.den);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->data, packet->data);  // shared, not copied
    EXPECT_EQ(record->size, expect.size);
    EXPECT_EQ(record->streamIndex, expect.stream);
    EXPECT_EQ(record->position, expect.pos);
    EXPECT_EQ((record->flags & RK_PKT_FLAG_KEY) != 0, expect.key);
    EXPECT_EQ(record->mediaType, stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : 1);
    EXPECT_EQ(record->pts, toMicros(expect.pts, tb));
    EXPECT_EQ(record->dts, toMicros(expect.dts, tb));
    EXPECT_EQ(record->duration, toMicros(expect.duration, tb));
    // Zero marks a payload that the record does not own itself: it lives in an FFmpeg buffer the
    // record only references.
    EXPECT_EQ(record->ownership->ownsData, 0);

    // Copied before the unref, after which the packet's own data pointer is gone.
    const std::vector<uint8_t> payload(packet->data, packet->data + packet->size);
    av_packet_unref(packet.get());  // the record keeps its own reference
    EXPECT_EQ(std::vector<uint8_t>(record->data, record->data + record->size), payload);

    Packet back(W::RkPacketToAVPacket(record));
    ASSERT_TRUE(back);
    EXPECT_NE(back->data, record->data);
    EXPECT_EQ(std::vector<uint8_t>(back->data, back->data + back->size), payload);
    EXPECT_EQ(back->pts, record->pts);  // the way back keeps the record's times
    EXPECT_EQ(back->dts, record->dts);
    EXPECT_EQ(back->duration, record->duration);
    EXPECT_EQ(back->stream_index, expect.stream);
    EXPECT_EQ(back->pos, expect.pos);
    EXPECT_EQ((back->flags & AV_PKT_FLAG_KEY) != 0, expect.key);
    // Releases the record and its reference. `back` holds a separate copy, so its later
    // destruction does not touch the same buffer.
    rkPacketFree(&record);
  }
  // The loop ends on any negative result, a read error included; this count tells an early stop
  // from the real end of the file.
  EXPECT_EQ(index, probed.size());
}

// Compares field by field, because the structures hold pointers and padding that may differ
// although the content is equal. Channel layouts need FFmpeg's own comparison for the same reason.
void expectSameCodecParameters(const AVCodecParameters* a, const AVCodecParameters* b) {
  EXPECT_EQ(a->codec_type, b->codec_type);
  EXPECT_EQ(a->codec_id, b->codec_id);
  EXPECT_EQ(a->codec_tag, b->codec_tag);
  EXPECT_EQ(a->format, b->format);
  EXPECT_EQ(a->bit_rate, b->bit_rate);
  EXPECT_EQ(a->bits_per_coded_sample, b->bits_per_coded_sample);
  EXPECT_EQ(a->bits_per_raw_sample, b->bits_per_raw_sample);
  EXPECT_EQ(a->profile, b->profile);
  EXPECT_EQ(a->level, b->level);
  EXPECT_EQ(a->width, b->width);
  EXPECT_EQ(a->height, b->height);
  EXPECT_EQ(a->sample_aspect_ratio.num, b->sample_aspect_ratio.num);
  EXPECT_EQ(a->sample_aspect_ratio.den, b->sample_aspect_ratio.den);
  EXPECT_EQ(a->field_order, b->field_order);
  EXPECT_EQ(a->color_range, b->color_range);
  EXPECT_EQ(a->color_primaries, b->color_primaries);
  EXPECT_EQ(a->color_trc, b->color_trc);
  EXPECT_EQ(a->color_space, b->color_space);
  EXPECT_EQ(a->chroma_location, b->chroma_location);
  EXPECT_EQ(a->video_delay, b->video_delay);
  EXPECT_EQ(av_channel_layout_compare(&a->ch_layout, &b->ch_layout), 0);
  EXPECT_EQ(a->sample_rate, b->sample_rate);
  EXPECT_EQ(a->block_align, b->block_align);
  EXPECT_EQ(a->frame_size, b->frame_size);
  EXPECT_EQ(a->initial_padding, b->initial_padding);
  EXPECT_EQ(a->trailing_padding, b->trailing_padding);
  EXPECT_EQ(a->seek_preroll, b->seek_preroll);
  // Fatal, because memcmp with differing sizes would read past the end of the shorter block.
  ASSERT_EQ(a->extradata_size, b->extradata_size);
  EXPECT_EQ(memcmp(a->extradata, b->extradata, a->extradata_size), 0);
}

// MD5 of a picture's rows without padding, as ffmpeg's framemd5 hashes
// raw video.
std::string pictureMd5(const AVFrame* frame) {
  // Alignment 1 means rows without padding. A 64x48 YUV420P picture takes 64 * 48 * 3 / 2 = 4608
  // bytes, whatever line sizes the decoder chose.
  const int size = av_image_get_buffer_size(static_cast<AVPixelFormat>(frame->format), frame->width, frame->height, 1);
  std::vector<uint8_t> packed(size);
  av_image_copy_to_buffer(packed.data(), size, frame->data, frame->linesize, static_cast<AVPixelFormat>(frame->format),
                          frame->width, frame->height, 1);
  return rkcore::testing::md5Hex(packed);
}

// Lets the ffmpeg program decode the video and hash each picture. Header lines start with '#'; in
// the others the hash is the last column, padded with blanks on the left.
std::vector<std::string> referenceFrameMd5s(const std::string& path) {
  std::vector<std::string> md5s;
  const std::string framemd5 =
      vantel::testing::runProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"})
          .out;
  for (const std::string& line : split(framemd5, '\n')) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = split(line, ',');
    std::string md5 = f.back();
    md5.erase(0, md5.find_first_not_of(' '));
    md5s.push_back(md5);
  }
  return md5s;
}

// Decodes every frame of one stream and hands each to `check`.
template <class Check>
void decodeStream(const std::string& path, AVMediaType type, Check check) {
  // A failing ASSERT returns from this function only, without stopping the calling test. Callers
  // therefore count the frames they were handed.
  Format format = open(path);
  ASSERT_TRUE(format);
  const int index = av_find_best_stream(format.get(), type, -1, -1, nullptr, 0);
  ASSERT_GE(index, 0);
  // The decoder is opened from parameters that went through the core record.
  RkCodecParameters* record = W::AVCodecParametersToRkCodecParameters(format->streams[index]->codecpar, 0, 1);
  ASSERT_NE(record, nullptr);
  std::unique_ptr<AVCodecParameters, ParamsFree> params(W::RkCodecParametersToAVCodecParameters(record));
  // Freed before the decoder sees the parameters, so `params` must have its own copy of the
  // extradata.
  rkCodecParametersFree(&record);
  ASSERT_TRUE(params);
  const AVCodec* codec = avcodec_find_decoder(params->codec_id);
  ASSERT_NE(codec, nullptr);
  std::unique_ptr<AVCodecContext, ContextFree> context(avcodec_alloc_context3(codec));
  ASSERT_EQ(avcodec_parameters_to_context(context.get(), params.get()), 0);
  // The time base belongs to the stream and is not part of the codec parameters, so it is handed
  // over separately.
  context->pkt_timebase = format->streams[index]->time_base;
  ASSERT_EQ(avcodec_open2(context.get(), codec, nullptr), 0);
  Packet packet(av_packet_alloc());
  Frame frame(av_frame_alloc());
  // One packet may yield no frame or several, so frames are taken until the decoder has none
  // ready. The callback may already have unreferenced the frame; doing it twice is harmless.
  auto drain = [&] {
    while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
      check(frame.get());
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      // The decoder was emptied after the previous packet, so it has no reason to refuse this one
      // with EAGAIN.
      ASSERT_EQ(avcodec_send_packet(context.get(), packet.get()), 0);
      drain();
    }
    av_packet_unref(packet.get());
  }
  // A null packet starts the flush. Decoders that reorder pictures hold some back, and without
  // this step the last frames would be missing.
  avcodec_send_packet(context.get(), nullptr);
  drain();
}

// Sends each decoded picture through the core record and back, then compares its hash with the one
// from the ffmpeg program. The hashes are matched by position, so a lost or swapped frame shows
// up.
void checkVideoFrames(const std::string& path) {
  SCOPED_TRACE(path);
  const std::vector<std::string> reference = referenceFrameMd5s(path);
  ASSERT_FALSE(reference.empty());
  size_t count = 0;
  decodeStream(path, AVMEDIA_TYPE_VIDEO, [&](AVFrame* decoded) {
    SCOPED_TRACE(testing::Message() << "frame " << count);
    RkFrame* record = W::AVFrameToRkFrame(decoded);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mediaType, 0);
    EXPECT_EQ(record->format, RK_PIX_FMT_YUV420P);
    EXPECT_EQ(record->width, decoded->width);
    EXPECT_EQ(record->height, decoded->height);
    EXPECT_EQ(record->planeCount, 3);
    // Three planes fit into the record's own pointer array, so `planes` just points at it. The
    // test with ten planes covers the other case.
    EXPECT_EQ(record->planes, record->data);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(record->data[i], decoded->data[i]);  // shared
      EXPECT_EQ(record->linesize[i], decoded->linesize[i]);
    }
    // Frame times pass through unscaled, unlike packet times, which are turned into microseconds.
    EXPECT_EQ(record->pts, decoded->pts);
    EXPECT_EQ(record->dts, decoded->pkt_dts);
    EXPECT_EQ(record->duration, decoded->pkt_duration);
    EXPECT_EQ(record->packetSize, decoded->pkt_size);
    EXPECT_EQ(record->pictureType, static_cast<int>(decoded->pict_type));
    EXPECT_EQ(record->aspectNum, decoded->sample_aspect_ratio.num);
    EXPECT_EQ(record->ownership->ownsData, 0);

    // The record holds its own reference: the decoder's frame may go.
    Frame original(av_frame_clone(decoded));
    av_frame_unref(decoded);
    Frame back(W::RkFrameToAVFrame(record));
    // Released before the pixels are hashed, so `back` has to keep them alive on its own.
    rkFrameRelease(record);
    ASSERT_TRUE(back);
    // A surplus frame is compared with an empty string and fails, instead of reading past the end
    // of the vector.
    EXPECT_EQ(pictureMd5(back.get()), count < reference.size() ? reference[count] : "");
    EXPECT_EQ(back->format, original->format);
    EXPECT_EQ(back->width, original->width);
    EXPECT_EQ(back->height, original->height);
    EXPECT_EQ(back->pts, original->pts);
    EXPECT_EQ(back->pkt_dts, original->pkt_dts);
    EXPECT_EQ(back->pkt_duration, original->pkt_duration);
    EXPECT_EQ(back->pkt_size, original->pkt_size);
    EXPECT_EQ(back->pict_type, original->pict_type);
    EXPECT_EQ(back->key_frame, original->key_frame);
    EXPECT_EQ(back->sample_aspect_ratio.num, original->sample_aspect_ratio.num);
    EXPECT_EQ(back->sample_aspect_ratio.den, original->sample_aspect_ratio.den);
    EXPECT_EQ(back->color_range, original->color_range);
    EXPECT_EQ(back->color_primaries, original->color_primaries);
    EXPECT_EQ(back->color_trc, original->color_trc);
    EXPECT_EQ(back->colorspace, original->colorspace);
    EXPECT_EQ(back->chroma_location, original->chroma_location);
    EXPECT_EQ(back->crop_top, original->crop_top);
    EXPECT_EQ(back->crop_left, original->crop_left);
    ++count;
  });
  // Catches missing frames. An ASSERT in the lambda skips the increment, so that frame leads to a
  // mismatch here as well.
  EXPECT_EQ(count, reference.size());
}

}  // namespace

TEST(RkFFmpegRecordConversions, PacketsOfH264AndAacInMp4) { checkPacketRoundTrip(MediaFiles::mp4); }

TEST(RkFFmpegRecordConversions, PacketsOfHevcInMkv) { checkPacketRoundTrip(MediaFiles::mkv); }

TEST(RkFFmpegRecordConversions, CodecParametersRoundTrip) {
  struct Expect {
    std::string path;
    int stream;
    int codecId;
    int format;
  };
  const Expect cases[] = {
      {MediaFiles::mp4, 0, RK_CODEC_ID_H264, RK_PIX_FMT_YUV420P},
      {MediaFiles::mp4, 1, RK_CODEC_ID_AAC, RK_SAMPLE_FMT_FLTP},
      {MediaFiles::mkv, 0, RK_CODEC_ID_HEVC, RK_PIX_FMT_YUV420P},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " stream " << c.stream);
    Format format = open(c.path);
    ASSERT_TRUE(format);
    const AVCodecParameters* source = format->streams[c.stream]->codecpar;
    RkCodecParameters* record = W::AVCodecParametersToRkCodecParameters(source, 0, 1);
    ASSERT_NE(record, nullptr);
    // The last two arguments are a fallback aspect ratio, used only if the stream's own numerator
    // is 0. The first record passes 0 and 1, which leaves an unknown ratio unknown and keeps the
    // round trip exact.
    RkCodecParameters* withDefault = W::AVCodecParametersToRkCodecParameters(source, 4, 3);
    ASSERT_NE(withDefault, nullptr);
    if (source->sample_aspect_ratio.num == 0) {
      EXPECT_EQ(withDefault->aspectNum, 4);
      EXPECT_EQ(withDefault->aspectDen, 3);
    } else {
      EXPECT_EQ(withDefault->aspectNum, source->sample_aspect_ratio.num);
    }
    rkCodecParametersFree(&withDefault);
    EXPECT_EQ(record->codecId, c.codecId);
    EXPECT_EQ(record->format, c.format);
    EXPECT_EQ(record->mediaType, source->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : 1);
    ASSERT_GT(record->extradataSize, 0);
    // Equal bytes at a different address: the extradata is copied, so the record can outlive the
    // format context.
    EXPECT_NE(record->extradata, source->extradata);
    EXPECT_EQ(memcmp(record->extradata, source->extradata, record->extradataSize), 0);

    // What ffprobe reports about the stream.
    const std::vector<std::string> probe =
        split(split(vantel::testing::runProcess({"ffprobe", "-v", "error", "-select_streams", std::to_string(c.stream),
                                                 "-show_entries", "stream=profile,width,height,sample_rate,channels",
                                                 "-of", "csv=p=0", c.path})
                        .out,
                    '\n')[0],
              ',');
    // Column 0 is the profile, so the two numbers sit in columns 1 and 2: width and height for
    // video, sample rate and channels for audio.
    if (record->mediaType == 0) {
      ASSERT_GE(probe.size(), 3u);
      EXPECT_EQ(std::to_string(record->width), probe[1]);
      EXPECT_EQ(std::to_string(record->height), probe[2]);
      EXPECT_STRNE(getRkProfileName(record->codecId, record->profile), "RK_PROFILE_UNKNOWN");
    } else {
      ASSERT_GE(probe.size(), 3u);
      EXPECT_EQ(std::to_string(record->sampleRate), probe[1]);
      EXPECT_EQ(std::to_string(record->channels), probe[2]);
      EXPECT_EQ(record->channelLayout, RK_CH_LAYOUT_STEREO);
      EXPECT_EQ(record->profile, 1);  // AAC LC
    }

    RkCodecParameters* copy = rkCodecParametersClone(record);  // the record's own deep copy
    // The original goes before its clone is converted, and the clone goes before the result is
    // compared. A pointer shared between any two of them would be dangling by then.
    rkCodecParametersFree(&record);
    std::unique_ptr<AVCodecParameters, ParamsFree> back(W::RkCodecParametersToAVCodecParameters(copy));
    rkCodecParametersFree(&copy);
    ASSERT_TRUE(back);
    expectSameCodecParameters(source, back.get());
  }
}

TEST(RkFFmpegRecordConversions, DecodedH264FramesMatchTheFFmpegProgram) { checkVideoFrames(MediaFiles::mp4); }

TEST(RkFFmpegRecordConversions, DecodedHevcFramesMatchTheFFmpegProgram) { checkVideoFrames(MediaFiles::mkv); }

TEST(RkFFmpegRecordConversions, DecodedAacFramesShareTheirPlanes) {
  // Counted because the checks sit in a callback, which would pass unnoticed if it were not
  // called.
  int frames = 0;
  decodeStream(MediaFiles::mp4, AVMEDIA_TYPE_AUDIO, [&](AVFrame* decoded) {
    RkFrame* record = W::AVFrameToRkFrame(decoded);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mediaType, 1);
    EXPECT_EQ(record->format, RK_SAMPLE_FMT_FLTP);
    EXPECT_EQ(record->channels, 2);
    EXPECT_EQ(record->channelLayout, RK_CH_LAYOUT_STEREO);
    EXPECT_EQ(record->sampleRate, 44100);
    EXPECT_EQ(record->samples, decoded->nb_samples);
    // Planar audio has one plane per channel, hence two for stereo. Fatal, as both planes are
    // indexed next.
    ASSERT_EQ(record->planeCount, 2);
    EXPECT_EQ(record->planes[0], decoded->extended_data[0]);
    EXPECT_EQ(record->planes[1], decoded->extended_data[1]);
    // For audio, FFmpeg fills only the first line size, which applies to each plane.
    EXPECT_EQ(record->linesize[0], decoded->linesize[0]);

    // The bytes of real samples in one plane, for example 1024 * 4 = 4096. The line size may
    // include padding, whose content need not match.
    const size_t bytes = static_cast<size_t>(decoded->nb_samples) * sizeof(float);
    Frame back(W::RkFrameToAVFrame(record));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(back->nb_samples, decoded->nb_samples);
    EXPECT_EQ(back->sample_rate, 44100);
    EXPECT_EQ(av_channel_layout_compare(&back->ch_layout, &decoded->ch_layout), 0);
    EXPECT_EQ(back->pts, decoded->pts);
    for (int c = 0; c < 2; ++c) {
      // The way back copies audio: different addresses, same samples.
      EXPECT_NE(back->extended_data[c], decoded->extended_data[c]);
      EXPECT_EQ(memcmp(back->extended_data[c], decoded->extended_data[c], bytes), 0);
    }
    rkFrameRelease(record);
    ++frames;
  });
  // An AAC frame has 1024 samples, so one second at 44100 Hz gives about 43 frames.
  EXPECT_GT(frames, 40);
}

// More planes than the record's eight data pointers: every plane stays
// reachable, and the FFmpeg frame is released exactly once (ASan checks).
TEST(RkFFmpegRecordConversions, AudioFrameWithTenPlanes) {
  Frame source(av_frame_alloc());
  source->format = AV_SAMPLE_FMT_S16P;
  source->nb_samples = 64;
  source->sample_rate = 48000;
  av_channel_layout_default(&source->ch_layout, 10);
  ASSERT_EQ(av_frame_get_buffer(source.get(), 0), 0);
  // 64 samples of 2 bytes make 128 bytes per plane. Each plane gets its own value, 1 to 10, so
  // swapped planes are noticed.
  for (int c = 0; c < 10; ++c) memset(source->extended_data[c], c + 1, 128);

  RkFrame* record = W::AVFrameToRkFrame(source.get());
  // From here only the record's reference keeps the planes alive.
  source.reset();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->planeCount, 10);
  EXPECT_EQ(record->channels, 10);
  EXPECT_EQ(record->channelLayout, 0u);  // not one of the named layouts
  for (int c = 0; c < 10; ++c) {
    // The fixed array ends at eight entries; planes 8 and 9 can be reached only through `planes`.
    if (c < 8) {
      EXPECT_EQ(record->data[c], record->planes[c]);
    }
    // Byte 127 is the last one of the plane, so the whole length must be readable.
    EXPECT_EQ(record->planes[c][127], c + 1);
  }
  RkFrame* clone = rkFrameClone(record);  // owns its planes
  // Released ahead of the clone, which would expose planes that the clone merely borrowed.
  rkFrameRelease(record);
  ASSERT_NE(clone, nullptr);
  Frame back(W::RkFrameToAVFrame(clone));
  rkFrameRelease(clone);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ch_layout.nb_channels, 10);
  for (int c = 0; c < 10; ++c) EXPECT_EQ(back->extended_data[c][0], c + 1);
}

TEST(RkFFmpegRecordConversions, PacketTimestampsRoundDown) {
  struct Case {
    int64_t pts;
    int num, den;
    int64_t expected;
  };
  // One tick of 1/3 s is 333333.33 microseconds and goes down to 333333, while minus one tick goes
  // down to -333334 and not towards zero. In the last row 1001 * 1001 / 30000 s is 33.4000333 s,
  // hence 33400033. A missing time must stay missing instead of being scaled.
  const Case cases[] = {
      {90000, 1, 90000, 1000000},
      {-1, 1, 3, -333334},
      {1, 1, 3, 333333},
      {AV_NOPTS_VALUE, 1, 1000, RK_NOPTS},
      {1001, 1001, 30000, 33400033},
  };
  uint8_t payload[4] = {1, 2, 3, 4};
  for (const Case& c : cases) {
    Packet packet(av_packet_alloc());
    ASSERT_EQ(av_new_packet(packet.get(), 4), 0);
    memcpy(packet->data, payload, 4);
    // The same value goes into three fields, so the duration is also tried with negative and
    // missing input.
    packet->pts = c.pts;
    packet->dts = c.pts;
    packet->duration = c.pts;
    RkPacket* record = W::AVPacketToRkPacket(packet.get(), AVMEDIA_TYPE_VIDEO, c.num, c.den);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->pts, c.expected) << c.pts << " in " << c.num << "/" << c.den;
    EXPECT_EQ(record->dts, c.expected);
    EXPECT_EQ(record->duration, c.expected);
    rkPacketFree(&record);
  }
  // A packet without payload yields no record, just like a null packet.
  Packet empty(av_packet_alloc());
  EXPECT_EQ(W::AVPacketToRkPacket(empty.get(), 0, 1, 1), nullptr);
  EXPECT_EQ(W::AVPacketToRkPacket(nullptr, 0, 1, 1), nullptr);
  EXPECT_EQ(W::RkPacketToAVPacket(nullptr), nullptr);
}

// WebVTT cues carry their identifier and settings as side data; both
// directions copy it.
TEST(RkFFmpegRecordConversions, WebVttSideDataTravelsBothWays) {
  Format format = open(MediaFiles::vtt);
  ASSERT_TRUE(format);
  Packet packet(av_packet_alloc());
  ASSERT_GE(av_read_frame(format.get(), packet.get()), 0);
  RkPacket* record = W::AVPacketToRkPacket(packet.get(), AVMEDIA_TYPE_SUBTITLE, 1, 1000);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->mediaType, 3);
  // Keyed by type, so the order of the entries does not matter. The strings are built with
  // explicit sizes instead of relying on a terminating zero.
  std::map<int, std::string> kinds;
  for (int i = 0; i < record->sideDataCount; ++i) {
    kinds[record->sideData[i].type] = std::string(reinterpret_cast<char*>(record->sideData[i].data),
                                                  record->sideData[i].size);
  }
  EXPECT_EQ(kinds[RK_PKT_DATA_WEBVTT_IDENTIFIER], "cue-one");
  EXPECT_EQ(kinds[RK_PKT_DATA_WEBVTT_SETTINGS], "align:start line:0");

  Packet back(W::RkPacketToAVPacket(record));
  ASSERT_TRUE(back);
  size_t size = 0;
  const uint8_t* id = av_packet_get_side_data(back.get(), AV_PKT_DATA_WEBVTT_IDENTIFIER, &size);
  // Null means the entry is absent, and building a string from it would be undefined, so the check
  // is fatal.
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(id), size), "cue-one");
  const uint8_t* settings = av_packet_get_side_data(back.get(), AV_PKT_DATA_WEBVTT_SETTINGS, &size);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(settings), size), "align:start line:0");
  rkPacketFree(&record);
}

TEST(RkFFmpegRecordConversions, SideDataCopyFailures) {
  Packet packet(av_packet_alloc());
  EXPECT_EQ(W::CopyWebVTTSideDataFromAVPacket(packet.get(), nullptr), RK_ERROR_GENERAL_INVALID_ARG);
  // An entry of zero bytes is a simple way to reach the allocation failure branch: the core
  // reports the empty allocation as out of memory.
  ASSERT_NE(av_packet_new_side_data(packet.get(), AV_PKT_DATA_WEBVTT_IDENTIFIER, 0), nullptr);
  // Allocated with malloc because rkPacketFree at the end releases the record itself. rkPacketInit
  // has to run first, since malloc leaves the fields undefined.
  RkPacket* record = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  rkPacketInit(record);
  RkCoreLogCapture log(RK_LOG_LEVEL_ERROR);
  EXPECT_EQ(W::CopyWebVTTSideDataFromAVPacket(packet.get(), record), RK_ERROR_GENERAL_NO_MEMORY);
  EXPECT_TRUE(log.contains("Failed to rkMallocz sidedata."));
  // The failed entry must not be counted, or freeing the record would visit an entry that was
  // never filled.
  EXPECT_EQ(record->sideDataCount, 0);
  rkPacketFree(&record);
}

// The encryption info of a packet arrives as the core's side data in the
// same byte form FFmpeg uses.
TEST(RkFFmpegRecordConversions, EncryptionInfoBecomesCoreSideData) {
  // Room for two subsamples, a 16-byte key id and a 16-byte IV; the size checked further down
  // follows from these numbers.
  AVEncryptionInfo* info = av_encryption_info_alloc(2, 16, 16);
  ASSERT_NE(info, nullptr);
  info->scheme = 0x63656E63;
  info->crypt_byte_block = 1;
  info->skip_byte_block = 9;
  for (int i = 0; i < 16; ++i) {
    info->key_id[i] = static_cast<uint8_t>(i);
    info->iv[i] = static_cast<uint8_t>(0xF0 + i);
  }
  info->subsamples[0] = {100, 200};
  info->subsamples[1] = {7, 4096};
  size_t sideSize = 0;
  uint8_t* side = av_encryption_info_add_side_data(info, &sideSize);
  ASSERT_NE(side, nullptr);
  Packet packet(av_packet_alloc());
  ASSERT_EQ(av_new_packet(packet.get(), 8), 0);
  // On success the packet owns `side`, so it is not freed here. It stays readable for the memcmp
  // because the packet lives until the end of the test.
  ASSERT_EQ(av_packet_add_side_data(packet.get(), AV_PKT_DATA_ENCRYPTION_INFO, side, sideSize), 0);

  RkPacket* record = W::AVPacketToRkPacket(packet.get(), AVMEDIA_TYPE_VIDEO, 1, 1000);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->sideDataCount, 1);
  EXPECT_EQ(record->sideData[0].type, RK_PKT_DATA_ENCRYPTION_INFO);
  ASSERT_EQ(static_cast<size_t>(record->sideData[0].size), sideSize);
  // 24 bytes of fixed fields, 16 of key id, 16 of IV and two subsamples of 8 bytes each, 72 in
  // total.
  EXPECT_EQ(record->sideData[0].size, 24 + 16 + 16 + 16);
  EXPECT_EQ(memcmp(record->sideData[0].data, side, sideSize), 0);
  rkPacketFree(&record);
  // The side data is a serialised copy, so the structure it was made from needs its own release.
  av_encryption_info_free(info);
}

TEST(RkFFmpegRecordConversions, SmallEnumerations) {
  // A layout passes only if the complete mask is a known one. 0x5 is refused although both its
  // bits also occur in 0x7, which is accepted.
  const uint64_t named[] = {0x3, 0x4, 0x7, 0xB, 0x37, 0x60000000, 0x18003F737ULL, 0x737};
  for (uint64_t layout : named) EXPECT_EQ(W::checkChannelLayout(layout), layout);
  for (uint64_t layout : {0x0ULL, 0x5ULL, 0x100000000ULL, 0xFFFFFFFFULL}) EXPECT_EQ(W::checkChannelLayout(layout), 0u);

  EXPECT_EQ(W::AVMediaTypeToRkMediaType(AVMEDIA_TYPE_VIDEO), 0);
  EXPECT_EQ(W::AVMediaTypeToRkMediaType(AVMEDIA_TYPE_ATTACHMENT), 4);
  EXPECT_EQ(W::AVMediaTypeToRkMediaType(AVMEDIA_TYPE_UNKNOWN), -1);
  // A number outside FFmpeg's media types is treated like the unknown type.
  EXPECT_EQ(W::AVMediaTypeToRkMediaType(9), -1);
  EXPECT_EQ(W::RkMediaTypeToAVMediaType(3), AVMEDIA_TYPE_SUBTITLE);
  EXPECT_EQ(W::RkMediaTypeToAVMediaType(-1), AVMEDIA_TYPE_UNKNOWN);

  EXPECT_EQ(W::AVErrorToString(AVERROR_EOF), "End of file");
  EXPECT_EQ(W::AVErrorToString(AVERROR(EAGAIN)), "Resource temporarily unavailable");
  // A code FFmpeg has no text for is reported with its number, so that the log still identifies
  // it.
  EXPECT_EQ(W::AVErrorToString(-0x7654321), "unDef:" + std::to_string(-0x7654321));
}

namespace {
// The delegate takes a va_list, as FFmpeg's log callback does, so this wrapper packs ordinary
// arguments into one. The null first argument means there is no logging context.
void ffmpegLog(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  rkFFmpegLogCallbackDelegate(nullptr, level, format, args);
  va_end(args);
}
}  // namespace

TEST(RkFFmpegRecordConversions, FFmpegLogLinesReachTheCoreLogger) {
  struct Case {
    int ffmpegLevel;
    int coreLevel;
  };
  // Levels are matched by meaning, not by numeric order: FFmpeg ranks verbose below debug in
  // detail, while the core's verbose level is its most detailed one. Panic, fatal and error share
  // level 0.
  const Case cases[] = {{AV_LOG_PANIC, 0}, {AV_LOG_FATAL, 0}, {AV_LOG_ERROR, 0},   {AV_LOG_WARNING, 1},
                        {AV_LOG_INFO, 2},  {AV_LOG_DEBUG, 3}, {AV_LOG_VERBOSE, 4}, {AV_LOG_TRACE, 4}};
  for (const Case& c : cases) {
    // Captures at the most detailed level, so that no row is filtered out before it can be
    // checked.
    RkCoreLogCapture log(RK_LOG_LEVEL_VERBOSE);
    ffmpegLog(c.ffmpegLevel, "stream %d opened", 3);
    const std::vector<RkCoreLogLine> lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, c.coreLevel);
    EXPECT_NE(lines[0].text.find("[RkFFmpegLib]"), std::string::npos);
    EXPECT_NE(lines[0].text.find("(level:" + std::to_string(c.ffmpegLevel) + ")stream 3 opened\n"), std::string::npos);
  }
  {
    RkCoreLogCapture log(RK_LOG_LEVEL_DEBUG);  // verbose FFmpeg lines need the most detailed level
    ffmpegLog(AV_LOG_VERBOSE, "detail");
    EXPECT_TRUE(log.take().empty());
    ffmpegLog(AV_LOG_INFO, "already ends\n");
    const std::vector<RkCoreLogLine> lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& text = lines[0].text;
    // The message is 13 characters long with its line end, so this compares the tail of the logged
    // line.
    EXPECT_EQ(text.substr(text.size() - 13), "already ends\n");
    EXPECT_NE(text.substr(text.size() - 2), "\n\n");  // no second line end
  }
  {
    RkCoreLogCapture log(RK_LOG_LEVEL_VERBOSE);
    ffmpegLog(AV_LOG_ERROR, nullptr);
    EXPECT_TRUE(log.contains("rkFFmpegLogCallbackDelegate fmt is NULL"));
    const std::string huge(5000, 'x');
    ffmpegLog(AV_LOG_ERROR, "%s", huge.c_str());
    const std::vector<RkCoreLogLine> lines = log.take();
    // The line about the null format is still in the capture, since `contains` does not remove it;
    // the long message is therefore the second line.
    ASSERT_EQ(lines.size(), 2u);
    // Message cut to 1997 characters behind "(level:16)", then the line end.
    EXPECT_NE(lines[1].text.find("(level:16)" + std::string(1997, 'x') + "\n"), std::string::npos);
  }
}
