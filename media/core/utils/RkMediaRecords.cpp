/*
 * Creates, shares, copies and destroys three kinds of media record: frames, packets and codec
 * parameters. Frames and packets point to an ownership block that pairs a mutex-guarded reference
 * count with an ownsData flag. A release drops one reference, and only the last one runs the
 * callbacks, frees the data if ownsData is 1, then frees the side data, the ownership block and
 * the record itself. Codec parameters have no count: each set owns its extradata and parameter-set
 * buffer, so copying duplicates both and moves the table pointers into the new buffer. A record
 * has to be initialised before use, because the later steps free whatever pointers they find in
 * it.
 */
#include "media/core/utils/RkMediaRecords.h"

#include <stdlib.h>
#include <string.h>

#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkAudioSamples.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMemory.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

// The mutex must be unlocked and out of reach of other threads here, so this runs only once the
// last reference is gone or while a fresh frame is being reset.
void destroyRefCount(RkRefCountBlock* block) {
  if (!block) return;
  pthread_mutex_destroy(&block->mutex);
  free(block);
}

// Drops one holder; true when the caller held the last reference (or the
// record has no count block, in which case every release is the last).
bool dropReference(RkOwnershipBlock* ownership) {
  if (!ownership || !ownership->refCount) return true;
  RkRefCountBlock* block = ownership->refCount;
  pthread_mutex_lock(&block->mutex);
  // The count stops at zero: 2 becomes 1 and reports false, 1 becomes 0 and reports true, and a
  // count already at 0 stays there and reports true again.
  int32_t count = block->count - 1;
  if (count < 0) count = 0;
  block->count = count;
  // The unlock has to come before the return, since a caller that gets true goes on to destroy
  // this mutex.
  pthread_mutex_unlock(&block->mutex);
  return count == 0;
}

// Release paths call this after their last look at ownsData, because the flag lives in the block
// freed here.
void freeOwnership(RkOwnershipBlock* ownership) {
  if (!ownership) return;
  destroyRefCount(ownership->refCount);
  free(ownership);
}

// A format with no entry in the sample format table counts as interleaved.
bool isPlanarSampleFormat(int32_t sampleFormat) {
  const RkSampleFormatInfo* info = rkGetSampleFormatInfo(sampleFormat);
  return info && info->planar;
}

// Zeroed bytes kept after codec extradata and parameter-set buffers, so that
// bitstream readers may read a little past the end.
constexpr int32_t kRkParamBufferPadding = 32;

// Returns a new buffer of size plus padding bytes that the caller must free, or null when the
// allocation fails. Size must not be negative, as it is widened to size_t. With size 10 and
// padding 32 the buffer has 42 bytes, of which the last 32 stay zero.
uint8_t* dupZeroPadded(const uint8_t* src, int32_t size, int32_t padding) {
  uint8_t* buf = static_cast<uint8_t*>(rkMallocz(static_cast<size_t>(size) + padding));
  if (buf && size > 0) memcpy(buf, src, size);
  return buf;
}

}  // namespace

