/*
 * Produces test media and the expected results to hold a decoder against. ffmpeg makes a file into
 * a cache folder, libavformat demuxes it into the core's own packets and parameters, and decodeAll
 * pushes those through a decoder. The same path also goes to the ffmpeg and ffprobe programs,
 * whose output is parsed into hashes, samples, timestamps and skip counts. Decoded frames are
 * flattened to the same tightly packed byte layout, so both sides can be compared byte for byte.
 */
#include "media/core/testing/RkDecodeTestMedia.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/intreadwrite.h>
}

#include "media/core/decoder/IRkDecoder.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/testing/RkTestMd5.h"
#include "media/core/utils/RkMediaRecords.h"
#include "support/testing/RunProcess.h"

namespace rkcore::testing {

namespace {
// A relative path, so the cache lands in the working directory of the test program.
const char* const kCache = "rkcore-decoder-media";

std::string runFFmpegToStdout(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto done = vantel::testing::runProcess(argv);
  // A failed run gives an empty string, which the callers turn into an empty list. Tests should
  // check that a reference is not empty before comparing with it.
  return done.status == 0 ? done.out : std::string();
}
}  // namespace

std::string referenceMedia(const std::string& name, const std::vector<std::string>& args, std::string* error) {
  // The result is not looked at: the folder usually exists already, and if it cannot be made the
  // ffmpeg run below fails and reports that.
  mkdir(kCache, 0700);
  const std::string path = std::string(kCache) + "/" + name;
  // An existing file is returned without looking at the arguments, so media whose arguments change
  // needs a new name or an emptied cache.
  if (access(path.c_str(), R_OK) == 0) return path;
  // Made under a private name and renamed, so that test programs running at
  // once never read half a file.
  const std::string extension = name.substr(name.find_last_of('.'));
  // ffmpeg picks the container from the end of the output name, so the extension is repeated
  // there: clip.mp4 is written as clip.mp4.part123.mp4 by process 123. The name must therefore
  // contain a dot.
  const std::string partial = path + ".part" + std::to_string(getpid()) + extension;
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(partial);
  const auto made = vantel::testing::runProcess(argv);
  // The rename stays within one folder, so the final name appears in one step with complete
  // contents. If either step fails, the partial file is removed and nothing is cached, and the
  // next call tries again.
  if (made.status != 0 || rename(partial.c_str(), path.c_str()) != 0) {
    if (error) *error = made.describe();
    unlink(partial.c_str());
    return "";
  }
  return path;
}

// The object owns the parameters and the packets. Decoders are given these same pointers by
// decodeAll, so the stream has to outlive that call.
DemuxedStream::~DemuxedStream() {
  rkCodecParametersFree(&params);
  for (RkPacket*& packet : packets) rkPacketFree(&packet);
}

std::unique_ptr<DemuxedStream> demuxFirstStream(const std::string& path, int mediaType) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  std::unique_ptr<DemuxedStream> stream;
  AVMediaType wanted = AVMEDIA_TYPE_UNKNOWN;
  switch (mediaType) {
    case 0: wanted = AVMEDIA_TYPE_VIDEO; break;
    case 1: wanted = AVMEDIA_TYPE_AUDIO; break;
    case 2: wanted = AVMEDIA_TYPE_SUBTITLE; break;
    default: break;
  }
  // An unknown media type or unreadable stream info gives -1 here, as does a file without such a
  // stream, and the function then returns null after closing the input.
  const int index = wanted != AVMEDIA_TYPE_UNKNOWN && avformat_find_stream_info(input, nullptr) >= 0
                        ? av_find_best_stream(input, wanted, -1, -1, nullptr, 0)
                        : -1;
  if (index >= 0) {
    stream = std::make_unique<DemuxedStream>();
    AVStream* source = input->streams[index];
    stream->params = RkFFmpegWrapperUtils::AVCodecParametersToRkCodecParameters(source->codecpar, 0, 1);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
      if (packet->stream_index == index) {
        // The time base goes along with the packet because an AVPacket's timestamps are plain
        // counts of it.
        stream->packets.push_back(RkFFmpegWrapperUtils::AVPacketToRkPacket(
            packet, wanted, source->time_base.num, source->time_base.den));
        size_t size = 0;
        const uint8_t* skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
        // The side data holds two little-endian 32-bit counts first: samples to skip at the start,
        // then samples to discard at the end, hence the offset of 4. Packets without it get 0,
        // which keeps this list the same length as the packets.
        stream->discardPadding.push_back(skip && size >= 8 ? AV_RL32(skip + 4) : 0);
      }
      // av_read_frame hands out a new reference on each success, so packets of other streams are
      // released here too.
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&input);
  return stream;
}

