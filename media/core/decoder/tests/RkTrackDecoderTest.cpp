// The decode loop of the audio and video track decoders on scripted packets
// and scripted low-level decoders: when the decoder starts, flushes, drains
// and restarts, what a packet of the other type, an end of stream, errors and
// switches give, and which frame the stream events ride on; then the video
// track's key-frame waits, GOP skipping and replay, bounds and rate, and the
// audio track's silence for dummy packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "media/core/decoder/IRkTrackDecoder.h"
#include "media/core/decoder/IRkTrackDecoderInterruptCallback.h"
#include "media/core/decoder/RkAudioTrackDecoder.h"
#include "media/core/decoder/RkVideoTrackDecoder.h"
#include "media/core/testing/RkScriptedDecoding.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkDecoderType.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

using rkcore::testing::makePacket;
using rkcore::testing::makeParams;
using rkcore::testing::ScriptedDecoderFactory;
using rkcore::testing::ScriptedItem;
using rkcore::testing::ScriptedPacketSource;

constexpr int64_t kDrain = std::numeric_limits<int64_t>::max();

struct Step {
  int result;
  int64_t pts;  // RK_NOPTS without a frame
  uint32_t starting;
  uint32_t ending;
  int32_t skipped;
};

struct Loop {
  explicit Loop(int mediaType, RkTrackDecoderConfig cfg = {}, IRkTrackDecoderInterruptCallback* interrupt = nullptr)
      : mediaType(mediaType), config(std::move(cfg)) {
    // Software only, as on a machine without hardware decoding.
    if (config.videoDecoderTypes.empty()) config.videoDecoderTypes = {RK_VIDEO_DECODER_FFMPEG};
    factory.log.frameMediaType = mediaType;
    decoder.reset(createTrackDecoder("test", mediaType, rk_utils::RkCoreContext()));
    EXPECT_EQ(decoder->start(&source, nullptr, interrupt, config), RK_OK);
  }
  int codec() const { return mediaType == RK_MEDIA_TYPE_VIDEO ? RK_CODEC_ID_H264 : RK_CODEC_ID_AAC; }
  void first(int64_t pts = 0, int variant = 0, int32_t id = 1) {
    source.push({makePacket(mediaType, pts), makeParams(mediaType, codec(), variant), id, 0, 0});
  }
  void packet(int64_t pts, bool key = true, uint32_t starting = 0, int size = 8) {
    source.push({makePacket(mediaType, pts, key, size), nullptr, -1, starting, 0});
  }
  Step step() {
    RkFrameWrapper out;
    const int result = decoder->getOneFrame(&out);
    return {result, out.frame ? out.frame->pts : RK_NOPTS, out.startingEvent.typeFlags, out.endingEvent.typeFlags,
            out.decoderDropFrameCount};
  }
  // Steps until a frame or events come out or `limit` steps passed.
  Step next(int limit = 20) {
    Step s{};
    for (int i = 0; i < limit; ++i) {
      s = step();
      if (s.result != RK_ERROR_GENERAL_TRY_AGAIN) return s;
    }
    return s;
  }
  std::vector<int64_t> sent(int decoderIndex) const { return factory.log.sent.at(decoderIndex); }

  int mediaType;
  RkTrackDecoderConfig config;
  ScriptedDecoderFactory factory;
  ScriptedPacketSource source;
  std::unique_ptr<IRkTrackDecoder> decoder;
};

