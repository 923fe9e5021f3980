// The frame blocks as tables: sizes of picture and audio blocks, padded rows
// coming out at tight line sizes, short blocks, and the transfer buffer names.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/multiprocess/RkAudioFrameBlock.h"
#include "media/multiprocess/RkFrameBinary.h"
#include "media/multiprocess/RkFrameOps.h"
#include "media/multiprocess/RkFrameTransferBuffer.h"
#include "support/LittleEndian.h"
#include "support/TextConv.h"

namespace {

// A picture in caller-owned rows at the given line sizes, filled with a
// pattern that differs per plane, row and column (the padding too).
struct PaddedPicture {
  RkFrame frame{};
  // Owns the bytes that frame.data points into, so the frame is usable only while this object
  // lives.
  std::vector<std::vector<uint8_t>> planes;

  PaddedPicture(int32_t format, int32_t width, int32_t height, std::vector<int32_t> lineSizes) {
    frame.mediaType = RK_MEDIA_TYPE_VIDEO;
    frame.format = format;
    frame.width = width;
    frame.height = height;
    frame.pts = 1234567890123;
    frame.rotation = 90;
    for (size_t i = 0; i < lineSizes.size(); ++i) {
      const int32_t rows = rkmp::rkVideoPlaneRows(format, static_cast<int32_t>(i), height);
      planes.emplace_back(static_cast<size_t>(lineSizes[i]) * rows);
      // b * 7 alone repeats every 256 bytes, so at line size 64 row 4 would equal row 0 and a
      // misplaced row could go unnoticed; b / 97 breaks that cycle, adding 2 at byte 256.
      for (size_t b = 0; b < planes[i].size(); ++b) planes[i][b] = static_cast<uint8_t>(b * 7 + i * 31 + b / 97);
      // The pointer survives later emplace_back calls: growing the outer vector moves the inner
      // ones, and a moved vector keeps its heap buffer.
      frame.data[i] = planes[i].data();
      frame.linesize[i] = lineSizes[i];
    }
  }
};

// Releases the frame at the end of its scope, also when an ASSERT leaves the test early. A holder
// must not be copied, or the frame would be released twice.
struct FrameHolder {
  RkFrame* frame;
  explicit FrameHolder(RkFrame* f) : frame(f) {}
  ~FrameHolder() { rkmp::rkFrameRelease(frame); }
  RkFrame* operator->() const { return frame; }
};

// The expected size is a 56-byte header (three 4-byte fields, eight 4-byte line sizes, an 8-byte
// pts, a 4-byte rotation) plus line size times rows for each plane. Padding travels too, so the
// 322-wide picture counts 384 bytes a row: 56 + 92160 + 46080 = 138296.
TEST(RkFrameBinaryBlock, SizesFollowThePlanesOfTheFormat) {
  struct Row {
    const char* what;
    int32_t format, width, height;
    std::vector<int32_t> lineSizes;
    size_t size;
  };
  const Row rows[] = {
      // Even heights: exactly linesize x h, then (linesize x h) / 2 twice.
      {"4:2:0, height 4", RK_PIX_FMT_YUV420P, 64, 4, {64, 32, 32}, 56 + 256 + 64 + 64},
      // Odd heights: a chroma plane has 3 rows for 5, all of them travel
      // (the truncated half, 56 + 320 + 80 + 80 = 536, would lose half a row).
      {"4:2:0, height 5", RK_PIX_FMT_YUV420P, 64, 5, {64, 32, 32}, 56 + 320 + 96 + 96},
      {"4:2:0 padded, height 240", RK_PIX_FMT_YUV420P, 322, 240, {384, 192, 192}, 56 + 384 * 240 + 2 * 192 * 120},
      {"two-plane 4:2:0, height 5", RK_PIX_FMT_NV12, 64, 5, {64, 64}, 56 + 320 + 192},
      {"4:2:2", RK_PIX_FMT_YUV422P, 16, 5, {16, 8, 8}, 56 + 80 + 40 + 40},
      {"4:2:0 with alpha", RK_PIX_FMT_YUVA420P, 16, 4, {16, 8, 8, 16}, 56 + 64 + 16 + 16 + 64},
      {"packed RGB", RK_PIX_FMT_BGRA, 10, 3, {40}, 56 + 120},
  };
  for (const Row& row : rows) {
    PaddedPicture picture(row.format, row.width, row.height, row.lineSizes);
    RkFrameBlock block = RkFrameBinary::Pack(&picture.frame);
    ASSERT_TRUE(block) << row.what;
    EXPECT_EQ(block.size, row.size) << row.what;
    const unsigned char* p = block.data.get();
    EXPECT_EQ(static_cast<int32_t>(support::loadLe32(p)), row.format) << row.what;
    EXPECT_EQ(static_cast<int32_t>(support::loadLe32(p + 4)), row.width) << row.what;
    EXPECT_EQ(static_cast<int32_t>(support::loadLe32(p + 8)), row.height) << row.what;
    // All eight slots are read: a three-plane picture must leave slots 3 to 7 at zero. The last
    // slot ends at 12 + 4 * 8 = 44, where pts begins.
    for (size_t i = 0; i < 8; ++i) {
      const int32_t expected = i < row.lineSizes.size() ? row.lineSizes[i] : 0;
      EXPECT_EQ(static_cast<int32_t>(support::loadLe32(p + 12 + 4 * i)), expected) << row.what << " plane " << i;
    }
    EXPECT_EQ(static_cast<int64_t>(support::loadLe64(p + 44)), 1234567890123) << row.what;
    EXPECT_EQ(static_cast<int32_t>(support::loadLe32(p + 52)), 90) << row.what;
    // Plane 0 first, its rows as they were.
    EXPECT_EQ(std::memcmp(p + 56, picture.planes[0].data(), picture.planes[0].size()), 0) << row.what;
  }
}

// Everything but the format would do for a small picture (4 rows of 16 bytes in a 64-byte array),
// so an empty block points to the format alone.
TEST(RkFrameBinaryBlock, AFormatWithoutPlanesMakesNoBlock) {
  for (int32_t format : {-1, static_cast<int32_t>(RK_PIX_FMT_VAAPI_VLD), 100000}) {
    RkFrame frame{};
    frame.format = format;
    frame.width = 4;
    frame.height = 4;
    uint8_t bytes[64] = {};
    frame.data[0] = bytes;
    frame.linesize[0] = 16;
    EXPECT_FALSE(RkFrameBinary::Pack(&frame)) << format;
  }
  EXPECT_FALSE(RkFrameBinary::Pack(nullptr));
}

// Padded rows come out at the receiver's tight line sizes, row for row, for
// the widths where a plain run of tight rows would shear the picture.
TEST(RkFrameBinaryBlock, PaddedRowsArriveRowForRowAtTightLineSizes) {
  struct Row {
    int32_t format, width, height;
    std::vector<int32_t> lineSizes;
  };
  const Row rows[] = {
      {RK_PIX_FMT_YUV420P, 322, 240, {384, 192, 192}},
      {RK_PIX_FMT_YUV420P, 320, 241, {320, 160, 160}},
      {RK_PIX_FMT_YUV420P, 7, 5, {64, 64, 64}},
      {RK_PIX_FMT_NV12, 322, 9, {384, 384}},
      {RK_PIX_FMT_BGRA, 5, 3, {32}},
  };
  for (const Row& row : rows) {
    PaddedPicture picture(row.format, row.width, row.height, row.lineSizes);
    RkFrameBlock block = RkFrameBinary::Pack(&picture.frame);
    ASSERT_TRUE(block);
    FrameHolder out(RkFrameBinary::Unpack(block.data.get(), block.size));
    ASSERT_NE(out.frame, nullptr);
    EXPECT_EQ(out->format, row.format);
    EXPECT_EQ(out->width, row.width);
    EXPECT_EQ(out->height, row.height);
    EXPECT_EQ(out->pts, 1234567890123);
    EXPECT_EQ(out->rotation, 90);
    for (size_t i = 0; i < row.lineSizes.size(); ++i) {
      const int32_t rows = rkmp::rkVideoPlaneRows(row.format, static_cast<int32_t>(i), row.height);
      // Guards the comparison below, which reads out->linesize[i] bytes from each source row: a
      // larger value would run into the next row and, on the last one, past the end of the plane.
      ASSERT_LE(out->linesize[i], row.lineSizes[i]);
      for (int32_t r = 0; r < rows; ++r) {
        // Each side steps by its own line size: row 1 of the 322-wide picture starts at byte 384
        // in the source and at out->linesize[0] in the result.
        ASSERT_EQ(std::memcmp(out->data[i] + r * out->linesize[i], picture.planes[i].data() + r * row.lineSizes[i],
                              out->linesize[i]),
                  0)
            << "format " << row.format << " width " << row.width << " plane " << i << " row " << r;
      }
    }
  }
}

// Unpack gets the same full block each time but a different size, and must go by that size. A
// plane is copied whole or left zero: plane 0 ends at 56 + 32 = 88, plane 1 at 96 and plane 2 at
// 104, so 103 bytes still fill two planes.
TEST(RkFrameBinaryBlock, ShortBlocksGiveZeroFieldsAndUntouchedPlanes) {
  PaddedPicture picture(RK_PIX_FMT_YUV420P, 8, 4, {8, 4, 4});
  RkFrameBlock block = RkFrameBinary::Pack(&picture.frame);
  ASSERT_EQ(block.size, 56u + 32 + 8 + 8);
  struct Row {
    size_t size;
    bool frame;
    int64_t pts;
    int32_t rotation;
    int planesFilled;
  };
  // Height takes bytes 8 to 11, so 11 bytes cut it and 12 complete it; pts ends at 52 and rotation
  // at 56.
  const Row rows[] = {
      {0, false, 0, 0, 0},
      {11, false, 0, 0, 0},  // no height: nothing to allocate
      {12, true, 0, 0, 0},
      {44, true, 0, 0, 0},                    // line sizes missing: every plane skipped
      {52, true, 1234567890123, 0, 0},        // rotation missing
      {56, true, 1234567890123, 90, 0},       // header only
      {56 + 31, true, 1234567890123, 90, 0},  // plane 0 one byte short
      {56 + 32, true, 1234567890123, 90, 1},  // plane 0 whole, plane 1 missing
      {56 + 47, true, 1234567890123, 90, 2},  // plane 2 one byte short
      {56 + 48, true, 1234567890123, 90, 3},
  };
  for (const Row& row : rows) {
    FrameHolder out(RkFrameBinary::Unpack(block.data.get(), row.size));
    ASSERT_EQ(out.frame != nullptr, row.frame) << row.size;
    if (!out.frame) continue;
    EXPECT_EQ(out->pts, row.pts) << row.size;
    EXPECT_EQ(out->rotation, row.rotation) << row.size;
    for (int i = 0; i < 3; ++i) {
      const int32_t rows = rkmp::rkVideoPlaneRows(RK_PIX_FMT_YUV420P, i, 4);
      const size_t bytes = static_cast<size_t>(out->linesize[i]) * rows;
      // One memcmp over the whole plane works because the source line sizes 8, 4 and 4 hold no
      // padding. The pattern is not all zero, so filled and zero can't both be true.
      const bool filled = std::memcmp(out->data[i], picture.planes[i].data(), bytes) == 0;
      const bool zero = std::all_of(out->data[i], out->data[i] + bytes, [](uint8_t b) { return b == 0; });
      EXPECT_TRUE(i < row.planesFilled ? filled : zero) << row.size << " plane " << i;
    }
  }
}

// The size is a 36-byte header plus linesize[0] times the plane count. Packed sound has one plane
// for all channels (100 samples * 2 channels * 2 bytes = 400), planar sound one plane per channel
// (1024 * 4 = 4096, twice).
TEST(RkAudioFrameBlock, SizesTimingAndEveryChannel) {
  struct Row {
    const char* what;
    int32_t format, channels, samples;
    size_t size;
  };
  const Row rows[] = {
      {"packed s16 stereo", RK_SAMPLE_FMT_S16, 2, 100, 36 + 400},
      {"planar float stereo", RK_SAMPLE_FMT_FLTP, 2, 1024, 36 + 4096 * 2},
      {"planar float mono", RK_SAMPLE_FMT_FLTP, 1, 10, 36 + 40},
      {"planar s16, six channels", RK_SAMPLE_FMT_S16P, 6, 3, 36 + 6 * 6},
      {"unsigned 8-bit", RK_SAMPLE_FMT_U8, 1, 5, 36 + 5},
  };
  for (const Row& row : rows) {
    FrameHolder in(rkmp::rkFrameAllocAudio(row.format, row.samples, row.channels));
    ASSERT_NE(in.frame, nullptr) << row.what;
    for (int32_t c = 0; c < in->planeCount; ++c) {
      // Each channel starts 50 higher than the one before, so two swapped planes would compare
      // unequal.
      for (int32_t b = 0; b < in->linesize[0]; ++b) in->planes[c][b] = static_cast<uint8_t>(c * 50 + b);
    }
    in->sampleRate = 44100;
    // The mono rows also get 0x3F, so the layout has to be carried as stored and can't be worked
    // out from the channel count.
    in->channelLayout = row.channels == 2 ? RK_CH_LAYOUT_STEREO : 0x3F;
    in->pts = -77;
    RkFrameBlock block = RkAudioFrameBlock::Pack(in.frame);
    ASSERT_TRUE(block) << row.what;
    EXPECT_EQ(block.size, row.size) << row.what;
    EXPECT_EQ(static_cast<int32_t>(support::loadLe32(block.data.get() + 24)), in->linesize[0]) << row.what;

    FrameHolder out(RkAudioFrameBlock::Read(block.data.get(), block.size));
    ASSERT_NE(out.frame, nullptr) << row.what;
    EXPECT_EQ(out->format, row.format);
    EXPECT_EQ(out->channels, row.channels);
    EXPECT_EQ(out->samples, row.samples);
    EXPECT_EQ(out->sampleRate, 44100);
    EXPECT_EQ(out->channelLayout, in->channelLayout);
    EXPECT_EQ(out->pts, -77);
    // The loop below indexes out->planes by the input's plane count, so a mismatch has to stop the
    // test here.
    ASSERT_EQ(out->planeCount, in->planeCount);
    for (int32_t c = 0; c < in->planeCount; ++c) {
      EXPECT_EQ(std::memcmp(out->planes[c], in->planes[c], in->linesize[0]), 0) << row.what << " channel " << c;
    }
  }
}

// A plane that the block does not hold completely comes back as silence, while the header fields
// stay valid. Silence is 0x80 for unsigned 8-bit samples and 0 for float; the fill value 0x11 is
// neither, so copied bytes and silence can't be confused.
TEST(RkAudioFrameBlock, AHeaderOnlyBlockGivesSilenceWithItsTiming) {
  for (int32_t format : {static_cast<int32_t>(RK_SAMPLE_FMT_FLTP), static_cast<int32_t>(RK_SAMPLE_FMT_U8)}) {
    FrameHolder in(rkmp::rkFrameAllocAudio(format, 8, 2));
    ASSERT_NE(in.frame, nullptr);
    for (int32_t c = 0; c < in->planeCount; ++c) std::memset(in->planes[c], 0x11, in->linesize[0]);
    in->sampleRate = 48000;
    in->channelLayout = RK_CH_LAYOUT_STEREO;
    in->pts = 4242;
    RkFrameBlock block = RkAudioFrameBlock::Pack(in.frame);
    ASSERT_TRUE(block);
    const uint8_t silence = format == RK_SAMPLE_FMT_U8 ? 0x80 : 0x00;
    // Header only; and the first plane whole but the second missing.
    for (size_t size : {size_t{36}, 36 + static_cast<size_t>(in->linesize[0])}) {
      FrameHolder out(RkAudioFrameBlock::Read(block.data.get(), size));
      ASSERT_NE(out.frame, nullptr);
      EXPECT_EQ(out->pts, 4242);
      EXPECT_EQ(out->sampleRate, 48000);
      EXPECT_EQ(out->channelLayout, RK_CH_LAYOUT_STEREO);
      const bool planar = format == RK_SAMPLE_FMT_FLTP;
      // Counts the planes the cut block still holds. Planar float has 8 * 4 = 32 bytes a plane, so
      // 36 bytes give 0 and 68 give 1, leaving the second channel silent. Packed U8 keeps both
      // channels in one 16-byte plane, so 52 bytes are the complete block.
      const size_t whole = planar ? (size - 36) / out->linesize[0] : (size > 36 ? 1 : 0);
      for (int32_t c = 0; c < out->planeCount; ++c) {
        const uint8_t expected = static_cast<size_t>(c) < whole ? 0x11 : silence;
        for (int32_t b = 0; b < out->linesize[0]; ++b) ASSERT_EQ(out->planes[c][b], expected) << size << " " << c;
      }
    }
  }
  // Shorter than the header: missing fields are 0, and 0 samples allocate nothing.
  unsigned char head[20] = {};
  support::storeLe32(head, RK_SAMPLE_FMT_S16);
  support::storeLe32(head + 8, 2);
  EXPECT_EQ(RkAudioFrameBlock::Read(head, sizeof head), nullptr);
  EXPECT_EQ(RkAudioFrameBlock::Read(nullptr, 0), nullptr);
}

// A name is a fixed prefix, a purpose word and the owner's address in decimal. Buffers are found
// by this text, so the words, AideoFrame included, must stay exactly as they are. For a layer
// picture the layer number comes straight before the address: 3 and 1000 give 31000.
TEST(RkFrameTransferBuffer, NamesCarryThePurposeWordAndTheNumbers) {
  const auto* owner = reinterpret_cast<const void*>(uintptr_t{1000});
  struct Row {
    std::u16string name;
    const char* expected;
  };
  const Row rows[] = {
      {RkFrameTransferBuffer::Name(RkFrameTransferBuffer::Purpose::kVideoFrame, owner),
       "RK_SHARED_MEMORY_VideoFrame_1000"},
      {RkFrameTransferBuffer::Name(RkFrameTransferBuffer::Purpose::kAudioFrame, owner),
       "RK_SHARED_MEMORY_AideoFrame_1000"},
      {RkFrameTransferBuffer::Name(RkFrameTransferBuffer::Purpose::kSnapshot, owner),
       "RK_SHARED_MEMORY_GetSnapshot_1000"},
      {RkFrameTransferBuffer::LayerPictureName(3, owner), "RK_SHARED_MEMORY_UpdateData_31000"},
      {RkFrameTransferBuffer::LayerPictureName(4294967295u, owner), "RK_SHARED_MEMORY_UpdateData_42949672951000"},
      {RkFrameTransferBuffer::Number(reinterpret_cast<const void*>(~uintptr_t{0})), "18446744073709551615"},
  };
  for (const Row& row : rows) EXPECT_EQ(support::utf16ToUtf8(row.name), row.expected);
}

// Writers in two processes can own objects at the same address (sanitizer
// and other deterministic allocators repeat them); their names must differ,
// or one process's frames land in the other's buffer.
TEST(RkFrameTransferBuffer, AWritersNamesDifferBetweenProcessesForOneAddress) {
  const auto* object = reinterpret_cast<const void*>(uintptr_t{0x7f00'1234'5670});
  // Built before the fork, so an owner value remembered from this first call would pass to the
  // child and give it the same name; ProcessScopedOwner has to reflect the process that calls it.
  const std::string here = support::utf16ToUtf8(RkFrameTransferBuffer::Name(
      RkFrameTransferBuffer::Purpose::kVideoFrame, RkFrameTransferBuffer::ProcessScopedOwner(object)));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it neither goes on with the remaining tests nor flushes
  // output buffers inherited from the parent. A short write becomes exit status 1.
  if (child == 0) {
    const std::string there = support::utf16ToUtf8(RkFrameTransferBuffer::Name(
        RkFrameTransferBuffer::Purpose::kVideoFrame, RkFrameTransferBuffer::ProcessScopedOwner(object)));
    const bool written = ::write(fds[1], there.data(), there.size()) == static_cast<ssize_t>(there.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  std::string there;
  char chunk[128];
  // read returns 0 only once every write end is closed: the parent's by the close above, the
  // child's when it exits. Without that close the loop would block forever.
  for (ssize_t got; (got = ::read(fds[0], chunk, sizeof chunk)) > 0;) there.append(chunk, static_cast<size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // An empty or cut name would also differ from here, so the EXPECT_NE below means something only
  // after the child reports a full write.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(here.rfind("RK_SHARED_MEMORY_VideoFrame_", 0), 0u);
  EXPECT_NE(here, there);
  // The same process gives the same name, so a writer's name is stable.
  EXPECT_EQ(here, support::utf16ToUtf8(RkFrameTransferBuffer::Name(RkFrameTransferBuffer::Purpose::kVideoFrame,
                                                                   RkFrameTransferBuffer::ProcessScopedOwner(object))));
}

}  // namespace
