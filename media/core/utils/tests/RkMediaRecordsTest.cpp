/*
 * Exercises reference-counted frames and packets, the side data hung on them, codec parameter
 * records and a byte-buffer comparison. A typical case allocates a record, resets or initialises
 * it, attaches buffers or callbacks, then drops references and checks what was freed and when. A
 * CallbackLog travels through the records as an opaque user pointer, so the file-local callbacks
 * can count what happens at the last release. Frames from plain rkFrameAlloc go through
 * rkFrameReset before use, while the audio and video allocators return frames that are used
 * directly. Several checks rely on running under ASan, because a leak or an overrun would not fail
 * an expectation by itself.
 */
#include "media/core/utils/RkMediaRecords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "media/core/utils/RkMediaEnums.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

// Counts the callbacks of frames and packets that reach their last release.
struct CallbackLog {
  // The counters are atomic because the last release, and with it the callbacks, may run on either
  // worker thread of the sharing test.
  std::atomic<int> freeCalls{0};
  std::atomic<int> releaseCalls{0};
  std::atomic<int> order{0};  // 1 when free ran before release
};

void onFrameFree(void* userData, uint8_t*) {
  auto* log = static_cast<CallbackLog*>(userData);
  log->freeCalls++;
}

void onFrameRelease(void* opaque, uint8_t**, int32_t) {
  auto* log = static_cast<CallbackLog*>(opaque);
  // The flag is set only if exactly one free has been counted by now. A release that runs first,
  // or after a second free, leaves order at 0 and fails the check.
  if (log->freeCalls.load() == 1) log->order = 1;
  log->releaseCalls++;
}

// Packets report through a single callback, so only releaseCalls moves and freeCalls stays 0 for
// them.
void onPacketRelease(void* userData, uint8_t*) { static_cast<CallbackLog*>(userData)->releaseCalls++; }

// Reads the counter straight out of the ownership record, so the caller must still hold a
// reference to the frame.
int32_t refCount(const RkFrame* frame) { return frame->ownership->refCount->count; }

// Copying the bytes into a vector lets EXPECT_EQ compare length and content together and print
// both sides. The pointer must have n readable bytes behind it.
std::vector<uint8_t> recordBytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

}  // namespace

TEST(RkMediaRecords, HdrVividRecordKeepsItsByteLayout) {
  // The size is checked at compile time, the offsets below at run time. Since a type's size is a
  // multiple of its alignment and 222 is not divisible by 4, the record's alignment can be at most
  // 2. A field added, widened or padded ahead of one of the checked members shifts its offset.
  static_assert(sizeof(RkHDRVividDynamicMetadata) == 222);
  EXPECT_EQ(offsetof(RkHDRVividDynamicMetadata, minimum_maxrgb), 2u);
  EXPECT_EQ(offsetof(RkHDRVividDynamicMetadata, targeted_system_display_maximum_luminance), 22u);
  EXPECT_EQ(offsetof(RkHDRVividDynamicMetadata, base_param_m_p), 34u);
  EXPECT_EQ(offsetof(RkHDRVividDynamicMetadata, base_param_K1), 66u);
  EXPECT_EQ(offsetof(RkHDRVividDynamicMetadata, three_Spline_TH_mode), 94u);
  EXPECT_EQ(offsetof(RkHDRVividDynamicMetadata, three_Spline_TH_enable), 118u);
  EXPECT_EQ(offsetof(RkHDRVividDynamicMetadata, three_Spline_enable_Strength), 190u);
  EXPECT_EQ(offsetof(RkHDRVividDynamicMetadata, color_saturation_gain), 206u);
}

