/*
 * Creates, shares and destroys the reference-counted frames, using FFmpeg for formats and plane
 * layouts. Both allocators build an empty record, allocate one block for all planes, and hand it
 * over through adoptBlock; until then a failure frees the block and the record separately. A new
 * frame has one reference, rkFrameRef adds one, and rkFrameRelease tears everything down when the
 * last one goes. The count is guarded by a mutex that lives in the count block itself.
 */
#include "media/multiprocess/RkFrameOps.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace rkmp {
namespace {

AVPixelFormat avPixelFormat(int32_t pixelFormat) {
  return static_cast<AVPixelFormat>(RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(pixelFormat));
}

AVSampleFormat avSampleFormat(int32_t sampleFormat) {
  return static_cast<AVSampleFormat>(RkFFmpegWrapperUtils::RkSampleFormatToAVSampleFormat(sampleFormat));
}

// FFmpeg 5 dropped the pseudo-palette flag these formats carried in FFmpeg 4,
// where allocating one also made a palette plane; frames here never hold a
// palette, so they are refused by name.
bool carriesPalette(AVPixelFormat format, const AVPixFmtDescriptor* descriptor) {
  // Reads the descriptor without a check, so the caller must have ruled out null first.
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

void destroyCount(RkRefCountBlock* count) {
  if (!count) return;
  pthread_mutex_destroy(&count->mutex);
  free(count);
}

RkRefCountBlock* newCount() {
  auto* count = static_cast<RkRefCountBlock*>(malloc(sizeof(RkRefCountBlock)));
  if (!count) return nullptr;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Recursive, so a thread that already holds this mutex can lock it again without deadlocking.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&count->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  count->count = 1;
  return count;
}

// A record with the core's reset values, one holder and `planeCount` entries
// in its plane list; null when memory is short.
RkFrame* newRecord(int32_t planeCount) {
  auto* frame = static_cast<RkFrame*>(calloc(1, sizeof(RkFrame)));
  auto* ownership = static_cast<RkOwnershipBlock*>(calloc(1, sizeof(RkOwnershipBlock)));
  RkRefCountBlock* count = newCount();
  auto** planes = static_cast<uint8_t**>(calloc(static_cast<size_t>(planeCount), sizeof(uint8_t*)));
  // All four allocations are tried before the check, so any of them may be null here; free and
  // destroyCount both accept that.
  if (!frame || !ownership || !count || !planes) {
    free(frame);
    free(ownership);
    destroyCount(count);
    free(planes);
    return nullptr;
  }
  // The zeroed ownership block leaves ownsData at 0, so releasing the record frees no planes until
  // adoptBlock sets it.
  ownership->refCount = count;
  frame->ownership = ownership;
  frame->planes = planes;
  frame->planeCount = planeCount;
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

// Frees a record whose payload was never handed over.
void discardRecord(RkFrame* frame) {
  if (!frame) return;
  // rkFrameRelease frees the plane list only for a frame that owns its data, so the list is freed
  // here. Clearing the pointer keeps the release from touching it again.
  free(frame->planes);
  frame->planes = nullptr;
  rkmp::rkFrameRelease(frame);
}

// Hands the planes (one block, the first plane at its start) to the frame:
// the plane list and data[]; the frame then owns the block.
void adoptBlock(RkFrame* frame, uint8_t** planes, int32_t planeCount) {
  for (int32_t i = 0; i < planeCount; ++i) {
    frame->planes[i] = planes[i];
    // data[] mirrors only the first RK_FRAME_MAX_DATA_POINTERS planes; the plane list holds them
    // all, as a planar audio frame with many channels needs.
    if (i < RK_FRAME_MAX_DATA_POINTERS) frame->data[i] = planes[i];
  }
  frame->ownership->ownsData = 1;
}

// True when the caller held the last reference (or the record has no count).
bool dropReference(RkOwnershipBlock* ownership) {
  if (!ownership || !ownership->refCount) return true;
  RkRefCountBlock* block = ownership->refCount;
  pthread_mutex_lock(&block->mutex);
  // The new count is kept in a local because the block must not be read after the unlock: another
  // holder may then drop the last reference and free it.
  const int32_t count = block->count > 0 ? block->count - 1 : 0;
  block->count = count;
  pthread_mutex_unlock(&block->mutex);
  return count == 0;
}

}  // namespace

// FFmpeg returns a negative error for an unknown format, so callers test for a result above zero.
int32_t rkVideoPlaneCount(int32_t pixelFormat) { return av_pix_fmt_count_planes(avPixelFormat(pixelFormat)); }

int32_t rkVideoPlaneRows(int32_t pixelFormat, int32_t plane, int32_t height) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(avPixelFormat(pixelFormat));
  if (!descriptor || height <= 0 || plane < 0 || plane >= rkVideoPlaneCount(pixelFormat)) return 0;
  // Negating around the shift rounds up: height 5 with shift 1 gives -5 >> 1 = -3, so 3 rows,
  // where 5 >> 1 would lose the last one. Plane 3, an alpha plane, keeps the full height.
  if (plane == 1 || plane == 2) return -((-height) >> descriptor->log2_chroma_h);
  return height;
}

bool rkIsPlanarSampleFormat(int32_t sampleFormat) {
  const AVSampleFormat format = avSampleFormat(sampleFormat);
  return format != AV_SAMPLE_FMT_NONE && av_sample_fmt_is_planar(format);
}

RkFrame* rkFrameAllocVideo(int32_t pixelFormat, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  const AVPixelFormat format = avPixelFormat(pixelFormat);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (!descriptor || carriesPalette(format, descriptor)) return nullptr;
  const int planeCount = av_pix_fmt_count_planes(format);
  // Hardware surface formats have no image layout: the size check fails.
  const int size = av_image_get_buffer_size(format, width, height, 1);
  if (planeCount <= 0 || size <= 0) return nullptr;

  RkFrame* frame = newRecord(planeCount);
  auto* block = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(size)));
  uint8_t* data[4] = {};
  int lines[4] = {};
  // The order matters: the fill runs only when both allocations succeeded. It points the planes
  // into the block, at offsets 0, 25 and 34 for the 5 x 5 picture.
  if (!frame || !block || av_image_fill_arrays(data, lines, block, format, width, height, 1) < 0) {
    free(block);
    discardRecord(frame);
    return nullptr;
  }
  adoptBlock(frame, data, planeCount);
  for (int i = 0; i < planeCount; ++i) frame->linesize[i] = lines[i];
  frame->mediaType = RK_MEDIA_TYPE_VIDEO;
  frame->format = pixelFormat;
  frame->width = width;
  frame->height = height;
  return frame;
}