extern "C" {

// The new block starts with a count of 1, which stands for the creator's own reference, so one
// release without any added reference destroys the record.
RkRefCountBlock* rkCreateRefCount(void) {
  RkRefCountBlock* block = static_cast<RkRefCountBlock*>(malloc(sizeof(RkRefCountBlock)));
  if (!block) return nullptr;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // A recursive mutex lets a thread that already holds the lock take it again without deadlocking.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&block->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  pthread_mutex_lock(&block->mutex);
  block->count = 1;
  pthread_mutex_unlock(&block->mutex);
  return block;
}

// A null block is ignored, so a record without a count gains no extra holder and its next release
// is the last.
void rkRefCountAddRef(RkRefCountBlock* block) {
  if (!block) return;
  pthread_mutex_lock(&block->mutex);
  block->count += 1;
  pthread_mutex_unlock(&block->mutex);
}

// ---------------------------------------------------------------- frames

RkFrame* rkFrameAlloc(void) {
  RkFrame* frame = static_cast<RkFrame*>(malloc(sizeof(RkFrame)));
  RkOwnershipBlock* ownership = static_cast<RkOwnershipBlock*>(malloc(sizeof(RkOwnershipBlock)));
  // Either allocation may have failed alone; free accepts null, so both pointers can be passed
  // without testing them.
  if (!frame || !ownership) {
    free(frame);
    free(ownership);
    return nullptr;
  }
  // The fields stay for rkFrameReset; only the ownership block is known
  // here so that the reset can find it.
  memset(frame, 0, sizeof(RkFrame));
  // No count exists until rkFrameReset creates one. Until then the frame also holds plain zeroes,
  // so its pts is 0 and not RK_NOPTS.
  ownership->refCount = nullptr;
  ownership->ownsData = 0;
  frame->ownership = ownership;
  return frame;
}

// Gives a frame its defaults and a fresh count of 1. Planes, side data and callbacks are wiped
// without being freed, so this must run before any buffer is attached and before the frame is
// shared.
void rkFrameReset(RkFrame* frame) {
  if (!frame) return;
  // Saved across the memset, which would otherwise lose the only pointer to the block.
  RkOwnershipBlock* ownership = frame->ownership;
  memset(frame, 0, sizeof(RkFrame));
  frame->mediaType = RK_MEDIA_TYPE_UNKNOWN;
  frame->format = -1;
  frame->pts = RK_NOPTS;
  frame->dts = RK_NOPTS;
  frame->packetSize = -1;
  // With the numerator at 0 this makes the default aspect ratio 0/1, so dividing by the
  // denominator is defined.
  frame->aspectDen = 1;
  frame->colorPrimaries = 2;
  frame->colorTransfer = 2;
  frame->colorSpace = 2;
  frame->reserved1 = -1;
  frame->ownership = ownership;
  if (ownership) {
    // Meant for fresh frames; a block left from an earlier reset would only leak.
    destroyRefCount(ownership->refCount);
    ownership->refCount = rkCreateRefCount();
    ownership->ownsData = 0;
  }
}

// Returns a frame holding one reference and silent samples, or null on a non-positive count, an
// unusable format or lack of memory. All channels share one buffer, and planes[0] is its start.
RkFrame* rkFrameAllocAudio(int32_t sampleFormat, int32_t samples, int32_t channels) {
  if (samples <= 0 || channels <= 0) return nullptr;
  RkFrame* frame = rkFrameAlloc();
  if (!frame) return nullptr;
  rkFrameReset(frame);
  frame->mediaType = RK_MEDIA_TYPE_AUDIO;
  frame->format = sampleFormat;
  frame->samples = samples;
  frame->channels = channels;

  // Planar formats need one pointer per channel, interleaved ones a single pointer: two channels
  // of FLTP give 2 entries, two channels of S16 give 1.
  const int32_t entries = isPlanarSampleFormat(sampleFormat) ? channels : 1;
  uint8_t** planes = nullptr;
  uint8_t* buffer = nullptr;
  int32_t lineSize = 0;
  // Stays negative if the pointer array could not be allocated, so each later step is skipped and
  // the single failure branch below handles every case.
  int32_t size = -1;
  if (entries < 0x1FFFFFFF) {
    planes = static_cast<uint8_t**>(rkMalloczArray(entries, sizeof(uint8_t*)));
  }
  if (planes) size = rkSamplesGetBufferSize(&lineSize, channels, samples, sampleFormat);
  if (size > 0) buffer = static_cast<uint8_t*>(malloc(size));
  if (!buffer || rkSamplesFillArrays(planes, &lineSize, buffer, channels, samples, sampleFormat) < 0) {
    // The frame does not know these two blocks yet and ownsData is still 0, so they are freed by
    // hand; the release then frees only the frame, its count and its ownership block.
    free(buffer);
    free(planes);
    rkFrameRelease(frame);
    return nullptr;
  }
  // One line size serves every channel, so only the first slot is filled.
  frame->linesize[0] = lineSize;
  rkSamplesSetSilence(planes, samples, channels, sampleFormat);
  frame->planes = planes;
  frame->planeCount = entries;
  // data mirrors only the first RK_FRAME_MAX_DATA_POINTERS planes. With more channels than that,
  // the rest can be reached only through planes.
  for (int32_t i = 0; i < entries && i < RK_FRAME_MAX_DATA_POINTERS; ++i) frame->data[i] = planes[i];
  // Set last, once planes is in place, so that from here on the release frees the sample buffer.
  if (frame->ownership) frame->ownership->ownsData = 1;
  return frame;
}

// Lays out all planes back to back in one buffer without row padding. A 1920x1080 YUV420P picture
// takes 1920 * 1080 * 3 / 2 = 3110400 bytes, with line sizes 1920, 960 and 960. Returns null for a
// non-positive size or a format FFmpeg cannot lay out.
RkFrame* rkFrameAllocVideo(int32_t pixelFormat, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  // FFmpeg numbers its formats differently, so the value is mapped for the calls below while the
  // frame keeps the core's own number.
  const AVPixelFormat fmt = static_cast<AVPixelFormat>(RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(pixelFormat));
  const int planeCount = rkAVPixelFormatPlaneCount(fmt);
  if (planeCount <= 0) return nullptr;
  const int size = av_image_get_buffer_size(fmt, width, height, 1);
  if (size <= 0) return nullptr;

  RkFrame* frame = rkFrameAlloc();
  if (!frame) return nullptr;
  rkFrameReset(frame);
  frame->mediaType = RK_MEDIA_TYPE_VIDEO;
  frame->format = pixelFormat;
  frame->width = width;
  frame->height = height;

  // Zeroed so that a palette plane starts out defined (all entries 0).
  uint8_t* buffer = static_cast<uint8_t*>(calloc(1, size));
  // A separate array, not frame->data itself, so the release frees it in addition to the buffer.
  uint8_t** planes = static_cast<uint8_t**>(calloc(planeCount, sizeof(uint8_t*)));
  if (!buffer || !planes ||
      av_image_fill_arrays(frame->data, frame->linesize, buffer, fmt, width, height, 1) < 0) {
    free(buffer);
    free(planes);
    // The fill may already have stored addresses inside the buffer just freed, so they are cleared
    // before the release callbacks or anything else could see them.
    memset(frame->data, 0, sizeof(frame->data));
    rkFrameRelease(frame);
    return nullptr;
  }
  for (int i = 0; i < planeCount && i < RK_FRAME_MAX_DATA_POINTERS; ++i) planes[i] = frame->data[i];
  frame->planes = planes;
  frame->planeCount = planeCount;
  if (frame->ownership) frame->ownership->ownsData = 1;
  return frame;
}

// Returns the same pointer, not a second frame: all holders see each other's changes, and each
// must balance this call with one release. Use rkFrameClone for an independent copy.
RkFrame* rkFrameRef(RkFrame* frame) {
  if (!frame) return nullptr;
  if (frame->ownership) rkRefCountAddRef(frame->ownership->refCount);
  return frame;
}

// Drops one reference and returns early while others remain. The caller must not use the pointer
// afterwards in either case.
void rkFrameRelease(RkFrame* frame) {
  if (!frame) return;
  if (!dropReference(frame->ownership)) return;
  // Both callbacks run before anything is freed, so the plane pointers they receive are still
  // valid. They do not replace the ownsData branch: a frame with a callback and ownsData 1 gets
  // both.
  if (frame->freeCallback) {
    frame->freeCallback(frame->freeUserData, frame->planes ? frame->planes[0] : nullptr);
  }
  if (frame->releaseCallback) {
    frame->releaseCallback(frame->releaseOpaque, frame->planes, frame->planeCount);
  }
  if (frame->ownership && frame->ownership->ownsData == 1 && frame->planes) {
    // The first plane is the one buffer that holds every plane.
    free(frame->planes[0]);
    // planes may point at the data array inside the frame, which is not a heap block of its own
    // and goes away with the frame.
    if (frame->planes != frame->data) free(frame->planes);
  }
  rkFrameFreeSideData(frame);
  freeOwnership(frame->ownership);
  free(frame);
}

void rkFrameFree(RkFrame** holder) {
  if (!holder || !*holder) return;
  rkFrameRelease(*holder);
  *holder = nullptr;
}

// Copies the descriptive fields and duplicates the side data. Planes, line sizes, ownership and
// callbacks stay as they are in dst, so its buffers must already fit the format and size it is
// given.
void rkFrameCopyProps(RkFrame* dst, const RkFrame* src) {
  if (!dst || !src) return;
  dst->mediaType = src->mediaType;
  dst->format = src->format;
  dst->reserved0 = src->reserved0;
  dst->pts = src->pts;
  dst->dts = src->dts;
  dst->videoDevice = src->videoDevice;
  dst->duration = src->duration;
  dst->packetSize = src->packetSize;
  dst->width = src->width;
  dst->height = src->height;
  dst->pictureType = src->pictureType;
  dst->aspectNum = src->aspectNum;
  dst->aspectDen = src->aspectDen;
  dst->colorRange = src->colorRange;
  dst->colorPrimaries = src->colorPrimaries;
  dst->colorTransfer = src->colorTransfer;
  dst->colorSpace = src->colorSpace;
  dst->chromaLocation = src->chromaLocation;
  dst->cropTop = src->cropTop;
  dst->cropBottom = src->cropBottom;
  dst->cropLeft = src->cropLeft;
  dst->cropRight = src->cropRight;
  dst->rotation = src->rotation;
  dst->samples = src->samples;
  dst->sampleRate = src->sampleRate;
  dst->channelLayout = src->channelLayout;
  dst->channels = src->channels;

  // A source without side data leaves dst's own entries in place. The self-copy test matters
  // because the next step frees dst's list, which would then be the source's.
  if (src->sideDataCount <= 0 || !src->sideData || dst == src) return;
  rkFrameFreeSideData(dst);
  RkSideDataEntry** list =
      static_cast<RkSideDataEntry**>(calloc(src->sideDataCount, sizeof(RkSideDataEntry*)));
  if (!list) return;
  dst->sideData = list;
  for (int32_t i = 0; i < src->sideDataCount; ++i) {
    const RkSideDataEntry* from = src->sideData[i];
    RkSideDataEntry* to = static_cast<RkSideDataEntry*>(calloc(1, sizeof(RkSideDataEntry)));
    if (!to) {
      // Running out of memory leaves dst with no side data at all rather than part of it. The
      // plain fields stay copied, and the caller gets no error.
      rkFrameFreeSideData(dst);
      return;
    }
    dst->sideData[i] = to;
    // The count is raised before the bytes are duplicated, so that a failure there also frees this
    // entry.
    dst->sideDataCount = i + 1;
    // A null source entry becomes a zeroed one, which keeps the later entries at the same index.
    if (!from) continue;
    to->type = from->type;
    if (from->data && from->size > 0) {
      to->data = dupZeroPadded(from->data, from->size, 0);
      if (!to->data) {
        rkFrameFreeSideData(dst);
        return;
      }
      to->size = from->size;
    }
  }
}

// Allocates new buffers, then copies properties, side data and contents, so the result has its own
// count of 1. The kind is chosen by dimensions and not by mediaType: a frame with positive width
// and height is treated as video even if it also has a sample count.
RkFrame* rkFrameClone(const RkFrame* frame) {
  if (!frame) return nullptr;
  RkFrame* clone = nullptr;
  const bool video = frame->width > 0 && frame->height > 0;
  if (video) {
    clone = rkFrameAllocVideo(frame->format, frame->width, frame->height);
  } else if (frame->samples > 0 && frame->channels > 0) {
    clone = rkFrameAllocAudio(frame->format, frame->samples, frame->channels);
  }
  if (!clone) return nullptr;
  rkFrameCopyProps(clone, frame);
  if (video) {
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(frame->format));
    // Source and clone may have different line sizes, for example 2048 against 1920, so the copy
    // goes row by row with each side's own step.
    av_image_copy(clone->data, clone->linesize, const_cast<const uint8_t**>(frame->data), frame->linesize,
                  fmt, frame->width, frame->height);
  } else if (frame->planes) {
    rkSamplesCopy(clone->planes, frame->planes, frame->samples, frame->channels, frame->format);
  }
  return clone;
}