TEST(RkMediaRecords, FreshFrameAndPacketCarryTheDefaults) {
  RkFrame* frame = rkFrameAlloc();
  ASSERT_NE(frame, nullptr);
  rkFrameReset(frame);
  EXPECT_EQ(frame->mediaType, -1);
  EXPECT_EQ(frame->format, -1);
  EXPECT_EQ(frame->pts, RK_NOPTS);
  EXPECT_EQ(frame->dts, RK_NOPTS);
  EXPECT_EQ(frame->packetSize, -1);
  EXPECT_EQ(frame->aspectNum, 0);
  EXPECT_EQ(frame->aspectDen, 1);
  EXPECT_EQ(frame->colorPrimaries, 2);
  EXPECT_EQ(frame->colorTransfer, 2);
  EXPECT_EQ(frame->colorSpace, 2);
  EXPECT_EQ(frame->reserved1, -1);
  ASSERT_NE(frame->ownership, nullptr);
  EXPECT_EQ(refCount(frame), 1);
  // The frame has its ownership record and a count of 1 from the start, but no media buffer yet,
  // hence 0 here. Frames from rkFrameAllocAudio show 1.
  EXPECT_EQ(frame->ownership->ownsData, 0);
  // Takes the address of the pointer and nulls it, unlike rkFrameRelease, which leaves the
  // caller's pointer as it was.
  rkFrameFree(&frame);
  EXPECT_EQ(frame, nullptr);

  // malloc leaves the bytes undefined, so rkPacketInit must run before any field is read or the
  // packet is freed.
  RkPacket* packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  rkPacketInit(packet);
  EXPECT_EQ(packet->mediaType, -1);
  EXPECT_EQ(packet->pts, RK_NOPTS);
  EXPECT_EQ(packet->position, -1);
  EXPECT_EQ(packet->ownership->refCount->count, 1);
  rkPacketFree(&packet);
  EXPECT_EQ(packet, nullptr);
}

// Two threads each drop their own reference to frames they share: every
// frame is destroyed exactly once, whichever thread comes last.
TEST(RkMediaRecords, FrameSharedByTwoThreadsIsFreedExactlyOnce) {
  constexpr int kFrames = 300;
  std::vector<RkFrame*> frames;
  // Created at full size because each frame keeps a pointer to its log, and growing the vector
  // would move the elements. Atomics cannot be moved anyway.
  std::vector<CallbackLog> logs(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    RkFrame* frame = rkFrameAllocVideo(RK_PIX_FMT_YUV420P, 16, 8);
    ASSERT_NE(frame, nullptr);
    frame->freeCallback = &onFrameFree;
    frame->freeUserData = &logs[i];
    frame->releaseCallback = &onFrameRelease;
    frame->releaseOpaque = &logs[i];
    // Raises the count from 1 to 2, one reference per worker. The call returns the same pointer,
    // not a new frame.
    ASSERT_EQ(rkFrameRef(frame), frame);  // the second thread's reference
    frames.push_back(frame);
  }
  std::atomic<bool> go{false};
  auto worker = [&](bool reverse) {
    // Both workers spin here until the flag flips, so that they start close together and really
    // overlap.
    while (!go.load()) {
    }
    for (int i = 0; i < kFrames; ++i) {
      // One worker walks 0 to 299 and the other 299 to 0, so they cross near the middle, where
      // both may drop the same frame at about the same time.
      RkFrame* frame = frames[reverse ? kFrames - 1 - i : i];
      // Each pass adds one reference and drops two, a net loss of one. With a starting count of 2
      // the frame dies in whichever worker finishes second. Taking the extra reference is valid
      // only because this worker still holds its own.
      rkFrameRef(frame);  // a holder that keeps it briefly
      rkFrameRelease(frame);
      rkFrameRelease(frame);
    }
  };
  std::thread a(worker, false);
  std::thread b(worker, true);
  go = true;
  a.join();
  b.join();
  // Read after both joins, when no callback can still be running. A count of 0 would mean a leaked
  // frame, 2 a double free.
  for (const CallbackLog& log : logs) {
    EXPECT_EQ(log.freeCalls.load(), 1);
    EXPECT_EQ(log.releaseCalls.load(), 1);
    EXPECT_EQ(log.order.load(), 1);
  }
}