TEST(RkTrackDecoderLoop, StartsOnFirstParametersAndDropsOtherTypes) {
  for (int mediaType : {RK_MEDIA_TYPE_AUDIO, RK_MEDIA_TYPE_VIDEO}) {
    Loop loop(mediaType);
    // Before any parameters nothing is decoded.
    EXPECT_EQ(loop.step().result, RK_ERROR_GENERAL_TRY_AGAIN);
    EXPECT_TRUE(loop.factory.log.created.empty());
    loop.first(0);
    const Step s = loop.next();
    EXPECT_EQ(s.result, RK_OK);
    EXPECT_EQ(s.pts, 0);
    ASSERT_EQ(loop.factory.log.created.size(), 1u);
    EXPECT_EQ(loop.factory.log.created[0],
              mediaType == RK_MEDIA_TYPE_VIDEO ? RK_VIDEO_DECODER_FFMPEG : RK_AUDIO_DECODER_FFMPEG);
    // A packet of the other media type is dropped without reaching the decoder.
    const int other = mediaType == RK_MEDIA_TYPE_VIDEO ? RK_MEDIA_TYPE_AUDIO : RK_MEDIA_TYPE_VIDEO;
    loop.source.push({makePacket(other, 40000), nullptr, -1, 0, 0});
    EXPECT_EQ(loop.step().result, RK_ERROR_GENERAL_TRY_AGAIN);
    loop.packet(80000);
    EXPECT_EQ(loop.next().pts, 80000);
    EXPECT_EQ(loop.sent(0), (std::vector<int64_t>{0, 80000}));
  }
}