std::vector<std::string> referenceFrameMd5(const std::string& path, const std::string& pixelFormat) {
  std::vector<std::string> args = {"-i", path, "-map", "0:v:0", "-c:v", "rawvideo"};
  // Without a pixel format the decoded frames are hashed as they come, with no conversion asked
  // for.
  if (!pixelFormat.empty()) args.insert(args.end(), {"-pix_fmt", pixelFormat});
  args.insert(args.end(), {"-f", "framemd5", "-"});
  std::istringstream lines(runFFmpegToStdout(args));
  std::vector<std::string> hashes;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last column. From "0, 0, 0, 1, 115200, ab12" the text after the last comma
    // is " ab12", and the loop below strips the blank.
    const size_t comma = line.find_last_of(',');
    if (comma == std::string::npos) continue;
    std::string hash = line.substr(comma + 1);
    while (!hash.empty() && hash.front() == ' ') hash.erase(hash.begin());
    hashes.push_back(hash);
  }
  return hashes;
}

std::vector<uint8_t> referencePcm(const std::string& path, const std::string& format) {
  // The bytes arrive through a std::string, which keeps embedded zeros, so binary samples survive.
  const std::string out = runFFmpegToStdout({"-i", path, "-map", "0:a:0", "-f", format, "-"});
  return std::vector<uint8_t>(out.begin(), out.end());
}

std::vector<ReferenceAudioFrame> referenceAudioFrames(const std::string& path, const std::string& format,
                                                      bool untrimmed) {
  std::vector<std::string> input;
  // Input options apply to the next -i, so this has to come before it in both commands.
  if (untrimmed) input = {"-flags2", "+skip_manual"};
  input.insert(input.end(), {"-i", path, "-map", "0:a:0"});
  // framemd5 lists each frame's pts and size; the raw stream has the bytes.
  std::vector<std::string> listing = input;
  listing.insert(listing.end(), {"-c:a", "pcm_" + format, "-f", "framemd5", "-"});
  std::vector<std::string> raw = input;
  raw.insert(raw.end(), {"-f", format, "-"});
  // Two separate runs over the same input: the listing says where frames begin and end, the raw
  // run supplies the samples. Both use the same input options, or the sizes would not add up.
  std::istringstream lines(runFFmpegToStdout(listing));
  const std::string bytes = runFFmpegToStdout(raw);
  std::vector<ReferenceAudioFrame> frames;
  size_t at = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // stream, dts, pts, duration, size, hash
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    if (fields.size() < 6) return {};
    // For 1024 stereo samples in f32le the size column reads 8192 (1024 * 2 * 4), and the next
    // frame starts 8192 bytes further on.
    const size_t size = std::stoul(fields[4]);
    if (at + size > bytes.size()) return {};
    frames.push_back({std::stoll(fields[2]), std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(at),
                                                                  bytes.begin() + static_cast<ptrdiff_t>(at + size))});
    at += size;
  }
  // Leftover bytes mean that the two runs disagree, so no frames are returned rather than frames
  // cut at wrong places.
  if (at != bytes.size()) return {};
  return frames;
}

SkippedSamples probeSkippedSamples(const std::string& path) {
  const auto probed = vantel::testing::runProcess({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                                   "packet_side_data=skip_samples,discard_padding", path});
  SkippedSamples skipped;
  std::istringstream lines(probed.out);
  for (std::string line; std::getline(lines, line);) {
    // ffprobe prints key=value lines between section markers. Markers have no equals sign and are
    // passed over; values are summed over the packets.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    if (key == "skip_samples") skipped.start += std::stoll(line.substr(eq + 1));
    if (key == "discard_padding") skipped.end += std::stoll(line.substr(eq + 1));
  }
  return skipped;
}

std::vector<uint8_t> referenceRawVideo(const std::string& path, const std::string& pixelFormat) {
  const std::string out =
      runFFmpegToStdout({"-i", path, "-map", "0:v:0", "-pix_fmt", pixelFormat, "-f", "rawvideo", "-"});
  return std::vector<uint8_t>(out.begin(), out.end());
}