TEST(RkMediaRecords, ExtraReferenceDelaysTheCallbacksToTheLastRelease) {
  CallbackLog log;
  RkFrame* frame = rkFrameAlloc();
  ASSERT_NE(frame, nullptr);
  rkFrameReset(frame);
  frame->releaseCallback = &onFrameRelease;
  frame->releaseOpaque = &log;
  // The count goes 1, 2, 1, 0 over the next steps, and the callback may run only on the step to 0.
  rkFrameRef(frame);
  EXPECT_EQ(refCount(frame), 2);
  rkFrameRelease(frame);
  EXPECT_EQ(log.releaseCalls.load(), 0);
  rkFrameRelease(frame);
  EXPECT_EQ(log.releaseCalls.load(), 1);

  // A null frame is accepted by all three calls: taking a reference yields null, and the other two
  // simply return.
  EXPECT_EQ(rkFrameRef(nullptr), nullptr);
  rkFrameRelease(nullptr);
  rkFrameFree(nullptr);
}

TEST(RkMediaRecords, AudioFrameAllocation) {
  struct Case {
    int32_t format;
    int32_t samples;
    int32_t channels;
    bool ok;
    int32_t planeCount;
    // Bytes in one plane. Planar formats count one channel, so 480 float samples give 480 * 4 =
    // 1920. Interleaved ones count all channels, so 1024 samples of 2 bytes in 2 channels give
    // 4096.
    int32_t lineSize;
    // Unsigned 8-bit audio is silent at its midpoint, 0x80, while signed and float samples are
    // silent at zero.
    uint8_t silence;
  };
  const Case cases[] = {
      {RK_SAMPLE_FMT_U8P, 100, 10, true, 10, 100, 0x80},   // planar beyond the 8 data pointers
      {RK_SAMPLE_FMT_S16, 1024, 2, true, 1, 4096, 0x00},   // interleaved: one plane
      {RK_SAMPLE_FMT_FLTP, 480, 2, true, 2, 1920, 0x00},
      {RK_SAMPLE_FMT_U8, 7, 3, true, 1, 21, 0x80},
      {RK_SAMPLE_FMT_AUDIO_RAW, 1024, 2, false, 0, 0, 0},  // no sample size
      {60, 1024, 2, false, 0, 0, 0},
      {RK_SAMPLE_FMT_NONE, 1024, 2, false, 0, 0, 0},
      {RK_SAMPLE_FMT_S16, 0, 2, false, 0, 0, 0},
      {RK_SAMPLE_FMT_S16, 16, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " samples " << c.samples << " channels " << c.channels);
    RkFrame* frame = rkFrameAllocAudio(c.format, c.samples, c.channels);
    if (!c.ok) {
      // A refused request returns null, so there is nothing to release before moving on to the
      // next case.
      EXPECT_EQ(frame, nullptr);
      continue;
    }
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->mediaType, 1);
    EXPECT_EQ(frame->format, c.format);
    EXPECT_EQ(frame->samples, c.samples);
    EXPECT_EQ(frame->channels, c.channels);
    EXPECT_EQ(frame->planeCount, c.planeCount);
    EXPECT_EQ(frame->linesize[0], c.lineSize);
    EXPECT_EQ(frame->ownership->ownsData, 1);
    for (int i = 0; i < c.planeCount; ++i) {
      // The planes array covers every channel, data only the first few. With 10 planar channels,
      // planes 8 and 9 are reachable through planes alone, and reading data there would run past
      // its end.
      if (i < RK_FRAME_MAX_DATA_POINTERS) {
        EXPECT_EQ(frame->data[i], frame->planes[i]);
      }
      if (i > 0) {
        // Planes sit back to back in one buffer without padding. In the 10-channel case plane 9
        // starts 900 bytes after plane 0.
        EXPECT_EQ(frame->planes[i], frame->planes[i - 1] + c.lineSize);
      }
      std::vector<uint8_t> plane = recordBytes(frame->planes[i], c.lineSize);
      EXPECT_EQ(plane, std::vector<uint8_t>(c.lineSize, c.silence)) << "plane " << i;
    }
    rkFrameRelease(frame);
  }
}

