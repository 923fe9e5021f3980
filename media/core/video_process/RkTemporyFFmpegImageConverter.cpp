#include "media/core/video_process/RkTemporyFFmpegImageConverter.h"

extern "C" {
#include <libavutil/imgutils.h>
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

// libswscale's unscaled YUV-to-RGB fast path writes whole blocks of 8 pixels;
// into rows too short for the last block it leaves the picture's last
// columns unwritten (black). A width that is not a multiple of 8 is scaled
// into rows with room for it, then copied into the frame's packed rows.
int scaleInto(SwsContext* sws, const RkFrame* source, RkFrame* frame, int outFormat) {
  if (frame->width % 8 == 0)
    return sws_scale(sws, source->data, source->linesize, 0, source->height, frame->data, frame->linesize);
  uint8_t* rows[4] = {};
  int rowBytes[4] = {};
  const AVPixelFormat format = static_cast<AVPixelFormat>(outFormat);
  if (av_image_alloc(rows, rowBytes, (frame->width + 7) & ~7, frame->height, format, 32) < 0) return -1;
  const int result = sws_scale(sws, source->data, source->linesize, 0, source->height, rows, rowBytes);
  if (result >= 0)
    av_image_copy(frame->data, frame->linesize, const_cast<const uint8_t**>(rows), rowBytes, format, frame->width,
                  frame->height);
  av_freep(&rows[0]);
  return result;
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
  RkFrame* frame = rkFrameAllocVideo(target.pixelFormat, target.width, target.height);
  if (!frame) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTemporyFFmpegImageConverterTag, "Failed to create video frame.");
    return RK_ERROR_GENERAL_FAILED;
  }
  copyProperties(source, frame);
  if (scaleInto(sws_, source, frame, outFormat) < 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kTemporyFFmpegImageConverterTag, "Failed to sws_scale.");
    rkFrameFree(&frame);
    return RK_ERROR_GENERAL_FAILED;
  }
  *out = frame;
  return 0;
}