// What a packet's parameters and events make the loop do with the decoder.
TEST(RkTrackDecoderLoop, ParameterChangesAndDiscontinuities) {
  struct Row {
    const char* name;
    int variant;       // 0: equal parameters
    int32_t id;        // codec-parameters id of the second announcement
    uint32_t starting;
    int decoders;      // decoders created in all
    int flushes;       // of the first decoder
    bool drained;      // the first decoder was drained before the change
  } rows[] = {
      {"equal, continuous: nothing", 0, 1, 0, 1, 0, false},
      {"equal, discontinuous: flush", 0, 1, RkAVDataStartingEvent::PTS_DISCONTINUOUS, 1, 1, false},
      {"changed, continuous: drain, restart, resend", 1, 1, 0, 2, 0, true},
      {"changed, discontinuous: restart at once", 1, 1, RkAVDataStartingEvent::PTS_DISCONTINUOUS, 2, 0, false},
      {"new id only, continuous: drain, restart", 0, 2, 0, 2, 0, true},
      {"switch point: drain, flush, resend", 0, 1, RkAVDataStartingEvent::DEF_SWITCH_POINT, 1, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Loop loop(RK_MEDIA_TYPE_AUDIO);
    loop.first(0);
    loop.packet(40000);
    EXPECT_EQ(loop.next().pts, 0);
    EXPECT_EQ(loop.next().pts, 40000);
    loop.source.push({makePacket(RK_MEDIA_TYPE_AUDIO, 80000), makeParams(RK_MEDIA_TYPE_AUDIO, RK_CODEC_ID_AAC, row.variant),
                      row.id, row.starting, 0});
    const Step s = loop.next();
    EXPECT_EQ(s.result, RK_OK);
    EXPECT_EQ(s.pts, 80000) << "the announcing packet is decoded once, by the decoder in use afterwards";
    EXPECT_EQ(static_cast<int>(loop.factory.log.created.size()), row.decoders);
    EXPECT_EQ(loop.factory.log.flushes[0], row.flushes);
    const std::vector<int64_t> first = loop.sent(0);
    EXPECT_EQ(std::find(first.begin(), first.end(), kDrain) != first.end(), row.drained);
    const std::vector<int64_t> last = loop.sent(row.decoders - 1);
    EXPECT_EQ(last.back(), 80000);
    EXPECT_EQ(std::count(first.begin(), first.end(), 80000) + (row.decoders > 1 ? std::count(last.begin(), last.end(), 80000) : 0), 1);
  }
}

TEST(RkTrackDecoderLoop, EndOfStreamDrainsThenAnswersEofUntilFlush) {
  Loop loop(RK_MEDIA_TYPE_VIDEO);
  loop.factory.log.receiveResults[0] = {RK_ERROR_GENERAL_TRY_AGAIN, RK_ERROR_GENERAL_TRY_AGAIN};  // two frames of delay
  loop.first(0);
  loop.packet(40000, false);
  loop.packet(80000, false);
  loop.source.push({nullptr, nullptr, -1, 0, RkAVDataEndingEvent::EOS});
  std::vector<int64_t> frames;
  Step s{};
  for (int i = 0; i < 30; ++i) {
    s = loop.step();
    if (s.result == RK_OK && s.pts != RK_NOPTS) frames.push_back(s.pts);
    if (s.ending & RkAVDataEndingEvent::EOS) break;
  }
  EXPECT_EQ(frames, (std::vector<int64_t>{0, 40000, 80000})) << "the delayed frames drain at the end";
  EXPECT_TRUE(s.ending & RkAVDataEndingEvent::EOS);
  EXPECT_EQ(loop.next().result, RK_ERROR_GENERAL_EOF);
  EXPECT_EQ(loop.step().result, RK_ERROR_GENERAL_EOF);
  loop.decoder->flush();
  EXPECT_EQ(loop.step().result, RK_ERROR_GENERAL_TRY_AGAIN);
}

TEST(RkTrackDecoderLoop, ErrorsAreToleratedUpToTheLimitThenTheNextDecoderTakesOver) {
  RkTrackDecoderConfig config;
  config.videoDecoderTypes = {RK_VIDEO_DECODER_FFMPEG, RK_VIDEO_DECODER_FFMPEG};
  config.decoderMaxToleratedErrorCount = 5;
  Loop loop(RK_MEDIA_TYPE_VIDEO, config);
  loop.factory.log.sendResults[0] = std::deque<int>(10, RK_ERROR_DECODE_SEND_PACKET_FAILED);
  loop.first(0);
  for (int i = 1; i < 20; ++i) loop.packet(i * 40000, true);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(loop.step().result, RK_ERROR_GENERAL_TRY_AGAIN) << i;
  EXPECT_EQ(loop.factory.log.created.size(), 1u);
  EXPECT_EQ(loop.step().result, RK_ERROR_GENERAL_TRY_AGAIN) << "the fifth error switches and goes on";
  ASSERT_EQ(loop.factory.log.created.size(), 2u);
  EXPECT_EQ(loop.next().pts, 200000);
  // No type left: the error comes back.
  loop.factory.log.sendResults[1] = std::deque<int>(10, RK_ERROR_DECODE_SEND_PACKET_FAILED);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(loop.step().result, RK_ERROR_GENERAL_TRY_AGAIN);
  EXPECT_EQ(loop.step().result, RK_ERROR_DECODE_SEND_PACKET_FAILED);
}

TEST(RkTrackDecoderLoop, SwitchCodesSwitchAtOnceResetCodesRecreateTheType) {
  RkTrackDecoderConfig config;
  config.videoDecoderTypes = {RK_VIDEO_DECODER_FFMPEG, RK_VIDEO_DECODER_FFMPEG};
  Loop loop(RK_MEDIA_TYPE_VIDEO, config);
  loop.factory.log.sendResults[0] = {RK_OK, RK_ERROR_DECODE_VIDEO_NEED_RESET};
  loop.first(0);
  loop.packet(40000);
  loop.packet(80000);
  loop.packet(120000);
  EXPECT_EQ(loop.next().pts, 0);
  EXPECT_EQ(loop.step().result, RK_ERROR_GENERAL_TRY_AGAIN);
  // The reset code restarts a decoder of the same type before the next read.
  EXPECT_EQ(loop.next().pts, 80000);
  ASSERT_EQ(loop.factory.log.created.size(), 2u);
  loop.factory.log.sendResults[1] = {RK_ERROR_DECODE_VIDEO_NEED_SWITCH};
  EXPECT_EQ(loop.step().result, RK_ERROR_GENERAL_TRY_AGAIN);
  EXPECT_EQ(loop.factory.log.created.size(), 3u) << "switched on the first occurrence";
}

TEST(RkTrackDecoderLoop, SendTryAgainWithAFrameKeepsThePacket) {
  Loop loop(RK_MEDIA_TYPE_AUDIO);
  loop.factory.log.receiveResults[0] = {RK_ERROR_GENERAL_TRY_AGAIN};  // the decoder holds frame 0 back
  loop.factory.log.sendResults[0] = {RK_OK, RK_ERROR_GENERAL_TRY_AGAIN};
  loop.first(0);
  loop.packet(40000);
  loop.packet(80000);
  EXPECT_EQ(loop.step().result, RK_ERROR_GENERAL_TRY_AGAIN);
  const Step held = loop.step();  // 40000 refused, frame 0 taken
  EXPECT_EQ(held.result, RK_OK);
  EXPECT_EQ(held.pts, 0);
  EXPECT_EQ(loop.source.reads(), 2);
  EXPECT_EQ(loop.next().pts, 40000);
  EXPECT_EQ(loop.source.reads(), 2) << "the refused packet was fed again, not read anew";
  EXPECT_EQ(loop.next().pts, 80000);
  EXPECT_EQ(loop.sent(0), (std::vector<int64_t>{0, 40000, 80000}));
}

TEST(RkTrackDecoderLoop, MultiReceiveOnlyReceivesWhileTheQueueIsEmpty) {
  RkTrackDecoderConfig config;
  config.enableMultiReceiveFrames = true;
  Loop loop(RK_MEDIA_TYPE_VIDEO, config);
  loop.first(0);
  EXPECT_EQ(loop.next().pts, 0);
  loop.source.countOverride = 0;
  const int reads = loop.source.reads();
  EXPECT_EQ(loop.step().result, RK_ERROR_GENERAL_TRY_AGAIN);
  EXPECT_EQ(loop.source.reads(), reads) << "an empty queue: only a receive";
  loop.packet(40000);
  EXPECT_EQ(loop.next().pts, 40000) << "a try-again receive lets the next call read";
  EXPECT_GT(loop.source.reads(), reads);
}

TEST(RkTrackDecoderLoop, EventsRideOnTheFrameWhosePtsReachesTheirPacket) {
  Loop loop(RK_MEDIA_TYPE_VIDEO);
  // Output delayed by one frame, as a decoder with reordering does.
  loop.factory.log.receiveResults[0] = {RK_ERROR_GENERAL_TRY_AGAIN};
  loop.first(0);
  loop.packet(40000, false, RkAVDataStartingEvent::PRIVATE_TAG);
  loop.packet(80000, false);
  loop.source.push({nullptr, nullptr, -1, 0, RkAVDataEndingEvent::EOS});
  std::vector<Step> frames;
  for (int i = 0; i < 20 && (frames.empty() || !(frames.back().ending & RkAVDataEndingEvent::EOS)); ++i) {
    const Step s = loop.step();
    if (s.result == RK_OK) frames.push_back(s);
  }
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].starting, 0u);
  EXPECT_EQ(frames[1].pts, 40000);
  EXPECT_EQ(frames[1].starting, RkAVDataStartingEvent::PRIVATE_TAG);
  EXPECT_EQ(frames[2].pts, 80000);
  EXPECT_EQ(frames[2].starting, 0u);
  EXPECT_EQ(frames[2].ending, 0u) << "the decoder is not drained yet";
  EXPECT_EQ(frames[3].pts, RK_NOPTS);
  EXPECT_EQ(frames[3].ending, RkAVDataEndingEvent::EOS) << "the end comes when the drain ends";
}