// The picture layout must be FFmpeg's own at alignment 1.
TEST(RkMediaRecords, VideoFrameAllocationFollowsFFmpegImageLayout) {
  struct Case {
    int32_t format;
    AVPixelFormat avFormat;
    int32_t width, height;
    int32_t planeCount;
  };
  const Case cases[] = {
      {RK_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, 7, 5, 3},
      {RK_PIX_FMT_NV12, AV_PIX_FMT_NV12, 16, 4, 2},
      {RK_PIX_FMT_RGB24, AV_PIX_FMT_RGB24, 3, 3, 1},
      {RK_PIX_FMT_YUVA420P, AV_PIX_FMT_YUVA420P, 4, 4, 4},
      {RK_PIX_FMT_PAL8, AV_PIX_FMT_PAL8, 5, 2, 2},  // picture plus palette
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(getRkPixelFormatName(c.format));
    RkFrame* frame = rkFrameAllocVideo(c.format, c.width, c.height);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->mediaType, 0);
    EXPECT_EQ(frame->planeCount, c.planeCount);
    uint8_t* expectData[4];
    int expectLines[4];
    // FFmpeg computes its plane pointers from the frame's own first pointer, so comparing
    // addresses compares offsets. For 7x5 YUV420P the chroma planes round up to 4x3, which puts
    // them at offsets 35 and 47 with 59 bytes in total.
    ASSERT_GE(av_image_fill_arrays(expectData, expectLines, frame->data[0], c.avFormat, c.width, c.height, 1), 0);
    for (int i = 0; i < c.planeCount; ++i) {
      EXPECT_EQ(frame->data[i], expectData[i]) << "plane " << i;
      EXPECT_EQ(frame->linesize[i], expectLines[i]) << "plane " << i;
      EXPECT_EQ(frame->planes[i], frame->data[i]);
    }
    // Write the whole buffer: ASan catches a buffer smaller than FFmpeg's size.
    memset(frame->data[0], 0x5A, av_image_get_buffer_size(c.avFormat, c.width, c.height, 1));
    rkFrameRelease(frame);
  }
  // A zero or negative dimension is refused with null, not turned into an empty frame.
  EXPECT_EQ(rkFrameAllocVideo(RK_PIX_FMT_YUV420P, 0, 4), nullptr);
  EXPECT_EQ(rkFrameAllocVideo(RK_PIX_FMT_YUV420P, 4, -1), nullptr);
  EXPECT_EQ(rkFrameAllocVideo(RK_PIX_FMT_DUMMY, 4, 4), nullptr);      // timing only, no picture
  EXPECT_EQ(rkFrameAllocVideo(RK_PIX_FMT_VAAPI_VLD, 4, 4), nullptr);  // hardware surface: no planes
  EXPECT_EQ(rkFrameAllocVideo(-1, 4, 4), nullptr);
}

