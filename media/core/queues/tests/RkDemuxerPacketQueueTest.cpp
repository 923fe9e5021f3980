// The player's demuxer packet queue with a writer and a reader on two
// threads: the capacity expansion rule at its margins, all-or-nothing writes
// to every stream, clearing by duration, unblocking, stopping, snapshots and
// the per-track-type stream queues.
#include "media/core/queues/RkDemuxerPacketQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "media/core/queues/RkAVDataQueue.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "support/testing/AsyncCall.h"

namespace {

using namespace std::chrono_literals;

// Long enough for a thread to reach its wait; only ever used to catch a call
// that returned when it should have blocked, never to make a test pass.
constexpr auto kSettle = 5ms;
// Guard against a hang, not a measure.
constexpr auto kGuard = 20s;

// A wrapper holding one packet (its own reference).
struct Packet {
  explicit Packet(int64_t durationUs, int64_t pts = 0, int32_t size = 100, int mediaType = RK_MEDIA_TYPE_AUDIO) {
    wrapper.packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
    rkPacketInit(wrapper.packet);
    wrapper.packet->duration = durationUs;
    wrapper.packet->pts = pts;
    wrapper.packet->size = size;
    wrapper.mediaType = mediaType;
  }
  RkPacketWrapper wrapper;
};

int writeAudio(RkDemuxerPacketQueue& q, int64_t durationUs, int64_t pts = 0, int32_t size = 100) {
  Packet p(durationUs, pts, size);
  return q.writeAudioPacket(p.wrapper);
}

int writeVideo(RkDemuxerPacketQueue& q, int64_t durationUs, int64_t pts = 0, int32_t size = 100) {
  Packet p(durationUs, pts, size, RK_MEDIA_TYPE_VIDEO);
  return q.writeVideoPacket(p.wrapper);
}

TEST(RkDemuxerPacketQueue, TrackTypeChoosesTheStreamQueuesAndTheLogTag) {
  RkCoreLogCapture log(RK_LOG_LEVEL_ERROR);
  RkDemuxerPacketQueue av(3, 0, RK_TRACK_TYPE_AV, 1000000, 4000000);
  EXPECT_EQ(av.logTag(), "player3#avTrack0#PktQ");
  RkDemuxerPacketQueue audio(1, 2, RK_TRACK_TYPE_AUDIO, 1000000, 4000000);
  audio.start();
  RkPacketWrapper out;
  Packet p(1000);
  EXPECT_EQ(audio.writeVideoPacket(p.wrapper), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(audio.readVideoPacket(out), RK_ERROR_GENERAL_FAILED);
  EXPECT_TRUE(log.contains("writeVideoPacket failed, m_pVideoPacketQueue is NULL"));
  EXPECT_TRUE(log.contains("readVideoPacket failed, m_pVideoPacketQueue is NULL"));
  EXPECT_EQ(audio.getVideoPacketCnt(), 0);
  EXPECT_EQ(audio.getVideoBufferedDurationUs(), 0);
  EXPECT_EQ(audio.getVideoMaxBufferDurationUs(), 0);
  EXPECT_EQ(audio.getAudioMaxBufferDurationUs(), 1000000);
  RkDemuxerPacketQueue none(1, 0, 7, 1000000, 4000000);
  EXPECT_EQ(none.logTag(), "player1#unknownTrackTrack0#PktQ");
  EXPECT_EQ(none.writeAudioPacket(p.wrapper), RK_ERROR_GENERAL_FAILED);
  // Subtitle indexes without a queue.
  EXPECT_EQ(audio.writeSubtitlePacket(4, p.wrapper), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(audio.readSubtitlePacket(4, out), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(audio.getSubtitlePacketCnt(4), 0);
  audio.clearSubtitlePacketQueueItemByPtsUs(4, 0);  // ignored
}

TEST(RkDemuxerPacketQueue, NothingPassesBeforeStart) {
  RkDemuxerPacketQueue q(0, 0, RK_TRACK_TYPE_AV, 1000000, 4000000);
  RkPacketWrapper out;
  EXPECT_EQ(writeAudio(q, 1000), RK_ERROR_GENERAL_USER_INTERRUPT);
  EXPECT_EQ(q.readVideoPacket(out), RK_ERROR_GENERAL_USER_INTERRUPT);
}

TEST(RkDemuxerPacketQueue, PacketsPassBetweenTwoThreadsInOrderWithSnapshots) {
  RkDemuxerPacketQueue q(0, 0, RK_TRACK_TYPE_AV, 200000, 200000);
  q.start();
  constexpr int kPackets = 500;
  auto writer = vantel::testing::asyncCall([&] {
    for (int i = 0; i < kPackets; ++i) {
      if (writeVideo(q, 40000, i * 40000, 1000) != RK_OK) return i;
    }
    return kPackets;
  });
  for (int i = 0; i < kPackets; ++i) {
    RkPacketWrapper out;
    ASSERT_EQ(q.readVideoPacket(out), RK_OK);
    ASSERT_NE(out.packet, nullptr);
    EXPECT_EQ(out.packet->pts, i * 40000);
    // The snapshot is a level the queue had: capacity 200 ms, which pooled
    // wrappers may pass by a packet or two.
    EXPECT_LE(q.getBufferedDurationUs(RK_MEDIA_TYPE_VIDEO), 280000);
    EXPECT_LE(q.getBufferedBytes(RK_MEDIA_TYPE_VIDEO), 7000);
  }
  ASSERT_EQ(writer.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(writer.get(), kPackets);
  EXPECT_EQ(q.getBufferedDurationUs(RK_MEDIA_TYPE_VIDEO), 0);
  EXPECT_EQ(q.getBufferedBytes(7), 0);
}

TEST(RkDemuxerPacketQueue, AFullQueueBlocksUntilReadUnblockedOrStopped) {
  RkDemuxerPacketQueue q(0, 0, RK_TRACK_TYPE_AUDIO, 100000, 100000);
  q.start();
  ASSERT_EQ(writeAudio(q, 100000), RK_OK);  // full

  // A reader recycling a wrapper lets the writer through.
  auto blocked = vantel::testing::asyncCall([&] { return writeAudio(q, 100000); });
  EXPECT_EQ(blocked.wait_for(kSettle), std::future_status::timeout);
  RkPacketWrapper out;
  ASSERT_EQ(q.readAudioPacket(out), RK_OK);
  ASSERT_EQ(blocked.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(blocked.get(), RK_OK);

  // A full queue with no pooled wrapper: the reader above may have pooled
  // its wrapper after the writer went through with a new one, and a pooled
  // wrapper lets a write pass the duration limit. unblockCurrentWrite ends
  // the next wait once with "try again".
  RkDemuxerPacketQueue full(0, 0, RK_TRACK_TYPE_AUDIO, 100000, 100000);
  full.start();
  ASSERT_EQ(writeAudio(full, 100000), RK_OK);
  blocked = vantel::testing::asyncCall([&] { return writeAudio(full, 100000); });
  EXPECT_EQ(blocked.wait_for(kSettle), std::future_status::timeout);
  full.unblockCurrentWrite();
  ASSERT_EQ(blocked.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(blocked.get(), RK_ERROR_GENERAL_TRY_AGAIN);

  // Still full: stop ends the wait with "interrupted"; readers likewise.
  blocked = vantel::testing::asyncCall([&] { return writeAudio(full, 100000); });
  EXPECT_EQ(blocked.wait_for(kSettle), std::future_status::timeout);
  full.stop();
  ASSERT_EQ(blocked.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(blocked.get(), RK_ERROR_GENERAL_USER_INTERRUPT);
  EXPECT_EQ(full.readAudioPacket(out), RK_ERROR_GENERAL_USER_INTERRUPT);

  // An empty started queue blocks a reader until unblockCurrentRead.
  full.start();
  auto reader = vantel::testing::asyncCall([&] {
    RkPacketWrapper w;
    return full.readAudioPacket(w);
  });
  EXPECT_EQ(reader.wait_for(kSettle), std::future_status::timeout);
  full.unblockCurrentRead();
  ASSERT_EQ(reader.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(reader.get(), RK_ERROR_GENERAL_TRY_AGAIN);
}

TEST(RkDemuxerPacketQueue, PacketsWithoutDurationAreBoundedByCount) {
  RkDemuxerPacketQueue q(0, 0, RK_TRACK_TYPE_VIDEO, 1000000, 1000000);
  q.start();
  int written = 0;
  while (written < kRkAVDataQueueDefaultMaxItems && writeVideo(q, 0) == RK_OK) ++written;
  EXPECT_EQ(written, kRkAVDataQueueDefaultMaxItems);
  auto blocked = vantel::testing::asyncCall([&] { return writeVideo(q, 0); });
  EXPECT_EQ(blocked.wait_for(kSettle), std::future_status::timeout);
  q.unblockCurrentWrite();
  ASSERT_EQ(blocked.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(blocked.get(), RK_ERROR_GENERAL_TRY_AGAIN);
}

// The expansion rule: audio (or video) full to within 400 ms of its maximum
// while the other holds 400 ms or less doubles the full one, up to its limit.
struct ExpandCase {
  const char* name;
  int64_t audioUs;   // audio buffered before the trigger write
  int64_t videoUs;   // video buffered
  int64_t expectedAudioMax;
  int64_t expectedVideoMax;
};

class ExpansionRule : public testing::TestWithParam<ExpandCase> {};

TEST_P(ExpansionRule, DoublesTheStarvedPartnersOtherQueue) {
  const ExpandCase& c = GetParam();
  RkDemuxerPacketQueue q(0, 0, RK_TRACK_TYPE_AV, 2000000, 8000000);
  q.start();
  // The rule runs before every write, so the video level goes in first.
  if (c.videoUs > 0) {
    ASSERT_EQ(writeVideo(q, c.videoUs), RK_OK);
  }
  if (c.audioUs > 0) {
    ASSERT_EQ(writeAudio(q, c.audioUs), RK_OK);
  }
  // The rule runs at the start of the next write, on the snapshots.
  Packet probe(0, 0, 0, RK_MEDIA_TYPE_VIDEO);
  q.writeVideoPacket(probe.wrapper);
  EXPECT_EQ(q.getAudioMaxBufferDurationUs(), c.expectedAudioMax);
  EXPECT_EQ(q.getVideoMaxBufferDurationUs(), c.expectedVideoMax);
}

INSTANTIATE_TEST_SUITE_P(
    Margins, ExpansionRule,
    testing::Values(ExpandCase{"AudioAtMaxMinusMarginVideoAtMargin", 1600000, 400000, 4000000, 2000000},
                    ExpandCase{"AudioJustBelowTheMargin", 1599999, 400000, 2000000, 2000000},
                    ExpandCase{"VideoJustAboveTheMargin", 1600000, 400001, 2000000, 2000000},
                    ExpandCase{"VideoFullAudioEmpty", 0, 1600000, 2000000, 4000000},
                    ExpandCase{"BothLow", 100000, 100000, 2000000, 2000000}),
    [](const testing::TestParamInfo<ExpandCase>& info) { return info.param.name; });

TEST(RkDemuxerPacketQueue, ExpansionDoublesUpToTheLimitOnly) {
  RkCoreLogCapture log;
  RkDemuxerPacketQueue q(0, 0, RK_TRACK_TYPE_AV, 1000000, 3000000);
  q.start();
  std::vector<int64_t> maxima;
  // Keep audio full and video empty: each write doubles until the limit.
  int64_t buffered = 0;
  for (int i = 0; i < 6; ++i) {
    const int64_t add = q.getAudioMaxBufferDurationUs() - buffered;
    if (add > 0) {
      ASSERT_EQ(writeAudio(q, add), RK_OK);
      buffered += add;
    }
    // The rule runs at the start of any audio or video write.
    Packet probe(0, 0, 0, RK_MEDIA_TYPE_VIDEO);
    ASSERT_EQ(q.writeVideoPacket(probe.wrapper), RK_OK);
    maxima.push_back(q.getAudioMaxBufferDurationUs());
  }
  EXPECT_EQ(maxima, (std::vector<int64_t>{2000000, 3000000, 3000000, 3000000, 3000000, 3000000}));
  EXPECT_EQ(q.getVideoMaxBufferDurationUs(), 1000000);
  EXPECT_TRUE(log.contains("is full, but videoDurationUs"));
}

TEST(RkDemuxerPacketQueue, WriteToAllStreamsWritesBothOrNeither) {
  RkDemuxerPacketQueue q(0, 0, RK_TRACK_TYPE_AV, 1000000, 1000000);
  q.start();
  RkPacketWrapper eos;
  eos.endingEvent.typeFlags = RkAVDataEndingEvent::EOS;
  ASSERT_EQ(q.writePacketToAllStream(eos), RK_OK);
  EXPECT_EQ(q.getAudioPacketCnt(), 1);
  EXPECT_EQ(q.getVideoPacketCnt(), 1);
  RkPacketWrapper out;
  ASSERT_EQ(q.readAudioPacket(out), RK_OK);
  EXPECT_EQ(out.endingEvent.typeFlags, RkAVDataEndingEvent::EOS);
  EXPECT_EQ(out.packet, nullptr);
  ASSERT_EQ(q.readVideoPacket(out), RK_OK);

  // Video full: audio hands out a wrapper, video blocks; once unblocked the
  // write fails and the audio wrapper goes back unwritten.
  ASSERT_EQ(writeVideo(q, 1000000), RK_OK);
  auto blocked = vantel::testing::asyncCall([&] { return q.writePacketToAllStream(eos); });
  EXPECT_EQ(blocked.wait_for(kSettle), std::future_status::timeout);
  q.unblockCurrentWrite();
  ASSERT_EQ(blocked.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(blocked.get(), RK_ERROR_GENERAL_TRY_AGAIN);
  EXPECT_EQ(q.getAudioPacketCnt(), 0);
  EXPECT_EQ(q.getVideoPacketCnt(), 1);

  // Stopped: RK_ERROR_GENERAL_USER_INTERRUPT and nothing written.
  q.stop();
  EXPECT_EQ(q.writePacketToAllStream(eos), RK_ERROR_GENERAL_USER_INTERRUPT);
  EXPECT_EQ(q.getAudioPacketCnt(), 0);
  EXPECT_EQ(q.getVideoPacketCnt(), 0);
}

TEST(RkDemuxerPacketQueue, ReplacingEndingFlagsRewritesQueuedEndOfStream) {
  RkDemuxerPacketQueue q(0, 0, RK_TRACK_TYPE_AV, 1000000, 1000000);
  q.start();
  RkPacketWrapper eos;
  eos.endingEvent.typeFlags = RkAVDataEndingEvent::EOS | RkAVDataEndingEvent::SLICE_EOS;
  ASSERT_EQ(q.writePacketToAllStream(eos), RK_OK);
  q.replaceEndingEventTypeFlag(RkAVDataEndingEvent::EOS, RkAVDataEndingEvent::LOOPBACK_END);
  RkPacketWrapper out;
  ASSERT_EQ(q.readAudioPacket(out), RK_OK);
  EXPECT_EQ(out.endingEvent.typeFlags, RkAVDataEndingEvent::LOOPBACK_END | RkAVDataEndingEvent::SLICE_EOS);
  ASSERT_EQ(q.readVideoPacket(out), RK_OK);
  EXPECT_EQ(out.endingEvent.typeFlags, RkAVDataEndingEvent::LOOPBACK_END | RkAVDataEndingEvent::SLICE_EOS);
}

struct ClearCase {
  const char* name;
  int trackType;
  std::vector<int64_t> audioPts;  // each packet 100 ms
  std::vector<int64_t> videoPts;
  int64_t keepUs;
  int64_t expected;
  int audioLeft;
  int videoLeft;
};

class ClearByDuration : public testing::TestWithParam<ClearCase> {};

TEST_P(ClearByDuration, KeepsTheOldestAndReportsWhereBothStillHoldData) {
  const ClearCase& c = GetParam();
  RkDemuxerPacketQueue q(0, 0, c.trackType, 10000000, 10000000);
  q.start();
  for (int64_t pts : c.audioPts) ASSERT_EQ(writeAudio(q, 100000, pts), RK_OK);
  for (int64_t pts : c.videoPts) ASSERT_EQ(writeVideo(q, 100000, pts), RK_OK);
  EXPECT_EQ(q.clearPacketQueueItemByDurationUs(c.keepUs), c.expected);
  EXPECT_EQ(q.getAudioPacketCnt(), c.audioLeft);
  EXPECT_EQ(q.getVideoPacketCnt(), c.videoLeft);
  EXPECT_EQ(q.getBufferedDurationUs(RK_MEDIA_TYPE_AUDIO), c.audioLeft * 100000);
  EXPECT_EQ(q.getBufferedDurationUs(RK_MEDIA_TYPE_VIDEO), c.videoLeft * 100000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClearByDuration,
    testing::Values(
        // Keep 200 ms: the last pts left are 300 (audio) and 500 (video).
        ClearCase{"KeepTwoHundredMs", RK_TRACK_TYPE_AV, {200000, 300000, 400000}, {400000, 500000, 600000, 700000},
                  200000, 300000, 2, 2},
        // Keep 0: both emptied, the smaller former front pts.
        ClearCase{"KeepNothing", RK_TRACK_TYPE_AV, {200000, 300000}, {100000, 500000}, 0, 100000, 0, 0},
        ClearCase{"VideoOnlyTrack", RK_TRACK_TYPE_VIDEO, {}, {700000, 800000}, 0, 700000, 0, 0},
        ClearCase{"BothEmpty", RK_TRACK_TYPE_AV, {}, {}, 0, 0, 0, 0},
        ClearCase{"KeepMoreThanBuffered", RK_TRACK_TYPE_AV, {0}, {0, 100000}, 5000000, 0, 1, 2}),
    [](const testing::TestParamInfo<ClearCase>& info) { return info.param.name; });

TEST(RkDemuxerPacketQueue, SnapshotsFollowWritesReadsAndLifecycle) {
  RkDemuxerPacketQueue q(0, 0, RK_TRACK_TYPE_AV, 10000000, 10000000);
  q.start();
  ASSERT_EQ(writeAudio(q, 20000, 0, 300), RK_OK);
  ASSERT_EQ(writeAudio(q, 20000, 20000, 300), RK_OK);
  EXPECT_EQ(q.getBufferedBytes(RK_MEDIA_TYPE_AUDIO), 600);
  EXPECT_EQ(q.getBufferedDurationUs(RK_MEDIA_TYPE_AUDIO), 40000);
  // An event-only wrapper changes no snapshot.
  RkPacketWrapper eventOnly;
  ASSERT_EQ(q.writeAudioPacket(eventOnly), RK_OK);
  EXPECT_EQ(q.getBufferedBytes(RK_MEDIA_TYPE_AUDIO), 600);
  RkPacketWrapper out;
  ASSERT_EQ(q.readAudioPacket(out), RK_OK);
  EXPECT_EQ(q.getBufferedBytes(RK_MEDIA_TYPE_AUDIO), 300);
  q.flush();
  EXPECT_EQ(q.getBufferedBytes(RK_MEDIA_TYPE_AUDIO), 0);
  EXPECT_EQ(q.getBufferedDurationUs(RK_MEDIA_TYPE_AUDIO), 0);
  EXPECT_EQ(q.getAudioPacketCnt(), 0);
  // Still running after a flush.
  EXPECT_EQ(writeVideo(q, 40000, 0, 50), RK_OK);
  EXPECT_EQ(q.getBufferedBytes(RK_MEDIA_TYPE_VIDEO), 50);
  q.stop();
  EXPECT_EQ(q.getBufferedBytes(RK_MEDIA_TYPE_VIDEO), 0);
}

TEST(RkDemuxerPacketQueue, SubtitleQueuesAreMadeOnceAndClearedByTime) {
  RkDemuxerPacketQueue q(0, 0, RK_TRACK_TYPE_SUBTITLE, 1000000, 1000000);
  q.allocateSubtitleQueue(3);  // started at once
  Packet a(1000000, 0, 10, RK_MEDIA_TYPE_SUBTITLE);
  Packet b(1000000, 5000000, 10, RK_MEDIA_TYPE_SUBTITLE);
  ASSERT_EQ(q.writeSubtitlePacket(3, a.wrapper), RK_OK);
  ASSERT_EQ(q.writeSubtitlePacket(3, b.wrapper), RK_OK);
  q.allocateSubtitleQueue(3);  // kept with its packets
  EXPECT_EQ(q.getSubtitlePacketCnt(3), 2);
  // Drops newest packets ending at or after 5.5 s.
  q.clearSubtitlePacketQueueItemByPtsUs(3, 5500000);
  EXPECT_EQ(q.getSubtitlePacketCnt(3), 1);
  RkPacketWrapper out;
  ASSERT_EQ(q.readSubtitlePacket(3, out), RK_OK);
  EXPECT_EQ(out.packet->pts, 0);
  // A reader blocked on a subtitle queue is released by unblockCurrentRead.
  auto reader = vantel::testing::asyncCall([&] {
    RkPacketWrapper w;
    return q.readSubtitlePacket(3, w);
  });
  EXPECT_EQ(reader.wait_for(kSettle), std::future_status::timeout);
  q.unblockCurrentRead();
  ASSERT_EQ(reader.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(reader.get(), RK_ERROR_GENERAL_TRY_AGAIN);
}

}  // namespace