TEST(RkTrackDecoderLoop, EndOfStreamFollowsAFrameThatComesAfterTheLargestPts) {
  // The last frame of a drain may carry a smaller pts than one before it (a
  // reordered frame, or the pts the demuxer put in for a packet without
  // one): the end of stream must not overtake it.
  Loop loop(RK_MEDIA_TYPE_VIDEO);
  loop.factory.log.receiveResults[0] = {RK_ERROR_GENERAL_TRY_AGAIN, RK_ERROR_GENERAL_TRY_AGAIN};
  loop.first(0);
  loop.packet(80000, false);
  loop.packet(40000, false);
  loop.source.push({nullptr, nullptr, -1, 0, RkAVDataEndingEvent::EOS});
  std::vector<Step> frames;
  for (int i = 0; i < 20 && (frames.empty() || !(frames.back().ending & RkAVDataEndingEvent::EOS)); ++i) {
    const Step s = loop.step();
    if (s.result == RK_OK) frames.push_back(s);
  }
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[1].pts, 80000);
  EXPECT_EQ(frames[1].ending, 0u);
  EXPECT_EQ(frames[2].pts, 40000);
  EXPECT_EQ(frames[3].ending, RkAVDataEndingEvent::EOS);
}

TEST(RkTrackDecoderLoop, NormalToDummyDrainsFirstAndDummiesMakeSilence) {
  Loop loop(RK_MEDIA_TYPE_AUDIO);
  loop.factory.log.receiveResults[0] = {RK_ERROR_GENERAL_TRY_AGAIN};
  loop.first(0);
  loop.packet(20000);
  loop.source.push({makePacket(RK_MEDIA_TYPE_AUDIO, 40000, true, 0, 20000), nullptr, -1, 0, 0});
  std::vector<int64_t> pts;
  for (int i = 0; i < 20 && pts.size() < 3; ++i) {
    const Step s = loop.step();
    if (s.result == RK_OK && s.pts != RK_NOPTS) pts.push_back(s.pts);
  }
  EXPECT_EQ(pts, (std::vector<int64_t>{0, 20000, 40000})) << "the decoder drained before the silence";
  EXPECT_EQ(loop.sent(0).back(), kDrain);
}