// Returns an entry with zeroed data for the caller to fill. The frame keeps ownership. A type
// occurs once per frame, so asking for an existing type discards its old bytes and any pointer to
// them becomes invalid.
RkSideDataEntry* rkFrameNewSideData(RkFrame* frame, int32_t type, int32_t size) {
  if (!frame) return nullptr;
  for (int32_t i = 0; i < frame->sideDataCount; ++i) {
    RkSideDataEntry* entry = frame->sideData[i];
    if (!entry || entry->type != type) continue;
    free(entry->data);
    entry->data = static_cast<uint8_t*>(rkMallocz(size > 0 ? static_cast<size_t>(size) : 0));
    // An entry never claims bytes it does not have: copies would read them.
    entry->size = entry->data ? size : 0;
    return entry->data ? entry : nullptr;
  }
  if (frame->sideDataCount >= RK_FRAME_MAX_SIDE_DATA) return nullptr;
  uint8_t* buffer = static_cast<uint8_t*>(rkMallocz(size > 0 ? static_cast<size_t>(size) : 0));
  if (!buffer) return nullptr;
  RkSideDataEntry* entry = static_cast<RkSideDataEntry*>(calloc(1, sizeof(RkSideDataEntry)));
  RkSideDataEntry** list = static_cast<RkSideDataEntry**>(
      realloc(frame->sideData, (frame->sideDataCount + 1) * sizeof(RkSideDataEntry*)));
  // Stored even if the entry allocation failed, because a successful realloc has already given up
  // the old list.
  if (list) frame->sideData = list;
  if (!entry || !list) {
    free(entry);
    free(buffer);
    return nullptr;
  }
  entry->data = buffer;
  entry->size = size;
  entry->type = type;
  frame->sideData[frame->sideDataCount++] = entry;
  return entry;
}

