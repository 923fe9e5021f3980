// media_decode [--max-frames=N] [--count-only] URL
//
// Opens URL through the media core's demuxer thread and decodes the default
// video and the default audio track (as the core's prepare selects them), each
// on a decoder thread of its own with the core's software FFmpeg decoders and
// no rendering. As in the player, the track plays audio and video, so the
// track demuxer writes filler packets for a medium the file lacks; a thread
// of its own takes them from that medium's packet queue (they would otherwise
// fill it and stop the demuxer) and drops them: they would only become
// placeholder frames, which are not printed, so no decoder makes them.
// Prints one line per decoded frame, in each stream's output order (the lines
// of the two streams may interleave):
//   frame stream=I type=video pts_us=T fmt=NAME width=W height=H md5=HEX
//   frame stream=I type=audio pts_us=T fmt=NAME sample_rate=R channels=C samples=N md5=HEX
// I is the container stream index, T the frame's pts in microseconds (NOPTS
// when unknown), NAME the core's pixel or sample format without its prefix.
// The MD5 covers the frame's data: video, every plane in order, each row only
// its visible bytes; audio, every plane in order (one when interleaved),
// exactly the frame's samples.
// --max-frames=N stops after N frames per stream.
// --count-only prints no frame lines and hashes nothing; at the end one line
// per decoded stream: count stream=I type=video|audio frames=N.
// Exit status: 0 the source decoded to its end, 1 it could not be opened or
// decoding failed (the core's result code on standard error, with the source
// and, for a local file that cannot be read, the reason), 2 bad arguments.
//
// Each decoder thread writes into a decoder frame queue that a printer thread
// of its own reads, hashes and prints, so hashing never holds up decoding.
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/cmdline/CommandLine.h"
#include "base/cmdline/ProgramUsage.h"
#include "media/core/decoder/IRkDecoderEventCallback.h"
#include "media/core/decoder/RkDecoderThreadAPI.h"
#include "media/core/decoder/RkTrackDecoderConfig.h"
#include "media/core/demuxer/RkDemuxerEventCallbackBase.h"
#include "media/core/demuxer/RkDemuxerThreadAPI.h"
#include "media/core/queues/IRkFrameWrite.h"
#include "media/core/queues/RkDecoderFrameQueue.h"
#include "media/core/queues/RkDemuxerPacketQueue.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkDataSourceDes.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "support/FileProblem.h"
#include "support/Hex.h"
#include "support/StandardOutput.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/common.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/md5.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace {

constexpr int kExitDecoded = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;
// The packet queue's bounds: enough for the demuxer to run ahead of both decoders.
constexpr int64_t kQueueDurationUs = 10000000;

const base::ProgramUsage& program() {
  static const base::ProgramUsage usage(
      "media_decode",
      "usage: media_decode [--max-frames=N] [--count-only] URL\n"
      "Decodes URL's default video and audio tracks through the media core and prints one line per\n"
      "frame (with an MD5 of its data); --max-frames=N stops after N frames per stream, --count-only\n"
      "prints only a count per stream. Exit 0: decoded to the end; 1: it could not be opened or\n"
      "decoding failed; 2: bad arguments.\n");
  return usage;
}

// A listing that did not reach standard output (a full disk, a closed pipe)
// is no success.
int outputStatus(int status) {
  std::string reason;
  if (support::flushStandardOutput(reason)) return status;
  std::fprintf(stderr, "media_decode: cannot write the standard output: %s\n", reason.c_str());
  return kExitFailed;
}

bool parseCount(const std::string& text, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && out >= 0;
}

// Names the source and, where it can, the reason beside the core's code: the
// code alone tells a user nothing.
int cannotOpen(const std::string& url, int code) {
  const std::string problem = support::localFileProblem(url);
  std::fprintf(stderr, "media_decode: cannot open %s%s%s (error %d)\n", url.c_str(), problem.empty() ? "" : ": ",
               problem.c_str(), code);
  return kExitFailed;
}

std::string timeText(int64_t us) { return us == RK_NOPTS ? "NOPTS" : std::to_string(us); }

const char* withoutPrefix(const char* name, const char* prefix) {
  const size_t length = strlen(prefix);
  return strncmp(name, prefix, length) == 0 ? name + length : name;
}

std::string hex(const uint8_t* digest) { return support::encodeHexLower(digest, 16); }

struct Md5 {
  Md5() : context(av_md5_alloc()) {
    if (context) av_md5_init(context);
  }
  ~Md5() { av_free(context); }
  void add(const uint8_t* data, size_t size) {
    if (context && size > 0) av_md5_update(context, data, size);
  }
  std::string finish() {
    uint8_t digest[16] = {};
    if (context) av_md5_final(context, digest);
    return hex(digest);
  }
  AVMD5* context;
};