// Silence for dummy packets: the holder's format, or 44.1 kHz stereo S16.
TEST(RkAudioTrackDecoderSilence, FramesFromDurations) {
  RkDecCodecParamsHolder none;
  RkDecCodecParamsHolder stream;
  RkCodecParameters* params = makeParams(RK_MEDIA_TYPE_AUDIO, RK_CODEC_ID_AAC);
  stream.setCodecParameters(params);
  rkCodecParametersFree(&params);
  struct Row {
    const RkDecCodecParamsHolder* holder;
    int64_t durationUs;
    int result;
    int samples;
    int rate;
    int format;
  } rows[] = {
      {&stream, 20000, RK_OK, 960, 48000, RK_SAMPLE_FMT_FLTP},
      {&none, 20000, RK_OK, 882, 44100, RK_SAMPLE_FMT_S16},
      {&stream, 10, RK_ERROR_GENERAL_TRY_AGAIN, 0, 0, 0},  // no whole sample: no frame
      {&stream, 0, RK_ERROR_GENERAL_TRY_AGAIN, 0, 0, 0},
      {&stream, -40000, RK_ERROR_GENERAL_TRY_AGAIN, 0, 0, 0},
      {&stream, int64_t{1} << 40, RK_ERROR_GENERAL_NO_MEMORY, 0, 0, 0},  // beyond an int32 sample count
      {&stream, std::numeric_limits<int64_t>::max(), RK_ERROR_GENERAL_NO_MEMORY, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.durationUs);
    RkFrameWrapper out;
    out.frame = rkFrameAlloc();  // a frame in hand is released either way
    EXPECT_EQ(rkMakeSilentAudioFrame(*row.holder, 1000, 900, row.durationUs, &out), row.result);
    if (row.result != RK_OK) {
      EXPECT_EQ(out.frame, nullptr);
      continue;
    }
    ASSERT_NE(out.frame, nullptr);
    EXPECT_EQ(out.frame->samples, row.samples);
    EXPECT_EQ(out.frame->sampleRate, row.rate);
    EXPECT_EQ(out.frame->format, row.format);
    EXPECT_EQ(out.frame->channels, 2);
    EXPECT_EQ(out.frame->pts, 1000);
    EXPECT_EQ(out.frame->dts, 900);
    EXPECT_EQ(out.frame->duration, row.durationUs);
    EXPECT_EQ(out.frame->planes[0][0], 0);
  }
}