// Leaves an empty list behind, so calling it again or adding new entries afterwards works.
void rkFrameFreeSideData(RkFrame* frame) {
  if (!frame) return;
  for (int32_t i = 0; i < frame->sideDataCount; ++i) {
    if (!frame->sideData[i]) continue;
    free(frame->sideData[i]->data);
    free(frame->sideData[i]);
  }
  free(frame->sideData);
  frame->sideData = nullptr;
  frame->sideDataCount = 0;
}

// --------------------------------------------------------------- packets

void rkPacketInit(RkPacket* packet) {
  if (!packet) return;
  memset(packet, 0, sizeof(RkPacket));
  packet->mediaType = RK_MEDIA_TYPE_UNKNOWN;
  packet->pts = RK_NOPTS;
  packet->dts = RK_NOPTS;
  packet->position = -1;
  // If this allocation fails the packet has no count, and its first release is treated as the
  // last.
  RkOwnershipBlock* ownership = static_cast<RkOwnershipBlock*>(malloc(sizeof(RkOwnershipBlock)));
  if (ownership) {
    ownership->refCount = rkCreateRefCount();
    ownership->ownsData = 0;
  }
  packet->ownership = ownership;
}

// Drops the caller's reference and clears its pointer even when other holders remain. The packet
// struct itself is freed at the end, so it must come from malloc.
void rkPacketFree(RkPacket** holder) {
  if (!holder || !*holder) return;
  RkPacket* packet = *holder;
  *holder = nullptr;
  if (!dropReference(packet->ownership)) return;
  // Runs before the data is freed, so the callback still receives a valid pointer.
  if (packet->releaseCallback) packet->releaseCallback(packet->releaseUserData, packet->data);
  if (packet->ownership && packet->ownership->ownsData == 1) free(packet->data);
  rkPacketFreeSideData(packet);
  freeOwnership(packet->ownership);
  free(packet);
}