std::vector<uint8_t> frameBytes(const RkFrame* frame) {
  const auto format = static_cast<AVPixelFormat>(RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(frame->format));
  // Alignment 1 means rows without padding: 320x240 in 4:2:0 with 8 bits gives 115200 bytes
  // whatever the frame's linesize is. An unknown format or a bad size gives an error, and so an
  // empty result.
  const int size = av_image_get_buffer_size(format, frame->width, frame->height, 1);
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const uint8_t* planes[4] = {frame->data[0], frame->data[1], frame->data[2], frame->data[3]};
  const int lines[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], frame->linesize[3]};
  if (av_image_copy_to_buffer(bytes.data(), size, planes, lines, format, frame->width, frame->height, 1) < 0)
    return {};
  return bytes;
}

std::string frameMd5(const RkFrame* frame) { return md5Hex(frameBytes(frame)); }

std::vector<uint8_t> interleavedSamples(const RkFrame* frame) {
  const auto format = static_cast<AVSampleFormat>(RkFFmpegWrapperUtils::RkSampleFormatToAVSampleFormat(frame->format));
  const int bytes = av_get_bytes_per_sample(format);
  const int channels = frame->channels;
  std::vector<uint8_t> out(static_cast<size_t>(bytes) * channels * frame->samples);
  // Packed samples are interleaved already and lie in data[0]. Planar ones are read from planes,
  // one per channel, and written sample by sample: L0 R0 L1 R1 for stereo.
  if (!av_sample_fmt_is_planar(format)) {
    std::copy(frame->data[0], frame->data[0] + out.size(), out.begin());
    return out;
  }
  size_t at = 0;
  for (int s = 0; s < frame->samples; ++s)
    for (int c = 0; c < channels; ++c)
      for (int b = 0; b < bytes; ++b) out[at++] = frame->planes[c][static_cast<size_t>(s) * bytes + b];
  return out;
}

std::vector<RkFrame*> decodeAll(IRkDecoder* decoder, const DemuxedStream& stream, int* result) {
  std::vector<RkFrame*> frames;
  *result = RK_OK;
  // Takes frames until the decoder answers something other than RK_OK and returns that answer. The
  // caller decides whether it is expected: "try again" between packets, end of stream after the
  // drain.
  auto drainAvailable = [&]() {
    for (;;) {
      RkFrame* frame = nullptr;
      const int got = decoder->receiveOneFrame(&frame);
      if (got != RK_OK) return got;
      frames.push_back(frame);
    }
  };
  for (RkPacket* packet : stream.packets) {
    for (;;) {
      const int sent = decoder->sendOnePacket(packet);
      if (sent == RK_OK) break;
      if (sent != RK_ERROR_GENERAL_TRY_AGAIN) {
        *result = sent;
        return frames;
      }
      // The decoder is full and has not taken the packet. Taking its frames makes room, and the
      // loop then offers the same packet again, so none is lost.
      const int got = drainAvailable();
      if (got != RK_ERROR_GENERAL_TRY_AGAIN) {
        *result = got;
        // Frames collected before the failure are still returned, and the caller has to release
        // them in this case too.
        return frames;
      }
    }
    const int got = drainAvailable();
    if (got != RK_ERROR_GENERAL_TRY_AGAIN) {
      *result = got;
      return frames;
    }
  }
  // The null packet starts the drain. Frames were emptied after the last packet, so a refusal
  // here, even "try again", counts as a failure.
  const int sent = decoder->sendOnePacket(nullptr);
  if (sent != RK_OK) {
    *result = sent;
    return frames;
  }
  const int got = drainAvailable();
  // End of stream is the proper finish and leaves *result at RK_OK.
  if (got != RK_ERROR_GENERAL_EOF) *result = got;
  return frames;
}

void releaseFrames(std::vector<RkFrame*>& frames) {
  for (RkFrame*& frame : frames) rkFrameFree(&frame);
  frames.clear();
}

std::vector<ProbedPacket> probePackets(const std::string& path) {
  const auto probed = vantel::testing::runProcess(
      {"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts_time,flags", "-of", "csv=p=0", path});
  std::vector<ProbedPacket> out;
  std::istringstream in(probed.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string index, pts, flags;
    std::getline(fields, index, ',');
    std::getline(fields, pts, ',');
    std::getline(fields, flags, ',');
    if (pts.empty() || pts == "N/A") continue;
    // Seconds become microseconds, rounded because a decimal such as 0.023220 has no exact double
    // and cutting it off could give 23219 instead of 23220. The flags column holds a K for a key
    // packet.
    out.push_back({std::stoi(index), static_cast<int64_t>(std::llround(std::stod(pts) * 1e6)),
                   flags.find('K') != std::string::npos});
  }
  return out;
}

}  // namespace rkcore::testing
