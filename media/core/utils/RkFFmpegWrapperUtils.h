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

class RkFFmpegWrapperUtils {
 public:
  // FFmpeg error value -> result code (RkErrorCode.h); 11022001 for anything
  // without an entry of its own, success values included.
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
};