// On 0 the packet takes over data and later passes it to free, so it must come from malloc. On -1
// the caller still owns it. A type already present has its data replaced.
int32_t addRkPacketSideData(RkPacket* packet, int32_t type, uint8_t* data, int32_t size) {
  if (!packet) return -1;
  for (int32_t i = 0; i < packet->sideDataCount; ++i) {
    RkSideDataEntry& entry = packet->sideData[i];
    if (entry.type != type) continue;
    // Passing the buffer the entry already holds only updates the size; freeing it here would
    // leave the entry pointing at released memory.
    if (entry.data != data) free(entry.data);
    entry.data = data;
    entry.size = size;
    return 0;
  }
  if (packet->sideDataCount >= RK_PACKET_MAX_SIDE_DATA) return -1;
  // Entries are stored by value, unlike the pointer list of a frame, so growing the list can move
  // them and invalidates pointers to earlier entries.
  RkSideDataEntry* list = static_cast<RkSideDataEntry*>(
      realloc(packet->sideData, (packet->sideDataCount + 1) * sizeof(RkSideDataEntry)));
  if (!list) return -1;
  packet->sideData = list;
  RkSideDataEntry& entry = packet->sideData[packet->sideDataCount++];
  entry.data = data;
  entry.size = size;
  entry.type = type;
  return 0;
}

