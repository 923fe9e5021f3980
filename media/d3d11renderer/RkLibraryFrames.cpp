/*
 * Creates, shares and frees reference-counted frames made with the C allocator. A frame points to
 * an ownership block, which in turn points to a count block with its own mutex. Allocation starts
 * the count at 1, rkFrameRef adds one, and rkFrameRelease takes one away and tears everything down
 * when none remain. The ownsData flag decides whether that teardown frees the pixel memory too.
 */
#include "media/d3d11renderer/RkLibraryFrames.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "media/core/utils/RkMediaEnums.h"

namespace rkdx11 {
namespace {

static_assert(RK_PIX_FMT_BGRA == 28, "the read-back's frames are the core's format 28");

// The count starts at 1 for the creator, who therefore releases once without a matching
// rkFrameRef.
RkRefCountBlock* newCountBlock() {
  auto* block = static_cast<RkRefCountBlock*>(malloc(sizeof(RkRefCountBlock)));
  if (!block) return nullptr;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&block->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  block->count = 1;
  return block;
}

void freeCountBlock(RkRefCountBlock* block) {
  if (!block) return;
  pthread_mutex_destroy(&block->mutex);
  free(block);
}

// True when the caller held the last reference (always without a count block).
bool dropHolder(RkOwnershipBlock* ownership) {
  if (!ownership || !ownership->refCount) return true;
  RkRefCountBlock* block = ownership->refCount;
  pthread_mutex_lock(&block->mutex);
  // Kept in a local because the block can't be read reliably once the mutex is released.
  const int32_t count = block->count > 0 ? block->count - 1 : 0;
  block->count = count;
  pthread_mutex_unlock(&block->mutex);
  return count == 0;
}

void freeSideData(RkFrame* frame) {
  for (int32_t i = 0; i < frame->sideDataCount; ++i) {
    if (!frame->sideData[i]) continue;
    free(frame->sideData[i]->data);
    free(frame->sideData[i]);
  }
  free(frame->sideData);
  frame->sideData = nullptr;
  frame->sideDataCount = 0;
}

}  // namespace

// Restores default values but keeps the ownership block, giving it a fresh count of 1. Plane and
// side data pointers are zeroed without being freed, so whatever they hold must be dealt with
// beforehand.
void rkFrameReset(RkFrame* frame) {
  if (!frame) return;
  RkOwnershipBlock* ownership = frame->ownership;
  memset(frame, 0, sizeof(RkFrame));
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
  frame->ownership = ownership;
  if (ownership) {
    freeCountBlock(ownership->refCount);
    // May end up null when memory runs out; rkFrameAllocVideo checks for that after the reset.
    ownership->refCount = newCountBlock();
    ownership->ownsData = 0;
  }
}

RkFrame* rkFrameAllocVideo(int32_t pixelFormat, int32_t width, int32_t height) {
  if (pixelFormat != RK_PIX_FMT_BGRA || width <= 0 || height <= 0) return nullptr;
  // Both divisions keep the byte size within an int: first width * 4, then height times that. A
  // 1920 x 1080 frame has a stride of 7680 and 8294400 bytes.
  if (width > INT_MAX / 4 || height > INT_MAX / (width * 4)) return nullptr;
  const int32_t lineSize = width * 4;
  auto* frame = static_cast<RkFrame*>(calloc(1, sizeof(RkFrame)));
  auto* ownership = static_cast<RkOwnershipBlock*>(calloc(1, sizeof(RkOwnershipBlock)));
  auto* planes = static_cast<uint8_t**>(calloc(1, sizeof(uint8_t*)));
  auto* buffer = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(lineSize) * height));
  // The four allocations are checked together, which works because free accepts null.
  if (!frame || !ownership || !planes || !buffer) {
    free(frame);
    free(ownership);
    free(planes);
    free(buffer);
    return nullptr;
  }
  // Attached before the reset, which builds the count block only for a frame that has ownership.
  // The fields below are set after it, since it would wipe them.
  frame->ownership = ownership;
  rkdx11::rkFrameReset(frame);
  if (!ownership->refCount) {
    free(frame);
    free(ownership);
    free(planes);
    free(buffer);
    return nullptr;
  }
  frame->mediaType = RK_MEDIA_TYPE_VIDEO;
  frame->format = pixelFormat;
  frame->width = width;
  frame->height = height;
  planes[0] = buffer;
  frame->data[0] = buffer;
  frame->linesize[0] = lineSize;
  frame->planes = planes;
  frame->planeCount = 1;
  ownership->ownsData = 1;
  return frame;
}

// Returns the same pointer, not a copy. A frame without a count block comes back uncounted, and
// its first release frees it.
RkFrame* rkFrameRef(RkFrame* frame) {
  if (!frame || !frame->ownership || !frame->ownership->refCount) return frame;
  RkRefCountBlock* block = frame->ownership->refCount;
  pthread_mutex_lock(&block->mutex);
  block->count += 1;
  pthread_mutex_unlock(&block->mutex);
  return frame;
}

void rkFrameRelease(RkFrame* frame) {
  if (!frame) return;
  if (!dropHolder(frame->ownership)) return;
  // The callbacks run before anything is freed because they receive the plane pointers.
  if (frame->freeCallback) frame->freeCallback(frame->freeUserData, frame->planes ? frame->planes[0] : nullptr);
  if (frame->releaseCallback) frame->releaseCallback(frame->releaseOpaque, frame->planes, frame->planeCount);
  if (frame->ownership && frame->ownership->ownsData == 1 && frame->planes) {
    // The first plane is the one block that holds every plane.
    free(frame->planes[0]);
    // The plane list may be the frame's own data array, which goes with the frame and must not be
    // freed separately.
    if (frame->planes != frame->data) free(frame->planes);
  }
  freeSideData(frame);
  if (frame->ownership) {
    freeCountBlock(frame->ownership->refCount);
    free(frame->ownership);
  }
  free(frame);
}

}  // namespace rkdx11
