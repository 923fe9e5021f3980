#include "media/core/video_process/RkTemporyFFmpegImageConverter.h"

#include <cstdint>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {

constexpr const char* kTemporyFFmpegImageConverterTag = "RkTemporyFFmpegImageConverter";

const char* avName(int avFormat) {
  const char* name = avFormat >= 0 ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(avFormat)) : nullptr;
  return name ? name : "none";
}

bool sameAsSource(const RkFrame* f, const RkImageConvertTarget& t) {
  return f->width == t.width && f->height == t.height && f->format == t.pixelFormat;
}

void copyProperties(const RkFrame* from, RkFrame* to) {
  to->mediaType = from->mediaType;
  to->pts = from->pts;
  to->dts = from->dts;
  to->duration = from->duration;
  to->packetSize = from->packetSize;
  to->pictureType = from->pictureType;
  to->colorRange = from->colorRange;
  to->colorPrimaries = from->colorPrimaries;
  to->colorTransfer = from->colorTransfer;
  to->colorSpace = from->colorSpace;
  to->chromaLocation = from->chromaLocation;
  to->rotation = from->rotation;
  to->videoDevice = from->videoDevice;
  // Aspect and crop describe the source's pixel grid; they stay true only
  // when the grid keeps its size.
  if (from->width == to->width && from->height == to->height) {
    to->aspectNum = from->aspectNum;
    to->aspectDen = from->aspectDen;
    to->cropTop = from->cropTop;
    to->cropBottom = from->cropBottom;
    to->cropLeft = from->cropLeft;
    to->cropRight = from->cropRight;
  }
}

// swscale's vector converters work on whole blocks of pixels per row (8 for
// YUV 4:2:0 to packed RGB) and may store a little past a row's last block.
// On a row without room for its last block they skip that block, leaving
// its columns unwritten, or they write past the buffer's end. So a frame
// they write to has rows of the width rounded up to this many pixels and one
// spare row after the last, as FFmpeg's own frame buffers have.
constexpr int kConvertRowBlockPixels = 64;

RkFrame* allocConvertTarget(int32_t pixelFormat, int32_t width, int32_t height) {
  if (width > INT32_MAX - kConvertRowBlockPixels || height > INT32_MAX - 1) return nullptr;
  const int32_t paddedWidth = (width + kConvertRowBlockPixels - 1) / kConvertRowBlockPixels * kConvertRowBlockPixels;
  RkFrame* frame = rkFrameAllocVideo(pixelFormat, paddedWidth, height + 1);
  if (!frame) return nullptr;
  // The picture is the target's size; the rest stays padding.
  frame->width = width;
  frame->height = height;
  return frame;
}

}  // namespace

RkTemporyFFmpegImageConverter::RkTemporyFFmpegImageConverter() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kTemporyFFmpegImageConverterTag, "Constructor.");
}

RkTemporyFFmpegImageConverter::~RkTemporyFFmpegImageConverter() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kTemporyFFmpegImageConverterTag, "Destructor.");
  if (sws_) sws_freeContext(sws_);
  gpuConverter_.reset();
}

int RkTemporyFFmpegImageConverter::convert(const RkFrame* constSource, RkFrame** out,
                                           const RkImageConvertTarget& target) {
  if (!out) return RK_ERROR_GENERAL_FAILED;
  if (!constSource) {
    rkFrameFree(out);
    return RK_ERROR_GENERAL_FAILED;
  }
  // References are counted on the shared block; the frame itself is not changed.
  RkFrame* source = rkFrameRef(const_cast<RkFrame*>(constSource));
  int result = RK_ERROR_GENERAL_FAILED;
  if (target.width < 1 || target.height < 1 || target.pixelFormat == -1) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTemporyFFmpegImageConverterTag, "Invalid params(width:%d|height:%d|fmt:%s)!!",
                target.width, target.height,
                getRkPixelFormatName(target.pixelFormat));
  } else if (sameAsSource(source, target)) {
    rkFrameFree(out);
    *out = rkFrameRef(source);
    result = 0;
  } else if (source->format == RK_PIX_FMT_D3D11 || source->format == RK_PIX_FMT_DXVA2_VLD) {
    RkFrame* cpu = nullptr;
    if (downloadHardwareFrame(gpuConverter_, source, target.width, target.height, &cpu) == 0 && cpu) {
      rkFrameFree(&source);
      source = cpu;
      result = ffConvert(source, out, target);
    }
  } else {
    result = ffConvert(source, out, target);
  }
  rkFrameFree(&source);
  if (result != 0) rkFrameFree(out);
  return result;
}

int RkTemporyFFmpegImageConverter::ffConvert(RkFrame* source, RkFrame** out, const RkImageConvertTarget& target) {
  if (sameAsSource(source, target)) {
    rkFrameFree(out);
    *out = rkFrameRef(source);
    return 0;
  }
  const int inFormat = RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(source->format);
  const int outFormat = RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(target.pixelFormat);
  if (inFormat < 0 || outFormat < 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTemporyFFmpegImageConverterTag, "Invalid fmt! in fmt:%s, out fmt:%s.",
                avName(inFormat), avName(outFormat));
    rkFrameFree(out);
    return RK_ERROR_GENERAL_FAILED;
  }
  // The fast bilinear mode is what the frame outputs are made with, and it
  // is not FFmpeg's default picture for every source: for 4:4:4 into packed
  // RGB it keeps swscale from interpolating the chroma to every pixel (each
  // pixel pair shares one chroma sample, so colour edges fringe), and for
  // 10-bit and NV12 it upsamples the chroma bilinearly. 4:2:0 and 4:2:2 at the
  // same size take swscale's unscaled converters and come out as FFmpeg's
  // default (sdk_play's pixel-format test holds every lane to this picture).
  sws_ = sws_getCachedContext(sws_, source->width, source->height, static_cast<AVPixelFormat>(inFormat), target.width,
                              target.height, static_cast<AVPixelFormat>(outFormat), SWS_FAST_BILINEAR, nullptr, nullptr,
                              nullptr);
  if (!sws_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTemporyFFmpegImageConverterTag,
                "Failed to alloc convert ctx, from (width:%d|height:%d|fmt:%s) to (width:%d|height:%d|fmt:%s).",
                source->width, source->height, avName(inFormat), target.width, target.height, avName(outFormat));
    rkFrameFree(out);
    return RK_ERROR_GENERAL_FAILED;
  }
  rkFrameFree(out);
  RkFrame* frame = allocConvertTarget(target.pixelFormat, target.width, target.height);
  if (!frame) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTemporyFFmpegImageConverterTag, "Failed to create video frame.");
    return RK_ERROR_GENERAL_FAILED;
  }
  copyProperties(source, frame);
  if (sws_scale(sws_, source->data, source->linesize, 0, source->height, frame->data, frame->linesize) < 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTemporyFFmpegImageConverterTag, "Failed to sws_scale.");
    rkFrameFree(&frame);
    return RK_ERROR_GENERAL_FAILED;
  }
  *out = frame;
  return 0;
}