RkFrame* rkFrameAllocAudio(int32_t sampleFormat, int32_t samples, int32_t channels) {
  if (samples <= 0 || channels <= 0) return nullptr;
  const AVSampleFormat format = avSampleFormat(sampleFormat);
  if (format == AV_SAMPLE_FMT_NONE) return nullptr;
  int lineSize = 0;
  // lineSize becomes the bytes of one plane: 1024 stereo float samples give 4096 for each of two
  // planes when planar, and 8192 for the single plane when interleaved.
  const int size = av_samples_get_buffer_size(&lineSize, channels, samples, format, 1);
  if (size <= 0) return nullptr;
  const int32_t planeCount = av_sample_fmt_is_planar(format) ? channels : 1;

  RkFrame* frame = newRecord(planeCount);
  auto* block = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
  if (!frame || !block) {
    free(block);
    discardRecord(frame);
    return nullptr;
  }
  av_samples_fill_arrays(frame->planes, &lineSize, block, channels, samples, format, 1);
  // The block comes from malloc, so it must be filled before use. Zeroing would not do for every
  // format, since silence in unsigned 8-bit samples is 0x80.
  av_samples_set_silence(frame->planes, 0, samples, channels, format);
  // The list is already filled, so this call copies it onto itself and matters for data[] and the
  // ownership mark.
  adoptBlock(frame, frame->planes, planeCount);
  frame->linesize[0] = lineSize;
  frame->mediaType = RK_MEDIA_TYPE_AUDIO;
  frame->format = sampleFormat;
  frame->samples = samples;
  frame->channels = channels;
  return frame;
}

// Returns the same pointer, not a copy: all holders share one record, and each reference needs its
// own rkFrameRelease.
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
  // Both callbacks run before anything is freed, so the planes they receive are still in place.
  if (frame->freeCallback) frame->freeCallback(frame->freeUserData, frame->planes ? frame->planes[0] : nullptr);
  if (frame->releaseCallback) frame->releaseCallback(frame->releaseOpaque, frame->planes, frame->planeCount);
  if (frame->ownership && frame->ownership->ownsData == 1 && frame->planes) {
    // The first plane is the one block that holds every plane.
    free(frame->planes[0]);
    // The list may be the data[] array inside the record, which is not a heap block of its own and
    // goes with the frame.
    if (frame->planes != frame->data) free(frame->planes);
  }
  for (int32_t i = 0; i < frame->sideDataCount; ++i) {
    if (!frame->sideData[i]) continue;
    free(frame->sideData[i]->data);
    free(frame->sideData[i]);
  }
  free(frame->sideData);
  if (frame->ownership) {
    // Destroying the mutex here relies on dropReference having unlocked it before returning.
    destroyCount(frame->ownership->refCount);
    free(frame->ownership);
  }
  free(frame);
}

}  // namespace rkmp
