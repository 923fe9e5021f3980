/*
 * Flattens an audio frame into one byte block and rebuilds a frame from it. PackedSize and
 * PackInto both count planes with travellingPlanes, so the size and the bytes written agree as
 * long as the frame does not change between the two calls. Read first allocates a silent frame
 * from the header fields, then copies over it the planes that the block holds whole.
 */
#include "media/multiprocess/RkAudioFrameBlock.h"

#include <cstring>

#include "media/core/utils/RkMediaRecords.h"
#include "media/multiprocess/RkFrameOps.h"
#include "support/LittleEndian.h"

namespace {

// The planes of an audio frame that travel: plane 0, and for a planar format
// every channel's plane after it (as far as the frame has them).
int32_t travellingPlanes(const RkFrame* frame) {
  // Every plane that travels is linesize[0] bytes long, so without a positive value only the
  // 36-byte header is sent.
  if (frame->linesize[0] <= 0) return 0;
  const int32_t wanted = rkmp::rkIsPlanarSampleFormat(frame->format) && frame->channels > 1 ? frame->channels : 1;
  int32_t count = 0;
  while (count < wanted) {
    const uint8_t* plane = frame->planes && count < frame->planeCount ? frame->planes[count]
                           : count < RK_FRAME_MAX_DATA_POINTERS       ? frame->data[count]
                                                                      : nullptr;
    // Stops at the first missing plane instead of skipping it: the block does not say which planes
    // it carries, and the reader takes plane i from position i.
    if (!plane) break;
    ++count;
  }
  return count;
}

// The plane list comes first because data[] has only RK_FRAME_MAX_DATA_POINTERS slots; channels
// beyond those are reachable through the list alone.
uint8_t* audioPlane(RkFrame* frame, int32_t index) {
  if (frame->planes && index < frame->planeCount) return frame->planes[index];
  return index < RK_FRAME_MAX_DATA_POINTERS ? frame->data[index] : nullptr;
}

uint32_t readAudioField(const unsigned char* block, size_t size, size_t offset) {
  return offset + 4 <= size ? support::loadLe32(block + offset) : 0;
}

}  // namespace

uint64_t RkAudioFrameBlock::PackedSize(const RkFrame* frame) {
  if (!frame) return 0;
  const uint64_t dataSize = frame->linesize[0] > 0 ? static_cast<uint64_t>(frame->linesize[0]) : 0;
  // Computed in 64 bits so that Allocate can see and refuse an oversized block. Two planes of 4096
  // bytes give 36 + 2 x 4096 = 8228.
  return kHeaderSize + dataSize * static_cast<uint64_t>(travellingPlanes(frame));
}

void RkAudioFrameBlock::PackInto(const RkFrame* frame, unsigned char* p) {
  const int32_t planes = travellingPlanes(frame);
  const size_t dataSize = frame->linesize[0] > 0 ? static_cast<size_t>(frame->linesize[0]) : 0;
  support::storeLe32(p, static_cast<uint32_t>(frame->format));
  support::storeLe32(p + 4, static_cast<uint32_t>(frame->sampleRate));
  support::storeLe32(p + 8, static_cast<uint32_t>(frame->channels));
  support::storeLe64(p + 12, frame->channelLayout);
  support::storeLe32(p + 20, static_cast<uint32_t>(frame->samples));
  support::storeLe32(p + 24, static_cast<uint32_t>(frame->linesize[0]));
  support::storeLe64(p + 28, static_cast<uint64_t>(frame->pts));
  for (int32_t i = 0; i < planes; ++i) {
    std::memcpy(p + kHeaderSize + dataSize * i, audioPlane(const_cast<RkFrame*>(frame), i), dataSize);
  }
}

RkFrameBlock RkAudioFrameBlock::Pack(const RkFrame* frame) {
  RkFrameBlock out = frame ? RkFrameBlock::Allocate(PackedSize(frame)) : RkFrameBlock();
  if (out) PackInto(frame, out.data.get());
  return out;
}

RkFrame* RkAudioFrameBlock::Read(const void* block, size_t size) {
  const auto* p = static_cast<const unsigned char*>(block);
  // With size 0 every bounds check below fails, so a null block is not dereferenced.
  if (!p) size = 0;
  const auto format = static_cast<int32_t>(readAudioField(p, size, 0));
  const auto sampleRate = static_cast<int32_t>(readAudioField(p, size, 4));
  const auto channels = static_cast<int32_t>(readAudioField(p, size, 8));
  const uint64_t layout = size >= 20 ? support::loadLe64(p + 12) : 0;
  const auto samples = static_cast<int32_t>(readAudioField(p, size, 20));
  RkFrame* frame = rkmp::rkFrameAllocAudio(format, samples, channels);
  if (!frame) return nullptr;
  frame->pts = size >= kHeaderSize ? static_cast<int64_t>(support::loadLe64(p + 28)) : 0;
  frame->channelLayout = layout;
  frame->sampleRate = sampleRate;

  const size_t dataSize = static_cast<size_t>(frame->linesize[0]);
  const int32_t planes = rkmp::rkIsPlanarSampleFormat(format) ? channels : 1;
  for (int32_t i = 0; i < planes; ++i) {
    // With 4096-byte planes, plane 1 ends at 36 + 4096 x 2 = 8228 and starts at 4132.
    const size_t end = kHeaderSize + dataSize * (static_cast<size_t>(i) + 1);
    if (end > size) break;  // the rest stays silent
    std::memcpy(audioPlane(frame, i), p + end - dataSize, dataSize);
  }
  return frame;
}