// ----------------------------------------------------------------- video

TEST(RkVideoTrackDecoder, WaitsForAKeyFrameAfterFlushAndSkipsGopsWithACount) {
  Loop loop(RK_MEDIA_TYPE_VIDEO);
  loop.first(0);
  EXPECT_EQ(loop.next().pts, 0);
  loop.decoder->flush();
  // The flush that follows (a discontinuity) leaves the decoder clear.
  loop.packet(40000, false, RkAVDataStartingEvent::PTS_DISCONTINUOUS);
  loop.packet(80000, false);
  loop.packet(120000, true);
  EXPECT_EQ(loop.next().pts, 120000) << "non-key packets after a flush are dropped";
  EXPECT_EQ(loop.sent(0), (std::vector<int64_t>{0, 120000}));

  loop.decoder->skipCurrentGOP();
  loop.packet(160000, false);
  loop.packet(200000, false);
  loop.packet(240000, false);
  loop.packet(280000, true);
  const Step s = loop.next();
  EXPECT_EQ(s.pts, 280000);
  EXPECT_EQ(s.skipped, 3) << "the skipped packets are reported with the next frame";
  auto* video = dynamic_cast<RkVideoTrackDecoder*>(loop.decoder.get());
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->waitingState(), RkVideoTrackDecoder::kNotWaiting);
}

TEST(RkVideoTrackDecoder, MidGopSwitchReplaysTheGopCacheFirst) {
  RkTrackDecoderConfig config;
  config.videoDecoderTypes = {RK_VIDEO_DECODER_FFMPEG, RK_VIDEO_DECODER_FFMPEG};
  Loop loop(RK_MEDIA_TYPE_VIDEO, config);
  loop.first(0);
  loop.packet(40000, false);
  loop.packet(80000, false);
  loop.packet(120000, false);
  EXPECT_EQ(loop.next().pts, 0);
  EXPECT_EQ(loop.next().pts, 40000);
  loop.factory.log.sendResults[0] = {RK_ERROR_DECODE_VIDEO_NEED_SWITCH};
  EXPECT_EQ(loop.step().result, RK_ERROR_GENERAL_TRY_AGAIN);  // 80000 failed: switch
  ASSERT_EQ(loop.factory.log.created.size(), 2u);
  EXPECT_EQ(loop.next().pts, 120000);
  // The packet the old decoder refused was handed to it, so it is in the
  // cache too: the new decoder gets the whole GOP so far, frames discarded.
  EXPECT_EQ(loop.sent(1), (std::vector<int64_t>{0, 40000, 80000, 120000})) << "the cached GOP primes the new decoder";
}

// Answers "interrupted" once, as soon as the given decoder has been sent
// `after` packets: in the middle of replaying the GOP cache into it.
class InterruptMidReplay : public IRkTrackDecoderInterruptCallback {
 public:
  InterruptMidReplay(size_t decoderIndex, size_t after) : decoderIndex_(decoderIndex), after_(after) {}
  bool isInterrupted() override {
    if (fired_ || !log || log->sent.size() <= decoderIndex_ || log->sent[decoderIndex_].size() < after_) return false;
    fired_ = true;
    return true;
  }
  const rkcore::testing::DecoderLog* log = nullptr;

 private:
  size_t decoderIndex_;
  size_t after_;
  bool fired_ = false;
};