void rkPacketFreeSideData(RkPacket* packet) {
  if (!packet) return;
  for (int32_t i = 0; i < packet->sideDataCount; ++i) free(packet->sideData[i].data);
  free(packet->sideData);
  packet->sideData = nullptr;
  packet->sideDataCount = 0;
}

// ------------------------------------------------------- codec parameters

RkCodecParameters* rkCodecParametersAlloc(void) {
  RkCodecParameters* params = static_cast<RkCodecParameters*>(calloc(1, sizeof(RkCodecParameters)));
  if (params) rkCodecParametersReset(params);
  return params;
}

// Frees both buffers before writing the defaults, so the struct must be zeroed or valid
// beforehand; rkCodecParametersAlloc uses calloc for that reason.
void rkCodecParametersReset(RkCodecParameters* params) {
  if (!params) return;
  free(params->extradata);
  free(params->paramSetBuffer);
  memset(params, 0, sizeof(RkCodecParameters));
  params->mediaType = RK_MEDIA_TYPE_UNKNOWN;
  params->codecId = -1;
  params->codecTag = 0xFFFFFFFFu;
  params->format = -1;
  params->profile = RK_PROFILE_UNKNOWN;
  params->level = RK_LEVEL_UNKNOWN;
  params->aspectDen = 1;
  params->colorPrimaries = 2;
  params->colorTransfer = 2;
  params->colorSpace = 2;
}

void rkCodecParametersFree(RkCodecParameters** holder) {
  if (!holder || !*holder) return;
  rkCodecParametersReset(*holder);
  free(*holder);
  *holder = nullptr;
}

