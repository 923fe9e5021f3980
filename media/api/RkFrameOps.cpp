#include "media/api/RkFrameOps.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace rk_lorvex {
namespace {

// FFmpeg 5 dropped the pseudo-palette flag these formats carried in FFmpeg 4,
// where allocating one also made a palette plane; the SDK's frames never hold
// a palette, so it refuses them by name.
bool hasPalette(AVPixelFormat format, const AVPixFmtDescriptor* descriptor) {
  if (descriptor->flags & AV_PIX_FMT_FLAG_PAL) return true;
  switch (format) {
    case AV_PIX_FMT_PAL8:
    case AV_PIX_FMT_GRAY8:
    case AV_PIX_FMT_RGB8:
    case AV_PIX_FMT_BGR8:
    case AV_PIX_FMT_RGB4_BYTE:
    case AV_PIX_FMT_BGR4_BYTE: return true;
    default: return false;
  }
}

RkRefCountBlock* newRefCount() {
  RkRefCountBlock* block = static_cast<RkRefCountBlock*>(malloc(sizeof(RkRefCountBlock)));
  if (!block) return nullptr;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&block->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  block->count = 1;
  return block;
}

void freeOwnership(RkOwnershipBlock* ownership) {
  if (!ownership) return;
  if (ownership->refCount) {
    pthread_mutex_destroy(&ownership->refCount->mutex);
    free(ownership->refCount);
  }
  free(ownership);
}

// A frame record with the core's reset values and one holder.
RkFrame* newFrame() {
  RkFrame* frame = static_cast<RkFrame*>(calloc(1, sizeof(RkFrame)));
  RkOwnershipBlock* ownership = static_cast<RkOwnershipBlock*>(calloc(1, sizeof(RkOwnershipBlock)));
  RkRefCountBlock* count = newRefCount();
  if (!frame || !ownership || !count) {
    free(frame);
    free(ownership);
    if (count) {
      pthread_mutex_destroy(&count->mutex);
      free(count);
    }
    return nullptr;
  }
  ownership->refCount = count;
  frame->ownership = ownership;
  frame->mediaType = RK_MEDIA_TYPE_UNKNOWN;
  frame->format = -1;
  frame->pts = RK_NOPTS;
  frame->dts = RK_NOPTS;
  frame->packetSize = -1;
  frame->aspectDen = 1;
  frame->colorPrimaries = 2;
  frame->colorTransfer = 2;
  frame->colorSpace = 2;
  frame->reserved1 = -1;
  return frame;
}

// True when the caller held the last reference (or the record has no count).
bool dropReference(RkOwnershipBlock* ownership) {
  if (!ownership || !ownership->refCount) return true;
  RkRefCountBlock* block = ownership->refCount;
  pthread_mutex_lock(&block->mutex);
  const int32_t count = block->count > 0 ? block->count - 1 : 0;
  block->count = count;
  pthread_mutex_unlock(&block->mutex);
  return count == 0;
}

}  // namespace

RkFrame* rkFrameAllocVideo(int32_t pixelFormat, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  const auto format = static_cast<AVPixelFormat>(RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(pixelFormat));
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (!descriptor || hasPalette(format, descriptor)) return nullptr;
  const int planeCount = av_pix_fmt_count_planes(format);
  // Hardware surface formats have no image layout: the size check fails.
  const int size = av_image_get_buffer_size(format, width, height, 1);
  if (planeCount <= 0 || size <= 0) return nullptr;

  RkFrame* frame = newFrame();
  uint8_t* block = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(size)));
  uint8_t** planes = static_cast<uint8_t**>(calloc(static_cast<size_t>(planeCount), sizeof(uint8_t*)));
  if (!frame || !block || !planes ||
      av_image_fill_arrays(frame->data, frame->linesize, block, format, width, height, 1) < 0) {
    free(block);
    free(planes);
    if (frame) memset(frame->data, 0, sizeof(frame->data));
    rk_lorvex::rkFrameRelease(frame);
    return nullptr;
  }
  frame->mediaType = RK_MEDIA_TYPE_VIDEO;
  frame->format = pixelFormat;
  frame->width = width;
  frame->height = height;
  for (int i = 0; i < planeCount && i < RK_FRAME_MAX_DATA_POINTERS; ++i) planes[i] = frame->data[i];
  frame->planes = planes;
  frame->planeCount = planeCount;
  frame->ownership->ownsData = 1;
  return frame;
}

RkFrame* rkFrameRef(RkFrame* frame) {
  if (!frame) return nullptr;
  if (frame->ownership && frame->ownership->refCount) {
    RkRefCountBlock* block = frame->ownership->refCount;
    pthread_mutex_lock(&block->mutex);
    block->count += 1;
    pthread_mutex_unlock(&block->mutex);
  }
  return frame;
}

void rkFrameRelease(RkFrame* frame) {
  if (!frame || !dropReference(frame->ownership)) return;
  if (frame->freeCallback) frame->freeCallback(frame->freeUserData, frame->planes ? frame->planes[0] : nullptr);
  if (frame->releaseCallback) frame->releaseCallback(frame->releaseOpaque, frame->planes, frame->planeCount);
  if (frame->ownership && frame->ownership->ownsData == 1 && frame->planes) {
    // The first plane is the one block that holds every plane.
    free(frame->planes[0]);
    if (frame->planes != frame->data) free(frame->planes);
  }
  for (int32_t i = 0; i < frame->sideDataCount; ++i) {
    if (!frame->sideData[i]) continue;
    free(frame->sideData[i]->data);
    free(frame->sideData[i]);
  }
  free(frame->sideData);
  freeOwnership(frame->ownership);
  free(frame);
}

RkFrame* rkFrameRefTight(RkFrame* frame) {
  if (!frame) return nullptr;
  const auto format = static_cast<AVPixelFormat>(RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(frame->format));
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  int tightLines[4] = {};
  if (!descriptor || (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL) || frame->width <= 0 || frame->height <= 0 ||
      av_image_fill_linesizes(tightLines, format, frame->width) < 0) {
    return rk_lorvex::rkFrameRef(frame);
  }
  const int planeCount = av_pix_fmt_count_planes(format);
  bool tight = true;
  for (int i = 0; i < planeCount && i < 4; ++i) tight = tight && frame->linesize[i] == tightLines[i];
  if (tight) return rk_lorvex::rkFrameRef(frame);

  RkFrame* copy = rk_lorvex::rkFrameAllocVideo(frame->format, frame->width, frame->height);
  if (!copy) return nullptr;
  const uint8_t* source[4] = {};
  int sourceLines[4] = {};
  for (int i = 0; i < planeCount && i < 4; ++i) {
    source[i] = frame->data[i];
    sourceLines[i] = frame->linesize[i];
  }
  av_image_copy(copy->data, copy->linesize, source, sourceLines, format, frame->width, frame->height);
  copy->pts = frame->pts;
  copy->dts = frame->dts;
  return copy;
}

}  // namespace rk_lorvex