TEST(RkMediaRecords, CloneCopiesPixelsPropertiesAndSideDataDeeply) {
  RkFrame* frame = rkFrameAllocVideo(RK_PIX_FMT_YUV420P, 6, 4);
  ASSERT_NE(frame, nullptr);
  // Covers all three planes in one run, which works because they are contiguous: 24 luma bytes
  // plus two chroma planes of 3 * 2 make 36. The largest value is 35 * 7 = 245, so nothing wraps
  // and each byte is distinct, which exposes a shifted or swapped plane.
  for (int i = 0; i < 6 * 4 + 2 * 3 * 2; ++i) frame->data[0][i] = static_cast<uint8_t>(i * 7);
  frame->pts = 123456;
  frame->dts = 123000;
  frame->duration = 40000;
  frame->pictureType = 1;
  frame->colorRange = 2;
  frame->cropLeft = 2;
  frame->rotation = 90;
  frame->reserved0 = 77;
  RkSideDataEntry* hdr = rkFrameNewSideData(frame, RK_FRAME_DATA_HDR10_STATIC_METADATA, RK_HDR10_STATIC_METADATA_SIZE);
  ASSERT_NE(hdr, nullptr);
  memset(hdr->data, 0xAB, hdr->size);
  RkSideDataEntry* vivid =
      rkFrameNewSideData(frame, RK_FRAME_DATA_HDR_VIVID_DYNAMIC_METADATA, sizeof(RkHDRVividDynamicMetadata));
  ASSERT_NE(vivid, nullptr);
  reinterpret_cast<RkHDRVividDynamicMetadata*>(vivid->data)->num_windows = 1;

  RkFrame* clone = rkFrameClone(frame);
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone->data[0], frame->data[0]);
  // Whole planes can be compared in one go because rows carry no padding at alignment 1: 6 * 4
  // luma bytes here, then 3 * 2 for each chroma plane.
  EXPECT_EQ(recordBytes(clone->data[0], 24), recordBytes(frame->data[0], 24));
  EXPECT_EQ(recordBytes(clone->data[1], 6), recordBytes(frame->data[1], 6));
  EXPECT_EQ(recordBytes(clone->data[2], 6), recordBytes(frame->data[2], 6));
  EXPECT_EQ(clone->pts, 123456);
  EXPECT_EQ(clone->dts, 123000);
  EXPECT_EQ(clone->duration, 40000);
  EXPECT_EQ(clone->pictureType, 1);
  EXPECT_EQ(clone->colorRange, 2);
  EXPECT_EQ(clone->cropLeft, 2u);
  EXPECT_EQ(clone->rotation, 90);
  EXPECT_EQ(clone->reserved0, 77);
  EXPECT_EQ(clone->ownership->ownsData, 1);
  // Asserted, not just expected, because the loop below indexes both entries.
  ASSERT_EQ(clone->sideDataCount, 2);
  for (int i = 0; i < 2; ++i) {
    // Both the entry and its buffer must be new. Sharing either one would leave the clone with a
    // dangling pointer once the source is released.
    EXPECT_NE(clone->sideData[i], frame->sideData[i]);
    EXPECT_NE(clone->sideData[i]->data, frame->sideData[i]->data);
    EXPECT_EQ(clone->sideData[i]->type, frame->sideData[i]->type);
    EXPECT_EQ(recordBytes(clone->sideData[i]->data, clone->sideData[i]->size),
              recordBytes(frame->sideData[i]->data, frame->sideData[i]->size));
  }
  // The clone outlives its source.
  rkFrameRelease(frame);
  // Reads the 0xAB fill after the source is gone. It also relies on the clone keeping the entries
  // in the order they were added.
  EXPECT_EQ(clone->sideData[0]->data[27], 0xAB);
  rkFrameRelease(clone);

  RkFrame* audio = rkFrameAllocAudio(RK_SAMPLE_FMT_S16P, 32, 3);
  ASSERT_NE(audio, nullptr);
  // Each channel gets its own fill value, 0x10 to 0x12, so mixed-up planes would show. A plane
  // holds 32 samples of 2 bytes, 64 bytes.
  for (int c = 0; c < 3; ++c) memset(audio->planes[c], 0x10 + c, 64);
  audio->sampleRate = 44100;
  audio->channelLayout = RK_CH_LAYOUT_SURROUND;
  RkFrame* audioClone = rkFrameClone(audio);
  ASSERT_NE(audioClone, nullptr);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(recordBytes(audioClone->planes[c], 64), std::vector<uint8_t>(64, 0x10 + c));
  EXPECT_EQ(audioClone->sampleRate, 44100);
  EXPECT_EQ(audioClone->channelLayout, RK_CH_LAYOUT_SURROUND);
  rkFrameRelease(audio);
  rkFrameRelease(audioClone);

  RkFrame* empty = rkFrameAlloc();
  rkFrameReset(empty);
  // A frame without media data has nothing to copy, so cloning it gives null, the same answer as
  // for a null frame.
  EXPECT_EQ(rkFrameClone(empty), nullptr);
  EXPECT_EQ(rkFrameClone(nullptr), nullptr);
  rkFrameRelease(empty);
}