TEST(RkVideoTrackDecoder, FailedReplayWaitsWithDummyFramesAndAnInterruptedOneRetries) {
  struct Row {
    const char* name;
    bool replayFails;         // the new decoder refuses the replay with a switch code
    bool interruptMidReplay;  // the interrupt fires after two replayed packets
    std::vector<int64_t> sentToNew;
    int newDecoderFlushes;
  };
  const Row rows[] = {
      // The walk ends and the track waits for the next key frame, covering
      // the gap with a dummy frame: nothing reaches the new decoder before it.
      {"failed replay", true, false, {160000}, 1},
      // The packet is kept and the next call replays the cache again from its
      // key frame (the new decoder is not flushed: a key frame restarts it),
      // then decodes the kept packet into a real frame.
      {"interrupted replay", false, true, {0, 40000, 0, 40000, 80000, 120000, 160000}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RkTrackDecoderConfig config;
    config.videoDecoderTypes = {RK_VIDEO_DECODER_FFMPEG, RK_VIDEO_DECODER_FFMPEG};
    InterruptMidReplay interrupt(1, 2);
    Loop loop(RK_MEDIA_TYPE_VIDEO, config, row.interruptMidReplay ? &interrupt : nullptr);
    interrupt.log = &loop.factory.log;
    loop.first(0);
    loop.packet(40000, false);
    loop.packet(80000, false);
    loop.packet(120000, false);
    loop.packet(160000, true);
    EXPECT_EQ(loop.next().pts, 0);
    EXPECT_EQ(loop.next().pts, 40000);
    loop.factory.log.sendResults[0] = {RK_ERROR_DECODE_VIDEO_NEED_SWITCH};
    if (row.replayFails) loop.factory.log.sendResults[1] = {RK_ERROR_DECODE_VIDEO_NEED_SWITCH};
    EXPECT_EQ(loop.step().result, RK_ERROR_GENERAL_TRY_AGAIN);  // 80000 refused: switch
    ASSERT_EQ(loop.factory.log.created.size(), 2u);
    if (row.interruptMidReplay) {
      EXPECT_EQ(loop.step().result, RK_ERROR_GENERAL_TRY_AGAIN) << "the interrupted replay gives no frame";
      EXPECT_EQ(loop.sent(1), (std::vector<int64_t>{0, 40000})) << "stopped after two cached packets";
    }
    const Step s = loop.next();
    EXPECT_EQ(s.result, RK_OK);
    EXPECT_EQ(s.pts, 120000) << (row.replayFails ? "a dummy frame for the packet" : "the kept packet's frame");
    EXPECT_EQ(loop.next().pts, 160000) << "the key frame comes next";
    EXPECT_EQ(loop.sent(1), row.sentToNew);
    EXPECT_EQ(loop.factory.log.flushes[1], row.newDecoderFlushes);
    auto* video = dynamic_cast<RkVideoTrackDecoder*>(loop.decoder.get());
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->waitingState(), RkVideoTrackDecoder::kNotWaiting);
  }
}

TEST(RkVideoTrackDecoder, GopCacheHoldsAtMost300Packets) {
  Loop loop(RK_MEDIA_TYPE_VIDEO);
  loop.first(0);
  for (int i = 1; i < 305; ++i) loop.packet(i * 1000, false);
  for (int i = 0; i < 305; ++i) EXPECT_EQ(loop.next().pts, i * 1000);
  auto* video = dynamic_cast<RkVideoTrackDecoder*>(loop.decoder.get());
  EXPECT_EQ(video->gopCacheSize(), 5u) << "emptied when full, then refilled";
  loop.packet(400000, true);
  loop.next();
  EXPECT_EQ(video->gopCacheSize(), 1u) << "a key frame starts a new GOP";
}

