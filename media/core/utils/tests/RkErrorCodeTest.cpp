/*
 * Checks the ranges of the numeric result codes, which of them count as network errors, and how
 * FFmpeg errors are translated into them. The first tests use tables of codes, many at the edges
 * of a range. The last one makes FFmpeg fail by itself and passes its return value through the
 * same translation.
 */
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

// Subtracting the base as unsigned lets one comparison test both ends of a range. 11009999 -
// 11000000 = 9999 is inside a family of 10000 codes, whereas 10999999 - 11000000 wraps to
// 4294967295 and is outside. INT32_MIN is included because a signed subtraction would overflow
// there.
TEST(RkCoreResultCodes, FamiliesAndSubRangesAreTestedByUnsignedDifference) {
  struct Case {
    int32_t code;
    int32_t base;
    bool inFamily;
  } cases[] = {
      {11000000, RK_ERROR_FAMILY_GENERAL, true},       {11009999, RK_ERROR_FAMILY_GENERAL, true},
      {11010000, RK_ERROR_FAMILY_GENERAL, false},      {10999999, RK_ERROR_FAMILY_GENERAL, false},
      {0, RK_ERROR_FAMILY_GENERAL, false},             {-11000001, RK_ERROR_FAMILY_GENERAL, false},
      {RK_ERROR_GENERAL_NO_MEMORY, RK_ERROR_FAMILY_GENERAL, true},
      {RK_ERROR_PLAYER_PREPARE_TIMEOUT, RK_ERROR_FAMILY_PLAYER, true},
      {RK_ERROR_CONNECTION_REFUSED, RK_ERROR_FAMILY_DEMUX, true},
      {RK_ERROR_DECODE_RECEIVE_FRAME_FAILED, RK_ERROR_FAMILY_DECODE, true},
      {RK_ERROR_AUDIO_FILTER_FEED_FAILED, RK_ERROR_FAMILY_AUDIO_EFFECT, true},
      {11060701, RK_ERROR_FAMILY_RENDER, true},
      {RK_ERROR_MULTIPROCESS_CHILD_GONE, RK_ERROR_FAMILY_MULTIPROCESS, true},
      {RK_ERROR_MULTIPROCESS_CHILD_GONE, RK_ERROR_FAMILY_RENDER, false},
      {INT32_MIN, RK_ERROR_FAMILY_GENERAL, false},
  };
  for (const auto& c : cases) EXPECT_EQ(rkIsErrorInFamily(c.code, c.base), c.inFamily) << c.code << " in " << c.base;

  // A sub-range spans 100 codes from its base: 11022199 is the last one in and 11022200 the first
  // one out.
  EXPECT_TRUE(rkIsErrorInSubRange(11022199, 11022100));
  EXPECT_TRUE(rkIsErrorInSubRange(11022100, 11022100));
  EXPECT_FALSE(rkIsErrorInSubRange(11022200, 11022100));
  EXPECT_FALSE(rkIsErrorInSubRange(11022099, 11022100));
}