TEST(RkMediaRecords, FrameSideDataHoldsTwoKindsAndReplacesByType) {
  RkFrame* frame = rkFrameAlloc();
  rkFrameReset(frame);
  RkSideDataEntry* first = rkFrameNewSideData(frame, 0, 28);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(rkFrameNewSideData(frame, 1, 222), nullptr);
  EXPECT_EQ(rkFrameNewSideData(frame, 5, 4), nullptr);  // a third kind
  EXPECT_EQ(frame->sideDataCount, 2);

  RkSideDataEntry* again = rkFrameNewSideData(frame, 0, 10);
  // Asking for a type that is already present reuses its entry, so the earlier pointer stays
  // valid, but the entry now has a new size and zeroed bytes.
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->size, 10);
  EXPECT_EQ(recordBytes(again->data, 10), std::vector<uint8_t>(10, 0));
  EXPECT_EQ(frame->sideDataCount, 2);

  // An entry never claims bytes it has not got.
  EXPECT_EQ(rkFrameNewSideData(frame, 0, 0), nullptr);
  // A zero-size request returns null yet leaves the entry in place, emptied. Callers must
  // therefore check data or size and not rely on the entry's presence.
  EXPECT_EQ(first->data, nullptr);
  EXPECT_EQ(first->size, 0);
  RkFrame* copy = rkFrameAlloc();
  rkFrameReset(copy);
  rkFrameCopyProps(copy, frame);
  // The emptied entry is copied along with the full one, so count and order match the source.
  ASSERT_EQ(copy->sideDataCount, 2);
  EXPECT_EQ(copy->sideData[0]->size, 0);
  EXPECT_EQ(copy->sideData[1]->size, 222);

  rkFrameFreeSideData(frame);
  EXPECT_EQ(frame->sideDataCount, 0);
  EXPECT_EQ(frame->sideData, nullptr);
  rkFrameRelease(frame);
  rkFrameRelease(copy);
}

TEST(RkMediaRecords, PacketSideDataHoldsSevenKindsAndOwnsTheBuffers) {
  RkPacket* packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  rkPacketInit(packet);
  for (int type = 0; type < 7; ++type) {
    uint8_t* data = static_cast<uint8_t*>(malloc(4));
    // On a result of 0 the packet takes over the malloc'ed buffer, and the caller must not free it
    // any more.
    ASSERT_EQ(addRkPacketSideData(packet, type, data, 4), 0);
  }
  uint8_t* eighth = static_cast<uint8_t*>(malloc(4));
  EXPECT_EQ(addRkPacketSideData(packet, 9, eighth, 4), -1);
  free(eighth);  // refused: still ours
  // Same type: the previous buffer is freed (ASan would report a leak).
  uint8_t* replacement = static_cast<uint8_t*>(malloc(9));
  memset(replacement, 3, 9);
  EXPECT_EQ(addRkPacketSideData(packet, 3, replacement, 9), 0);
  EXPECT_EQ(packet->sideDataCount, 7);
  // Index 3 matches type 3 only because the types 0 to 6 were added in order. The replacement
  // keeps its slot and the count stays at 7.
  EXPECT_EQ(packet->sideData[3].data, replacement);
  EXPECT_EQ(packet->sideData[3].size, 9);
  EXPECT_EQ(addRkPacketSideData(nullptr, 1, nullptr, 0), -1);
  rkPacketFree(&packet);
}

TEST(RkMediaRecords, PacketReleasesOnItsLastHolder) {
  CallbackLog log;
  RkPacket* packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  rkPacketInit(packet);
  packet->data = static_cast<uint8_t*>(malloc(100));
  packet->size = 100;
  // Marks the malloc'ed payload as the packet's own, so no free follows in this test.
  packet->ownership->ownsData = 1;
  packet->releaseCallback = &onPacketRelease;
  packet->releaseUserData = &log;
  // Raises the shared count to 2 without making a second packet. Both holders below point to the
  // same record.
  rkRefCountAddRef(packet->ownership->refCount);  // a queue keeps it too

  // Each holder needs its own variable because rkPacketFree nulls the pointer it is given. The
  // original packet variable is not nulled and dangles after the second call.
  RkPacket* holderA = packet;
  RkPacket* holderB = packet;
  rkPacketFree(&holderA);
  EXPECT_EQ(holderA, nullptr);
  EXPECT_EQ(log.releaseCalls.load(), 0);
  rkPacketFree(&holderB);
  EXPECT_EQ(holderB, nullptr);
  EXPECT_EQ(log.releaseCalls.load(), 1);
  rkPacketFree(nullptr);
}