// Every plane in order, each row only its visible bytes (chroma rounded up).
std::string videoMd5(const RkFrame* frame) {
  Md5 md5;
  const auto format = static_cast<AVPixelFormat>(RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(frame->format));
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) return md5.finish();
  const int planes = av_pix_fmt_count_planes(format);
  for (int plane = 0; plane < planes && plane < RK_FRAME_MAX_DATA_POINTERS; ++plane) {
    const int rowBytes = av_image_get_linesize(format, frame->width, plane);
    const bool chroma = (plane == 1 || plane == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    const int rows = chroma ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
    if (rowBytes <= 0 || !frame->data[plane]) continue;
    for (int row = 0; row < rows; ++row)
      md5.add(frame->data[plane] + static_cast<ptrdiff_t>(row) * frame->linesize[plane], static_cast<size_t>(rowBytes));
  }
  return md5.finish();
}

// Every plane in order (one plane when interleaved), exactly the samples.
std::string audioMd5(const RkFrame* frame) {
  Md5 md5;
  const auto format = static_cast<AVSampleFormat>(RkFFmpegWrapperUtils::RkSampleFormatToAVSampleFormat(frame->format));
  const int bytes = av_get_bytes_per_sample(format);
  if (bytes <= 0 || frame->samples <= 0) return md5.finish();
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int planes = planar ? frame->channels : 1;
  const size_t planeBytes = static_cast<size_t>(frame->samples) * bytes * (planar ? 1 : frame->channels);
  for (int plane = 0; plane < planes; ++plane) {
    const uint8_t* data = frame->planes && plane < frame->planeCount ? frame->planes[plane]
                          : plane < RK_FRAME_MAX_DATA_POINTERS       ? frame->data[plane]
                                                                     : nullptr;
    if (data) md5.add(data, planeBytes);
  }
  return md5.finish();
}

std::string frameLine(const RkFrame* frame, int streamIndex) {
  char line[512];
  if (frame->mediaType == RK_MEDIA_TYPE_AUDIO) {
    snprintf(line, sizeof(line),
             "frame stream=%d type=audio pts_us=%s fmt=%s sample_rate=%d channels=%d samples=%d md5=%s\n", streamIndex,
             timeText(frame->pts).c_str(), withoutPrefix(getRkSampleFormatName(frame->format), "RK_SAMPLE_FMT_"),
             frame->sampleRate, frame->channels, frame->samples, audioMd5(frame).c_str());
  } else {
    snprintf(line, sizeof(line), "frame stream=%d type=video pts_us=%s fmt=%s width=%d height=%d md5=%s\n", streamIndex,
             timeText(frame->pts).c_str(), withoutPrefix(getRkPixelFormatName(frame->format), "RK_PIX_FMT_"),
             frame->width, frame->height, videoMd5(frame).c_str());
  }
  return line;
}

// Where the run ends: every stream done, or the first failure.
class Outcome {
 public:
  void streamDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    cond_.notify_all();
  }
  void fail(const char* what, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_ == 0) {
      error_ = code == 0 ? RK_ERROR_GENERAL_FAILED : code;
      what_ = what;
    }
    cond_.notify_all();
  }
  // The first failure's code, 0 when every stream ended.
  int wait(int streams) {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [&] { return error_ != 0 || done_ >= streams; });
    return error_;
  }
  const std::string& what() const { return what_; }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  int done_ = 0;
  int error_ = 0;
  std::string what_;
};

class DemuxerEvents : public RkDemuxerEventCallbackBase {
 public:
  explicit DemuxerEvents(Outcome& outcome) : outcome_(outcome) {}
  void onError(int, int errorCode) override { outcome_.fail("demuxing failed", errorCode); }
  void onAudioParamsChanged(const RkTrackDemuxerAudioParams& params) override {
    std::lock_guard<std::mutex> lock(mutex_);
    audio_ = params;
  }
  void onVideoParamsChanged(const RkTrackDemuxerVideoParams& params) override {
    std::lock_guard<std::mutex> lock(mutex_);
    video_ = params;
  }
  void addTrackInfo(const RkDemuxerTrackInfo&, int* uniqueId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (uniqueId) *uniqueId = nextId_++;
  }

  // The selected stream of a media type, -1 without one.
  int selectedStream(int mediaType) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<RkDemuxerTrackInfo>& tracks = mediaType == RK_MEDIA_TYPE_VIDEO ? video_.tracks : audio_.tracks;
    for (const RkDemuxerTrackInfo& info : tracks) {
      if (info.selected) return info.streamIndex;
    }
    return -1;
  }

 private:
  Outcome& outcome_;
  std::mutex mutex_;
  RkTrackDemuxerAudioParams audio_;
  RkTrackDemuxerVideoParams video_;
  int nextId_ = 1;
};