// Rows on both sides of a limit pin it exactly. 11023050 to 11023069 is in, for instance, with
// 11023049 and 11023070 out, while 11021003 and 11022002 stand alone between codes that are not
// network errors.
TEST(RkCoreResultCodes, NetworkErrorSet) {
  struct Case {
    int code;
    bool network;
  } cases[] = {
      {11020000, true},  {11020099, true},  {11020100, false}, {11019999, false},
      {11022099, false}, {11022100, true},  {11022101, true},  {11022119, true},
      {11022199, true},  {11022200, false}, {11023049, false}, {11023050, true},
      {11023069, true},  {11023070, false}, {11023249, false}, {11023250, true},
      {11023269, true},  {11023270, false}, {11021003, true},  {11021002, false},
      {11021004, false}, {11022002, true},  {11022001, false}, {11022003, false},
      {0, false},        {-1, false},       {11000030, false}, {INT32_MIN, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isNetworkError(c.code), c.network) << c.code;
}

// Built from FFmpeg's own symbols: the errno-based values are those of this
// platform (ETIMEDOUT is 110 here, 138 in the Windows C runtime).
TEST(RkCoreResultCodes, FFmpegErrorsMapByValueFromTheTop) {
  // The HTTP rows and the refused connection give 11022113 to 11022119, inside the 11022100 to
  // 11022199 sub-range, so callers can treat them as network errors without listing them. Zero and
  // positive values are not errors in FFmpeg, yet they too get the default code.
  struct Case {
    int avError;
    int code;
  } cases[] = {
      {AVERROR(EAGAIN), 11000030},
      {AVERROR_EXIT, 11000031},
      {AVERROR_EOF, 11000032},
      {FFERRTAG('N', 'E', 'T', 'E'), 11022101},
      {AVERROR(EIO), 11022002},
      {AVERROR_INVALIDDATA, 11022003},
      {AVERROR_DECODER_NOT_FOUND, 11022004},
      {AVERROR_DEMUXER_NOT_FOUND, 11022005},
      {AVERROR_EXPERIMENTAL, 11022006},
      {AVERROR_FILTER_NOT_FOUND, 11022007},
      {AVERROR_OPTION_NOT_FOUND, 11022008},
      {AVERROR_PROTOCOL_NOT_FOUND, 11022009},
      {AVERROR_STREAM_NOT_FOUND, 11022010},
      {AVERROR(ETIMEDOUT), 11022012},
      {AVERROR_HTTP_BAD_REQUEST, 11022113},
      {AVERROR_HTTP_UNAUTHORIZED, 11022114},
      {AVERROR_HTTP_FORBIDDEN, 11022115},
      {AVERROR_HTTP_NOT_FOUND, 11022116},
      {AVERROR_HTTP_OTHER_4XX, 11022117},
      {AVERROR_HTTP_SERVER_ERROR, 11022118},
      {FFERRTAG('S', 'T', 'M', 'E'), 11022011},
      {AVERROR(ECONNREFUSED), 11022119},
      // Anything else is the FFmpeg default.
      {0, 11022001},
      {1, 11022001},
      {AVERROR(ENOENT), 11022001},
      {AVERROR_BUG, 11022001},
      {-138, 11022001},  // the Windows ETIMEDOUT value means nothing here
      {INT32_MIN, 11022001},
  };
  for (const auto& c : cases) EXPECT_EQ(RkFFmpegWrapperUtils::AVErrorToRkError(c.avError), c.code) << c.avError;

  // The tag-based values are the same 32-bit patterns on every platform.
  EXPECT_EQ(static_cast<uint32_t>(AVERROR_EXIT), 0xabb6a7bbu);
  // The tag is the negated little-endian value of its four characters: "EOF " is 0x20464F45, and
  // negating that gives 0xDFB9B0BB.
  EXPECT_EQ(static_cast<uint32_t>(AVERROR_EOF), 0xdfb9b0bbu);
  EXPECT_EQ(static_cast<uint32_t>(FFERRTAG('N', 'E', 'T', 'E')), 0xbaabbab2u);
  EXPECT_EQ(static_cast<uint32_t>(AVERROR_HTTP_OTHER_4XX), 0xa7a7cb08u);
  EXPECT_EQ(static_cast<uint32_t>(FFERRTAG('S', 'T', 'M', 'E')), 0xbab2abadu);

  // EIO is a network error, invalid data is not.
  EXPECT_TRUE(isNetworkError(RkFFmpegWrapperUtils::AVErrorToRkError(AVERROR(EIO))));
  EXPECT_FALSE(isNetworkError(RkFFmpegWrapperUtils::AVErrorToRkError(AVERROR_INVALIDDATA)));
}

// Errors as FFmpeg itself returns them reach the codes the callers branch on.
TEST(RkCoreResultCodes, ErrorsReturnedByFFmpegItself) {
  // Must be null, so that avformat_open_input allocates the context itself; after a failed open
  // there is nothing to close.
  AVFormatContext* context = nullptr;
  int ret = avformat_open_input(&context, "nosuchprotocol://host/stream", nullptr, nullptr);
  EXPECT_EQ(RkFFmpegWrapperUtils::AVErrorToRkError(ret), RK_ERROR_FFMPEG_PROTOCOL_NOT_FOUND);

  // The process id keeps test runs going on at the same time from sharing a file.
  const std::filesystem::path garbage = std::filesystem::temp_directory_path() /
                                        ("rkcore_garbage_" + std::to_string(::getpid()) + ".ts");
  {
    // The block closes the stream, so the bytes are on disk before FFmpeg opens the file.
    std::ofstream out(garbage, std::ios::binary);
    // A fixed pattern gives the same garbage on every run.
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>(i * 37 + 11));
  }
  // Naming the demuxer skips format probing, which might otherwise turn the garbage away before
  // any packet is read.
  const AVInputFormat* mpegts = av_find_input_format("mpegts");
  ASSERT_NE(mpegts, nullptr);
  context = nullptr;
  ret = avformat_open_input(&context, garbage.c_str(), mpegts, nullptr);
  // Whichever step fails first leaves its error in ret, and that value is what gets translated
  // below.
  if (ret >= 0) {
    ret = avformat_find_stream_info(context, nullptr);
    AVPacket* packet = av_packet_alloc();
    // Runs until a read fails, so ret is negative afterwards. If the stream search already failed,
    // the loop is skipped and its error is kept.
    while (ret >= 0) {
      ret = av_read_frame(context, packet);
      // Drops the data of the last read so that the same packet can be filled again.
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
  }
  // Garbage read as a transport stream ends without a packet.
  EXPECT_EQ(RkFFmpegWrapperUtils::AVErrorToRkError(ret), RK_ERROR_GENERAL_EOF);
  std::filesystem::remove(garbage);
}

}  // namespace