TEST(RkMediaRecords, ParameterSetStoreKeepsStartCodesAndLimits) {
  RkCodecParameters* params = rkCodecParametersAlloc();
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->codecId, -1);
  EXPECT_EQ(params->codecTag, 0xFFFFFFFFu);
  EXPECT_EQ(params->profile, -99);
  EXPECT_EQ(params->level, -99);

  // Exactly enough for one unit: 4 bytes of start code plus 6 bytes of payload.
  ASSERT_EQ(rkCodecParametersAllocNaluBuffer(params, 10), 0);
  const uint8_t unit[6] = {0x67, 1, 2, 3, 4, 5};
  uint8_t* stored = nullptr;
  ASSERT_EQ(rkCodecParametersAddNalu(params, unit, 6, &stored), 0);
  EXPECT_EQ(params->paramSetUsed, 10);
  // The returned pointer skips the start code and addresses the payload, while the used count
  // includes both.
  EXPECT_EQ(stored, params->paramSetBuffer + 4);
  EXPECT_EQ(recordBytes(params->paramSetBuffer, 10), (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 1, 2, 3, 4, 5}));
  // The buffer is full, so even one byte, which would need 5 with its start code, is refused. The
  // output pointer is cleared so that no stale address survives.
  EXPECT_EQ(rkCodecParametersAddNalu(params, unit, 1, &stored), -1);
  EXPECT_EQ(stored, nullptr);
  EXPECT_EQ(rkCodecParametersAddNalu(params, nullptr, 1, &stored), -1);
  EXPECT_EQ(rkCodecParametersAllocNaluBuffer(params, -1), -1);

  // 60 units at most, whatever room is left.
  ASSERT_EQ(rkCodecParametersAllocNaluBuffer(params, 1000), 0);
  // Each unit takes 4 + 2 bytes, so 60 of them use 360 of the 1000 and the next refusal comes from
  // the count, not from space. All 60 fit although one unit was stored earlier, so allocating a
  // buffer restarts the count. The output pointer may be null.
  for (int i = 0; i < RK_CODEC_PARAMS_MAX_NALUS; ++i) ASSERT_EQ(rkCodecParametersAddNalu(params, unit, 2, nullptr), 0);
  EXPECT_EQ(rkCodecParametersAddNalu(params, unit, 2, nullptr), -1);
  EXPECT_EQ(params->naluCount, RK_CODEC_PARAMS_MAX_NALUS);
  rkCodecParametersFree(&params);
  EXPECT_EQ(params, nullptr);
}