class DecoderEvents : public IRkDecoderEventCallback {
 public:
  explicit DecoderEvents(Outcome& outcome) : outcome_(outcome) {}
  void onDecoderError(int, int errorCode, int) override { outcome_.fail("decoding failed", errorCode); }
  void onFirstFrameRendered(int, int, int) override {}
  void onDecoderFirstCreate(int) override {}
  void onDecoderTypeChanged(int, int) override {}
  void onBufferEmpty(int) override {}
  void onBufferedBytes(int, int64_t) override {}
  void onBufferedDurationUs(int, int64_t) override {}
  void onAudioPassThroughEvent(int) override {}
  void onMediaCodecReady(int, const std::string&) override {}
  void onMediaCodecException(int, const std::string&) override {}
  void onMediaDrmInfo(int, const RkMediaDrmRecord*) override {}

 private:
  Outcome& outcome_;
};

std::mutex gStdoutMutex;

// One decoded medium: its decoder thread, the frame queue it writes into and
// the printer thread that reads that queue. With --count-only nothing is
// hashed or printed, so the decoder thread hands its frames to the stream
// itself, which counts them on that thread: a printer would only add a
// hand-off per frame. A medium without a stream in the file (streamIndex -1)
// has no decoder: its thread drops the fillers.
struct Stream : IRkFrameWrite {
  Stream(int mediaType, int streamIndex, long long maxFrames, bool countOnly, Outcome& outcome)
      : mediaType(mediaType),
        streamIndex(streamIndex),
        frames(0, 0, RK_TRACK_TYPE_AV, mediaType),
        maxFrames(maxFrames),
        countOnly(countOnly),
        outcome(outcome) {}

  bool decoded() const { return streamIndex >= 0; }

  // Counts (and unless --count-only prints) one frame; true once the stream
  // is done, at its end or at --max-frames.
  bool take(const RkFrameWrapper& wrapper) {
    if (wrapper.frame && wrapper.frame->format != RK_PIX_FMT_DUMMY && (maxFrames < 0 || count < maxFrames)) {
      if (!countOnly) {
        const std::string line = frameLine(wrapper.frame, streamIndex);
        std::lock_guard<std::mutex> lock(gStdoutMutex);
        std::fputs(line.c_str(), stdout);
      }
      ++count;
    }
    const bool ended = (wrapper.endingEvent.typeFlags & RkAVDataEndingEvent::EOS) != 0;
    return ended || (maxFrames >= 0 && count >= maxFrames);
  }

  void print() {
    RkFrameWrapper wrapper;
    for (;;) {
      const int32_t result = frames.readFrame(&wrapper);
      if (result == RK_ERROR_GENERAL_USER_INTERRUPT) return;
      if (result != RK_OK) continue;
      if (take(wrapper)) {
        outcome.streamDone();
        return;
      }
    }
  }

  // The decoder thread's sink with --count-only. A done stream takes no more.
  int32_t writeFrame(RkFrameWrapper* wrapper) override {
    if (done) return RK_ERROR_GENERAL_USER_INTERRUPT;
    if (!wrapper) return RK_ERROR_GENERAL_INVALID_ARG;
    if (take(*wrapper)) {
      done = true;
      outcome.streamDone();
    }
    return RK_OK;
  }
  void unblockCurrentWrite() override {}  // never blocks

  // Reads the fillers until the packet queue stops. Each read copies the
  // wrapper and the copy's packet is let go at the next read.
  void dropFillers(RkDemuxerPacketQueue& packets) {
    RkPacketWrapper wrapper;
    for (;;) {
      const int result =
          mediaType == RK_MEDIA_TYPE_VIDEO ? packets.readVideoPacket(wrapper) : packets.readAudioPacket(wrapper);
      if (result == RK_ERROR_GENERAL_USER_INTERRUPT || result == RK_ERROR_GENERAL_FAILED) return;
    }
  }

  int mediaType;
  int streamIndex;
  // Written by the thread that takes the frames; read once every stream is
  // done (Outcome's mutex orders the two).
  long long count = 0;
  bool done = false;
  RkDecoderFrameQueue frames;
  const long long maxFrames;
  const bool countOnly;
  Outcome& outcome;
  std::unique_ptr<RkDecoderThreadAPI> decoder;
  std::thread printer;
};

