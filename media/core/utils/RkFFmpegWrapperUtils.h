// The one place where the core's own numbers meet FFmpeg's: stateless
// conversions of enumerations and errors. Values cross as plain ints so that
// this header stays free of FFmpeg headers.
//
// The core's codec ids and pixel and sample formats keep their own numbers;
// they are paired with FFmpeg's by symbol name (RK_CODEC_ID_H264 with
// AV_CODEC_ID_H264, ...), never by casting, because FFmpeg's numbering moves
// between releases. A core value that the linked FFmpeg does not know maps to
// FFmpeg's "none", and an FFmpeg value without a core counterpart to the core's.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// Records cross by pointer; FFmpeg's structures are only named here.
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct RkCodecParameters;
struct RkFrame;
struct RkPacket;

class RkFFmpegWrapperUtils {
 public:
  // FFmpeg error value -> result code (RkErrorCode.h); RK_ERROR_FFMPEG_UNKNOWN
  // for anything without an entry of its own, success values included.
  static int AVErrorToRkError(int avError);

  // RkCodecId <-> AVCodecID. AV_CODEC_ID_NONE (0) and RK_CODEC_ID_NONE (-1)
  // stand for "no counterpart".
  static int RkCodecIdToAVCodecId(int rkCodecId);
  static int AVCodecIdToRkCodecId(int avCodecId);

  // RkPixelFormat <-> AVPixelFormat; -1 on either side for "no counterpart".
  static int RkPixelFormatToAVPixelFormat(int rkPixelFormat);
  static int AVPixelFormatToRkPixelFormat(int avPixelFormat);

  // RkSampleFormat <-> AVSampleFormat for formats 0 to 11; -1 otherwise (the
  // core's raw-audio format 50 included).
  static int RkSampleFormatToAVSampleFormat(int rkSampleFormat);
  static int AVSampleFormatToRkSampleFormat(int avSampleFormat);

  // Media types 0 to 5 are the same on both sides; -1 (FFmpeg's unknown)
  // otherwise.
  static int AVMediaTypeToRkMediaType(int avMediaType);
  static int RkMediaTypeToAVMediaType(int rkMediaType);
  // The mask when it is one of the 28 layouts FFmpeg names, else 0.
  static uint64_t checkChannelLayout(uint64_t channelLayout);
  // FFmpeg's text for the error, or "unDef:<value>".
  static std::string AVErrorToString(int avError);

  // Records from FFmpeg share FFmpeg's buffers (the record holds a reference
  // until its last release); FFmpeg objects from records own a copy of the
  // payload and belong to the caller. Null input or no memory gives null.
  static RkFrame* AVFrameToRkFrame(const AVFrame* frame);
  static AVFrame* RkFrameToAVFrame(const RkFrame* frame);
  // Timestamps become microseconds of the given time base (rounded down).
  static RkPacket* AVPacketToRkPacket(const AVPacket* packet, int avMediaType, int timeBaseNum, int timeBaseDen);
  // Makes the packet's payload safe to rewrite in place: a payload that shares
  // FFmpeg's buffer with other holders (or that the record does not own) is
  // copied first. 0, or RK_ERROR_GENERAL_NO_MEMORY without memory (nothing
  // changed).
  static int MakeRkPacketWritable(RkPacket* packet);
  // Timestamps are taken unchanged.
  static AVPacket* RkPacketToAVPacket(const RkPacket* packet);
  // WebVTT identifier, WebVTT settings and metadata-update side data, copied.
  static int CopyWebVTTSideDataFromAVPacket(const AVPacket* source, RkPacket* target);
  static int CopyWebVTTSideDataFromRkPacket(const RkPacket* source, AVPacket* target);
  static AVCodecParameters* RkCodecParametersToAVCodecParameters(const RkCodecParameters* params);
  // A sample aspect ratio of 0 takes the given default.
  static RkCodecParameters* AVCodecParametersToRkCodecParameters(const AVCodecParameters* params,
                                                                 int defaultAspectNum, int defaultAspectDen);
};

// Plane pointers a picture in FFmpeg's pixel format `avPixelFormat` needs: its
// planes, plus one for a palette; 0 for a format FFmpeg does not describe.
int rkAVPixelFormatPlaneCount(int avPixelFormat);

// FFmpeg's log callback, carrying its lines into the core logger (tag
// "RkFFmpegLib") at the core level matching FFmpeg's.
void rkFFmpegLogCallbackDelegate(void* context, int level, const char* format, va_list args);