TEST(RkMediaRecords, CodecParametersCopyOwnsItsBuffersAtTheSameOffsets) {
  RkCodecParameters* src = rkCodecParametersAlloc();
  src->mediaType = 0;
  src->codecId = RK_CODEC_ID_HEVC;
  src->width = 1920;
  src->height = 1080;
  src->annexB = 1;
  src->nalLengthSize = 4;
  src->doviProfile = 8;
  const uint8_t extra[5] = {1, 2, 3, 4, 5};
  src->extradata = static_cast<uint8_t*>(malloc(5));
  memcpy(src->extradata, extra, 5);
  src->extradataSize = 5;
  ASSERT_EQ(rkCodecParametersAllocNaluBuffer(src, 64), 0);
  const uint8_t vps[3] = {0x40, 1, 0x0c}, sps[4] = {0x42, 1, 1, 1}, pps[2] = {0x44, 1};
  uint8_t* p = nullptr;
  ASSERT_EQ(rkCodecParametersAddNalu(src, vps, 3, &p), 0);
  // The typed lists hold pointers into the shared parameter set buffer, not copies. The count is
  // still the old index here and goes up only when the size is stored, so the two lines must stay
  // in this order.
  src->vpsData[src->vpsCount] = p;
  src->vpsSize[src->vpsCount++] = 3;
  ASSERT_EQ(rkCodecParametersAddNalu(src, sps, 4, &p), 0);
  src->spsData[src->spsCount] = p;
  src->spsSize[src->spsCount++] = 4;
  ASSERT_EQ(rkCodecParametersAddNalu(src, pps, 2, &p), 0);
  src->ppsData[src->ppsCount] = p;
  src->ppsSize[src->ppsCount++] = 2;

  RkCodecParameters* copy = rkCodecParametersClone(src);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->codecId, RK_CODEC_ID_HEVC);
  EXPECT_EQ(copy->width, 1920);
  EXPECT_EQ(copy->annexB, 1);
  EXPECT_EQ(copy->nalLengthSize, 4);
  EXPECT_EQ(copy->doviProfile, 8);
  ASSERT_NE(copy->extradata, src->extradata);
  EXPECT_EQ(recordBytes(copy->extradata, 5), recordBytes(extra, 5));
  // The copy allocates 32 zeroed bytes beyond the 5 of payload, and reading them here is valid
  // only because of that.
  EXPECT_EQ(recordBytes(copy->extradata + 5, 32), std::vector<uint8_t>(32, 0));  // zero padding behind
  ASSERT_NE(copy->paramSetBuffer, src->paramSetBuffer);
  EXPECT_EQ(copy->paramSetUsed, src->paramSetUsed);
  EXPECT_EQ(copy->paramSetCapacity, 64);
  auto sameOffset = [&](uint8_t* const* dst, uint8_t* const* from, int count) {
    for (int i = 0; i < count; ++i) {
      // Pointers into the buffer must be rebased on the copy's own one, so the distances from the
      // start are compared. With units of 3, 4 and 2 bytes the payloads lie at offsets 4, 11 and
      // 19, and 21 bytes are used.
      EXPECT_EQ(dst[i] - copy->paramSetBuffer, from[i] - src->paramSetBuffer);
    }
  };
  EXPECT_EQ(copy->vpsCount, 1);
  EXPECT_EQ(copy->spsCount, 1);
  EXPECT_EQ(copy->ppsCount, 1);
  EXPECT_EQ(copy->naluCount, 3);
  sameOffset(copy->vpsData, src->vpsData, 1);
  sameOffset(copy->spsData, src->spsData, 1);
  sameOffset(copy->ppsData, src->ppsData, 1);
  sameOffset(copy->naluData, src->naluData, 3);
  EXPECT_EQ(copy->spsSize[0], 4);

  // The copy must not depend on the source any more.
  rkCodecParametersFree(&src);
  EXPECT_EQ(recordBytes(copy->spsData[0], 4), recordBytes(sps, 4));
  // Stepping back 4 bytes from the payload reaches its start code, which shows that the raw buffer
  // was copied whole and not just the units.
  EXPECT_EQ(recordBytes(copy->ppsData[0] - 4, 6), (std::vector<uint8_t>{0, 0, 0, 1, 0x44, 1}));

  // Copying over a record with buffers of its own frees them first.
  RkCodecParameters* target = rkCodecParametersAlloc();
  // Only 8 bytes, less than the 21 in use in the source, so the copy below cannot succeed by
  // reusing this buffer.
  ASSERT_EQ(rkCodecParametersAllocNaluBuffer(target, 8), 0);
  ASSERT_EQ(rkCodecParametersCopy(target, copy), 0);
  EXPECT_EQ(target->naluCount, 3);
  EXPECT_EQ(rkCodecParametersCopy(nullptr, copy), -1);
  EXPECT_EQ(rkCodecParametersCopy(target, nullptr), -1);
  rkCodecParametersFree(&target);
  rkCodecParametersFree(&copy);
}

TEST(RkMediaRecords, BufferEquality) {
  const uint8_t a[3] = {1, 2, 3}, b[3] = {1, 2, 3}, c[3] = {1, 2, 4};
  struct Case {
    const uint8_t* a;
    int32_t sizeA;
    const uint8_t* b;
    int32_t sizeB;
    int32_t expected;
  };
  // Two null pointers are equal even with sizes 5 and 7, but null against a real pointer differs
  // even at size 0. Otherwise both size and content must match: the first 2 bytes of a and c
  // agree, all 3 do not.
  const Case cases[] = {
      {nullptr, 5, nullptr, 7, 1}, {a, 3, nullptr, 3, 0}, {nullptr, 0, a, 0, 0},
      {a, 3, b, 3, 1},             {a, 3, c, 3, 0},       {a, 2, c, 2, 1},
      {a, 3, b, 2, 0},
  };
  for (const Case& t : cases) EXPECT_EQ(rkBufferEquals(t.a, t.sizeA, t.b, t.sizeB), t.expected);
}