int run(const std::string& url, long long maxFrames, bool countOnly) {
  Outcome outcome;
  DemuxerEvents demuxerEvents(outcome);
  DecoderEvents decoderEvents(outcome);
  const rk_utils::RkCoreContext context;

  RkDemuxerPacketQueue packets(context.playerId, 0, RK_TRACK_TYPE_AV, kQueueDurationUs, kQueueDurationUs);
  packets.start();
  RkDemuxerOpenParams params;
  params.packetQueue = &packets;
  params.config.pDemuxEventCb = &demuxerEvents;
  params.bufferStrategyConfig.type = rk_buffer_strategy::RK_BUFFER_STRATEGY_UNABLE;
  RkDataSourceDes des;
  RkDataSourceDes::makeDataSourceDesWithLocalUrl(url.c_str(), RK_TRACK_DEMUXER_TRACK_AV, des);
  if (des.av.tracks.empty()) return cannotOpen(url, RK_ERROR_PLAYER_TRACK_NO_CLIP);

  auto demuxer = std::make_unique<RkDemuxerThreadAPI>(context, 0, RK_TRACK_TYPE_AV);
  const int prepared = demuxer->prepare(des.av.tracks.front(), params);
  if (prepared != RK_OK) return cannotOpen(url, prepared);

  std::vector<std::unique_ptr<Stream>> streams;
  int decodedStreams = 0;
  for (int mediaType : {RK_MEDIA_TYPE_VIDEO, RK_MEDIA_TYPE_AUDIO}) {
    streams.push_back(
        std::make_unique<Stream>(mediaType, demuxerEvents.selectedStream(mediaType), maxFrames, countOnly, outcome));
    if (streams.back()->decoded()) ++decodedStreams;
  }
  if (decodedStreams == 0) return cannotOpen(url, RK_ERROR_FFMPEG_STREAM_NOT_FOUND);

  const RkTrackDecoderConfig config;
  int failure = RK_OK;
  for (auto& stream : streams) {
    Stream* raw = stream.get();
    if (!stream->decoded()) {
      stream->printer = std::thread([raw, &packets] { raw->dropFillers(packets); });
      continue;
    }
    stream->frames.start();
    stream->decoder = std::make_unique<RkDecoderThreadAPI>(context, 0, RK_TRACK_TYPE_AV, stream->mediaType);
    stream->decoder->setEventCallback(&decoderEvents);
    stream->decoder->setPacketReadCallback(&packets);
    stream->decoder->setFrameWriteCallback(countOnly ? static_cast<IRkFrameWrite*>(raw) : &stream->frames);
    const int started = stream->decoder->start(&config);
    if (started != RK_OK && failure == RK_OK) failure = started;
    if (!countOnly) stream->printer = std::thread([raw] { raw->print(); });
  }
  if (failure == RK_OK) {
    const int demuxStarted = demuxer->startAsync();
    if (demuxStarted != RK_OK) outcome.fail("demuxing failed", demuxStarted);
    failure = outcome.wait(decodedStreams);
  }

  // Wind down: the queues first, so that no thread stays blocked in them.
  packets.stop();
  for (auto& stream : streams) stream->frames.stop();
  for (auto& stream : streams) {
    if (stream->decoder) stream->decoder->stop();
    if (stream->printer.joinable()) stream->printer.join();
  }
  demuxer->stop();
  if (countOnly && failure == RK_OK) {
    for (const auto& stream : streams) {
      if (!stream->decoded()) continue;
      std::printf("count stream=%d type=%s frames=%lld\n", stream->streamIndex,
                  stream->mediaType == RK_MEDIA_TYPE_AUDIO ? "audio" : "video", stream->count);
    }
  }
  streams.clear();
  demuxer.reset();
  std::fflush(stdout);
  if (failure != RK_OK) {
    std::fprintf(stderr, "media_decode: %s: error %d\n",
                 outcome.what().empty() ? "decoding failed" : outcome.what().c_str(), failure);
    return kExitFailed;
  }
  return outputStatus(kExitDecoded);
}

}  // namespace

int main(int argc, char** argv) {
  if (base::ProgramUsage::asksForHelp(argc, argv)) return program().help();
  const base::CommandLine command(argc, argv);
  long long maxFrames = -1;
  bool countOnly = false;
  for (const auto& [name, value] : command.GetSwitches()) {
    if (name == "count-only") {
      if (!value.empty()) return program().refuse("--count-only=" + value, "it takes no value", kExitBadArguments);
      countOnly = true;
    } else if (name == "max-frames") {
      if (!parseCount(value, maxFrames))
        return program().refuse("--max-frames=" + value, "a count of frames is needed", kExitBadArguments);
    } else {
      return program().refuse(base::ProgramUsage::spelled(command, name), "unknown option", kExitBadArguments);
    }
  }
  if (command.GetArgs().size() != 1) {
    return program().refuse(command.GetArgs().empty() ? "URL" : command.GetArgs()[1],
                            command.GetArgs().empty() ? "no URL is given" : "one URL only", kExitBadArguments);
  }
  // FFmpeg's own chatter would mix with the listing.
  av_log_set_level(AV_LOG_QUIET);
  return run(command.GetArgs()[0], maxFrames, countOnly);
}