TEST(RkVideoTrackDecoder, HevcLeadingPicturesAfterAFlushAreDropped) {
  Loop loop(RK_MEDIA_TYPE_VIDEO);
  loop.source.push({makePacket(RK_MEDIA_TYPE_VIDEO, 0), makeParams(RK_MEDIA_TYPE_VIDEO, RK_CODEC_ID_HEVC), 1, 0, 0});
  EXPECT_EQ(loop.next().pts, 0);
  // After a discontinuity: key frame at 400000, leading pictures before it.
  loop.packet(400000, true, RkAVDataStartingEvent::PTS_DISCONTINUOUS);
  loop.packet(320000, false);
  loop.packet(360000, false);
  loop.packet(440000, false);
  loop.packet(800000, true);
  loop.packet(760000, false);
  std::vector<int64_t> pts;
  for (int i = 0; i < 30 && pts.size() < 4; ++i) {
    const Step s = loop.step();
    if (s.result == RK_OK) pts.push_back(s.pts);
  }
  EXPECT_EQ(pts, (std::vector<int64_t>{400000, 440000, 800000, 760000}));
}

TEST(RkVideoTrackDecoder, BoundsAndRate) {
  RkVideoTrackDecoder decoder("bounds", rk_utils::RkCoreContext());
  EXPECT_TRUE(decoder.shouldSkipCurrentFrame(500000, 1000000, 5000000));
  EXPECT_FALSE(decoder.shouldSkipCurrentFrame(1000000, 1000000, 5000000));
  EXPECT_TRUE(decoder.shouldSkipCurrentFrame(5000000, 1000000, 5000000));
  EXPECT_FALSE(decoder.shouldSkipCurrentFrame(RK_NOPTS, 1000000, 5000000));
  EXPECT_FALSE(decoder.shouldSkipCurrentFrame(-7, RK_NOPTS, RK_NOPTS));

  RkTrackDecoderConfig config;
  config.bVideoEnableDropNonReference = true;
  Loop loop(RK_MEDIA_TYPE_VIDEO, config);
  loop.first(0);
  EXPECT_EQ(loop.next().pts, 0);
  loop.decoder->setPlaybackRate(2.0f, 7);
  loop.packet(40000);
  RkFrameWrapper out;
  int result = RK_ERROR_GENERAL_TRY_AGAIN;
  for (int i = 0; i < 10 && result == RK_ERROR_GENERAL_TRY_AGAIN; ++i) result = loop.decoder->getOneFrame(&out);
  ASSERT_EQ(result, RK_OK);
  EXPECT_EQ(out.frame->duration, 20000);
  EXPECT_EQ(out.playingRate, 2.0f);
  EXPECT_EQ(out.playingRateId, 7);
  EXPECT_EQ(out.unscaledPtsUs, 40000);
  EXPECT_EQ(out.frame->pts, 40000) << "a new segment starts at its first frame";
}

TEST(RkVideoTrackDecoder, DisposablePacketsOutsideTheBoundsAreDroppedBeforeDecoding) {
  RkTrackDecoderConfig config;
  config.bVideoEnableDropNonReference = true;
  Loop loop(RK_MEDIA_TYPE_VIDEO, config);
  RkCodecParameters* params = makeParams(RK_MEDIA_TYPE_VIDEO, RK_CODEC_ID_H264);
  ScriptedItem item{makePacket(RK_MEDIA_TYPE_VIDEO, 1000000), params, 1, 0, 0};
  item.lowerBoundUs = 1000000;
  item.upperBoundUs = 5000000;
  loop.source.push(item);
  EXPECT_EQ(loop.next().pts, 1000000);
  RkPacket* disposable = makePacket(RK_MEDIA_TYPE_VIDEO, 500000, false);
  disposable->flags |= RK_PKT_FLAG_DISPOSABLE;
  loop.source.push({disposable, nullptr, -1, 0, 0});
  loop.packet(1040000, false);
  EXPECT_EQ(loop.next().pts, 1040000);
  EXPECT_EQ(loop.sent(0), (std::vector<int64_t>{1000000, 1040000}));
}

}  // namespace