namespace {

// Re-points one table of parameter-set pointers from the source buffer into
// the copy's buffer at the same offsets; pointers outside the source buffer
// (which would break the store's invariant) are dropped.
void rebaseTable(uint8_t** dstTable, int32_t* dstSizes, uint8_t* const* srcTable, const int32_t* srcSizes,
                 int entries, const RkCodecParameters* src, uint8_t* newBuffer) {
  // A pointer 4 bytes into the source buffer becomes one 4 bytes into the new buffer. One equal to
  // the used end is still accepted. The caller copies the counts unchanged, so a dropped entry
  // shows up as a null pointer with size 0 inside the counted range.
  const uint8_t* begin = src->paramSetBuffer;
  const uint8_t* end = begin + src->paramSetUsed;
  for (int i = 0; i < entries; ++i) {
    dstTable[i] = nullptr;
    dstSizes[i] = 0;
    const uint8_t* p = srcTable[i];
    if (!p || p < begin || p > end) continue;
    dstTable[i] = newBuffer + (p - begin);
    dstSizes[i] = srcSizes[i];
  }
}

// The tables point into the parameter-set buffer, so they have to be cleared whenever that buffer
// is replaced or not carried over.
void clearParamSetTables(RkCodecParameters* params) {
  memset(params->naluData, 0, sizeof(params->naluData));
  memset(params->naluSize, 0, sizeof(params->naluSize));
  memset(params->vpsData, 0, sizeof(params->vpsData));
  memset(params->vpsSize, 0, sizeof(params->vpsSize));
  memset(params->spsData, 0, sizeof(params->spsData));
  memset(params->spsSize, 0, sizeof(params->spsSize));
  memset(params->ppsData, 0, sizeof(params->ppsData));
  memset(params->ppsSize, 0, sizeof(params->ppsSize));
  params->naluCount = params->vpsCount = params->spsCount = params->ppsCount = 0;
}

}  // namespace

// Makes dst a deep copy and returns 0, or returns -1 with dst back at its defaults. What dst held
// before is freed in both cases.
int32_t rkCodecParametersCopy(RkCodecParameters* dst, const RkCodecParameters* src) {
  if (!dst || !src) return -1;
  // Without this test the reset below would wipe the source.
  if (dst == src) return 0;
  rkCodecParametersReset(dst);
  // For a moment both structs hold the same buffer addresses. They are cleared in dst before the
  // first step that can fail, since the reset on failure would otherwise free the source's memory.
  memcpy(dst, src, sizeof(RkCodecParameters));
  // Nothing of the source's buffers may stay in the copy.
  dst->extradata = nullptr;
  dst->extradataSize = 0;
  dst->paramSetBuffer = nullptr;
  dst->paramSetCapacity = 0;
  dst->paramSetUsed = 0;
  clearParamSetTables(dst);

  if (src->extradata && src->extradataSize > 0) {
    dst->extradata = dupZeroPadded(src->extradata, src->extradataSize, kRkParamBufferPadding);
    if (!dst->extradata) {
      rkCodecParametersReset(dst);
      return -1;
    }
    dst->extradataSize = src->extradataSize;
  }
  dst->annexB = src->annexB;

  // If the used size does not fit the capacity, the copy gets no parameter sets and empty tables,
  // and the call still succeeds.
  if (src->paramSetBuffer && src->paramSetCapacity >= 0 && src->paramSetUsed >= 0 &&
      src->paramSetUsed <= src->paramSetCapacity) {
    // The full capacity is kept, not just the used part, so the copy can take as many further
    // units as the source.
    uint8_t* buffer = static_cast<uint8_t*>(rkMallocz(static_cast<size_t>(src->paramSetCapacity) + kRkParamBufferPadding));
    if (!buffer) {
      rkCodecParametersReset(dst);
      return -1;
    }
    memcpy(buffer, src->paramSetBuffer, src->paramSetUsed);
    dst->paramSetBuffer = buffer;
    dst->paramSetCapacity = src->paramSetCapacity;
    dst->paramSetUsed = src->paramSetUsed;
    rebaseTable(dst->vpsData, dst->vpsSize, src->vpsData, src->vpsSize, RK_CODEC_PARAMS_MAX_PARAM_SETS, src, buffer);
    rebaseTable(dst->spsData, dst->spsSize, src->spsData, src->spsSize, RK_CODEC_PARAMS_MAX_PARAM_SETS, src, buffer);
    rebaseTable(dst->ppsData, dst->ppsSize, src->ppsData, src->ppsSize, RK_CODEC_PARAMS_MAX_PARAM_SETS, src, buffer);
    rebaseTable(dst->naluData, dst->naluSize, src->naluData, src->naluSize, RK_CODEC_PARAMS_MAX_NALUS, src, buffer);
    dst->vpsCount = src->vpsCount;
    dst->spsCount = src->spsCount;
    dst->ppsCount = src->ppsCount;
    dst->naluCount = src->naluCount;
  }
  dst->nalLengthSize = src->nalLengthSize;
  return 0;
}

