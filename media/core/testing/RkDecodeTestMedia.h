// Media for the decoding tests, made by ffmpeg at test time (once per build
// folder) and demuxed by libavformat into the core's own records, plus the
// answers of ffmpeg's own tools to compare with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct RkCodecParameters;
struct RkFrame;
struct RkPacket;
class IRkDecoder;

namespace rkcore::testing {

// Makes `name` in the build folder's media cache by running ffmpeg with
// `args` and the output path appended, unless it exists already. Returns the
// path, or "" (with the tool's message in *error) when ffmpeg failed.
std::string referenceMedia(const std::string& name, const std::vector<std::string>& args, std::string* error);

// The packets of one stream, converted by the core's own conversion, and
// its codec parameters. Everything is freed with the object.
struct DemuxedStream {
  DemuxedStream() = default;
  ~DemuxedStream();
  DemuxedStream(const DemuxedStream&) = delete;
  DemuxedStream& operator=(const DemuxedStream&) = delete;

  RkCodecParameters* params = nullptr;
  std::vector<RkPacket*> packets;
  // Per packet, in file order: the skip-samples side data of FFmpeg's packet
  // (the core's packets do not carry it).
  std::vector<int64_t> discardPadding;
};

// The first stream of the media type (0 video, 1 audio, 2 subtitle); null
// when missing or the file cannot be read.
std::unique_ptr<DemuxedStream> demuxFirstStream(const std::string& path, int mediaType);

// ffmpeg's framemd5 hashes of the first video stream in `pixelFormat`
// (e.g. "nv12"; empty keeps the stream's own format), in output order.
std::vector<std::string> referenceFrameMd5(const std::string& path, const std::string& pixelFormat);
// Raw bytes of ffmpeg's decode of the first audio stream in `format`
// ("f32le", "s16le").
std::vector<uint8_t> referencePcm(const std::string& path, const std::string& format);
// ffmpeg's decode of the first audio stream, frame by frame: each frame's pts
// (in samples, as framemd5 lists it) and raw bytes in `format` ("f32le",
// "s16le", ...; planes interleaved). `untrimmed` keeps the samples that the
// packets' skip side data asks the decoder to drop (-flags2 +skip_manual).
struct ReferenceAudioFrame {
  int64_t pts;
  std::vector<uint8_t> bytes;
};
std::vector<ReferenceAudioFrame> referenceAudioFrames(const std::string& path, const std::string& format,
                                                      bool untrimmed);
// The samples the first audio stream's packets ask a decoder to drop, as
// ffprobe lists their skip side data: at the start (priming) and at the end
// (padding).
struct SkippedSamples {
  int64_t start = 0;
  int64_t end = 0;
};
SkippedSamples probeSkippedSamples(const std::string& path);
// Raw frames of ffmpeg's decode of the first video stream in `pixelFormat`.
std::vector<uint8_t> referenceRawVideo(const std::string& path, const std::string& pixelFormat);

// One packet of ffprobe's packet list.
struct ProbedPacket {
  int stream;
  int64_t ptsUs;
  bool key;
};
// ffprobe's packets of a file, in file order; packets without a pts are left
// out.
std::vector<ProbedPacket> probePackets(const std::string& path);

// MD5 (hex) of a software frame's visible bytes, planes in order, as the
// rawvideo encoder lays them out.
std::string frameMd5(const RkFrame* frame);
// A software frame's visible bytes, planes in order.
std::vector<uint8_t> frameBytes(const RkFrame* frame);
// An audio frame's samples, planes interleaved.
std::vector<uint8_t> interleavedSamples(const RkFrame* frame);

// Feeds every packet, then drains (a null packet), collecting every frame
// in output order. The caller releases the frames (releaseFrames). Gives up
// (leaving *result non-zero) on an unexpected answer.
std::vector<RkFrame*> decodeAll(IRkDecoder* decoder, const DemuxedStream& stream, int* result);
void releaseFrames(std::vector<RkFrame*>& frames);

}  // namespace rkcore::testing