RkCodecParameters* rkCodecParametersClone(const RkCodecParameters* src) {
  if (!src) return nullptr;
  RkCodecParameters* params = rkCodecParametersAlloc();
  if (!params) return nullptr;
  if (rkCodecParametersCopy(params, src) != 0) {
    rkCodecParametersFree(&params);
    return nullptr;
  }
  return params;
}

// Starts an empty parameter-set store. The old buffer and its tables are gone even when the call
// returns -1. Capacity must include 4 bytes per unit for the start code; the padding is added on
// top.
int32_t rkCodecParametersAllocNaluBuffer(RkCodecParameters* params, int32_t capacity) {
  if (!params) return -1;
  free(params->paramSetBuffer);
  params->paramSetBuffer = nullptr;
  params->paramSetCapacity = 0;
  params->paramSetUsed = 0;
  clearParamSetTables(params);
  // The sum is formed in 64 bits, as a capacity near the int32_t limit plus 32 would overflow.
  if (capacity < 0 || static_cast<int64_t>(capacity) + kRkParamBufferPadding > static_cast<int64_t>(kRkMaxAllocSize)) return -1;
  uint8_t* buffer = static_cast<uint8_t*>(rkMallocz(static_cast<size_t>(capacity) + kRkParamBufferPadding));
  if (!buffer) return -1;
  params->paramSetBuffer = buffer;
  params->paramSetCapacity = capacity;
  return 0;
}

// Appends one unit behind a 00 00 00 01 start code and records it in the nalu table; the VPS, SPS
// and PPS tables are left alone. On success out points into the store, so it lasts only until the
// buffer is freed or replaced.
int32_t rkCodecParametersAddNalu(RkCodecParameters* params, const uint8_t* nalu, int32_t size, uint8_t** out) {
  if (out) *out = nullptr;
  if (!params || !nalu || size < 0 || !params->paramSetBuffer) return -1;
  const int64_t remaining = static_cast<int64_t>(params->paramSetCapacity) - params->paramSetUsed;
  // With capacity 64 and 24 bytes used, 40 remain, so the largest unit still accepted is 36 bytes.
  if (remaining < static_cast<int64_t>(size) + 4) return -1;
  if (params->naluCount >= RK_CODEC_PARAMS_MAX_NALUS) return -1;
  uint8_t* at = params->paramSetBuffer + params->paramSetUsed;
  at[0] = 0;
  at[1] = 0;
  at[2] = 0;
  at[3] = 1;
  memcpy(at + 4, nalu, size);
  // Pointer and size leave out the start code. A first unit of 20 bytes is recorded at offset 4
  // with size 20 and raises the used count to 24, so the next unit's bytes begin at offset 28.
  params->naluData[params->naluCount] = at + 4;
  params->naluSize[params->naluCount] = size;
  params->naluCount += 1;
  params->paramSetUsed += size + 4;
  if (out) *out = at + 4;
  return 0;
}

// Two null buffers are equal whatever their sizes, while a null and a non-null one differ even at
// size 0.
int32_t rkBufferEquals(const uint8_t* a, int32_t sizeA, const uint8_t* b, int32_t sizeB) {
  if (!a && !b) return 1;
  if (!a || !b || sizeA != sizeB) return 0;
  if (sizeA <= 0) return 1;
  return memcmp(a, b, sizeA) == 0 ? 1 : 0;
}

}  // extern "C"
