// The demuxer thread and its facade driven as the player drives them, with a
// scripted track demuxer and a recording event callback: prepare reports,
// pause, seek coalescing, loop-back after the end, recovery bounds, and what
// the facade does when its worker thread cannot start.
#include "media/core/demuxer/RkDemuxerThreadAPI.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/core/demuxer/IRkDemuxerEventCallback.h"
#include "media/core/queues/RkDemuxerPacketQueue.h"
#include "media/core/testing/FailingThreadStart.h"
#include "media/core/testing/RkScriptedTrackDemuxer.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPacketWrapper.h"

namespace {

using namespace scripted_demux;

// The params hold raw pointers to the queue and recorder of the same object, so a copied Fixture
// would still point into the original. Tests declare the Fixture before the demuxer thread or
// facade, so that on scope exit the worker's owner is destroyed first, while the script, recorder
// and queue still exist.
struct Fixture {
  Fixture() : queue(0, 0, RK_TRACK_TYPE_AV, 10000000, 10000000) {
    queue.start();
    params.packetQueue = &queue;
    params.config.pDemuxEventCb = &recorder;
    params.bufferStrategyConfig.type = rk_buffer_strategy::RK_BUFFER_STRATEGY_UNABLE;
  }
  Script script;
  Recorder recorder;
  RkDemuxerPacketQueue queue;
  RkDemuxerOpenParams params;
};

TEST(RkDemuxerThread, SynchronousPrepareAnswersTheCallerAndAsynchronousReportsOnce) {
  Fixture f;
  RkDemuxerThreadAPI api(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV, factoryFor(f.script));
  // The result comes back as the return value, so the recorder must hold no prepareComplete at
  // this point, only the start event.
  EXPECT_EQ(api.prepare(oneClip(), f.params), RK_OK);
  EXPECT_EQ(f.recorder.count("prepareComplete"), 0);
  EXPECT_EQ(f.recorder.count("prepareStart"), 1);

  Fixture g;
  g.script.openResults = {{RK_ERROR_FFMPEG_INVALID_DATA}};
  RkDemuxerThreadAPI failing(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV, factoryFor(g.script));
  // RK_OK here says only that the request was accepted. The open error scripted above reaches the
  // caller later, through the callback.
  EXPECT_EQ(failing.prepareAsync(oneClip(), g.params), RK_OK);
  ASSERT_TRUE(g.recorder.waitFor("prepareComplete"));
  failing.stop();
  EXPECT_EQ(g.recorder.count("prepareComplete:" + std::to_string(RK_ERROR_FFMPEG_INVALID_DATA)), 1);
  // count() also matches events that carry more text after the given word: the single event with
  // the error code counts here too. A second report with any other code would make this 2.
  EXPECT_EQ(g.recorder.count("prepareComplete"), 1);
  EXPECT_EQ(g.recorder.count("audioParams"), 0) << "nothing is announced after a failed open";
}

TEST(RkDemuxerThread, AnAsynchronousPrepareWithoutTrackDemuxerStillReportsOnce) {
  Fixture f;
  RkDemuxerThread::TrackDemuxerFactory none = [](const std::string&, const rk_utils::RkCoreContext&) {
    return static_cast<IRkTrackDemuxer*>(nullptr);
  };
  RkDemuxerThreadAPI api(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV, none);
  // A null track demuxer gives a general failure. The same facade then takes a second prepare, so
  // the failed synchronous one must leave the worker able to handle messages.
  EXPECT_EQ(api.prepare(oneClip(), f.params), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(f.recorder.count("prepareComplete"), 0);
  EXPECT_EQ(api.prepareAsync(oneClip(), f.params), RK_OK);
  ASSERT_TRUE(f.recorder.waitFor("prepareComplete"));
  api.stop();
  EXPECT_EQ(f.recorder.count("prepareComplete:" + std::to_string(RK_ERROR_GENERAL_FAILED)), 1);
  EXPECT_EQ(f.recorder.count("prepareComplete"), 1);
}

TEST(RkDemuxerThread, WhenTheWorkerCannotStartEveryOperationReturnsAtOnce) {
  Fixture f;
  std::unique_ptr<RkDemuxerThreadAPI> api;
  {
    // Thread starts fail only inside this block, which covers the construction. The facade is held
    // by a unique_ptr so that it outlives the block and is used without a worker afterwards.
    failing_thread_start::Scope noThreads;
    api = std::make_unique<RkDemuxerThreadAPI>(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV, factoryFor(f.script));
  }
  EXPECT_EQ(api->prepare(oneClip(), f.params), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(api->prepareAsync(oneClip(), f.params), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(api->startAsync(), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(api->seekAsync(0, 0, 1), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(api->startBufferingAsync(false), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(api->stopFirstBufferingAsync(), RK_ERROR_GENERAL_FAILED);
  // The results of these calls are not looked at. What is tested is that each one returns although
  // no worker will handle a message, and that none leaves an event or an open behind, as the
  // checks at the end show.
  api->pauseAsync(1);
  api->resumeAsync();
  api->setLoopbackAsync(true, 0, 0);
  api->setOptionLongAsync(0, 1, 0);
  api->addAudioTrackAsync(oneClip());
  api->switchDataSourceAsync(oneClip(), 1, 1);
  api->selectProgramAsync(1, 1);
  api->selectTrackAsync(0, 1, 1);
  api->deselectTrackAsync(0, 1, 1);
  api->stop();  // returns at once
  // Destruction must not wait for a worker either. It is done here, ahead of the checks, so that
  // an event raised by the destructor would be seen too.
  api.reset();
  EXPECT_TRUE(f.recorder.events().empty());
  EXPECT_EQ(f.script.opened, 0);
}

TEST(RkDemuxerThread, PauseReportsOnlyWhenAsynchronousAfterTheBufferingCallbacks) {
  Fixture f;
  f.params.bufferStrategyConfig.type = rk_buffer_strategy::RK_BUFFER_STRATEGY_NONE;  // legacy buffering
  // The thread is used without the facade because the test sets bSync on each message itself, to
  // compare a synchronous pause with an asynchronous one.
  RkDemuxerThread thread(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV, factoryFor(f.script));
  auto* wrapper = new RkDemuxerThread::OpenParamsWrapper();
  wrapper->track = oneClip();
  wrapper->params = f.params;
  RkMessageQueue::MessageBlock prepare;
  prepare.msgType = MSG_PREPARE;
  // A synchronous post returns once the worker has handled the message. That is why the counts
  // below can be read straight after posting, with no waitFor.
  prepare.bSync = true;
  prepare.pParamsObject = wrapper;
  ASSERT_EQ(thread.messageQueue()->postMessage(prepare, RkMessageQueue::kNormalList, RkMessageQueue::kAppend), RK_OK);

  RkMessageQueue::MessageBlock syncPause;
  syncPause.msgType = MSG_PAUSE;
  syncPause.bSync = true;
  // The number comes back in the report: a pause posted with 8 further down gives
  // "pauseComplete:8". A wrong report of this one would therefore show as 7.
  syncPause.nParam2 = 7;
  thread.messageQueue()->postMessage(syncPause, RkMessageQueue::kNormalList, RkMessageQueue::kAppend);
  // First buffering was on: it ends with its callback, and no pause report.
  EXPECT_EQ(f.recorder.count("firstBufferingDone"), 1);
  EXPECT_EQ(f.recorder.count("pauseComplete"), 0);

  RkMessageQueue::MessageBlock buffering;
  buffering.msgType = MSG_START_BUFFERING;
  buffering.bSync = true;
  buffering.bParam = true;  // stays on while paused
  thread.messageQueue()->postMessage(buffering, RkMessageQueue::kNormalList, RkMessageQueue::kAppend);
  RkMessageQueue::MessageBlock asyncPause;
  // bSync is left unset, so the post may return before the pause is handled and the test has to
  // wait for the event.
  asyncPause.msgType = MSG_PAUSE;
  asyncPause.nParam2 = 8;
  thread.messageQueue()->postMessage(asyncPause, RkMessageQueue::kNormalList, RkMessageQueue::kAppend);
  ASSERT_TRUE(f.recorder.waitFor("pauseComplete"));
  const std::vector<std::string> events = f.recorder.events();
  // Guards back() below, which is undefined on an empty vector, and requires at least one event
  // ahead of the pause report.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back(), "pauseComplete:8");
  EXPECT_EQ(f.recorder.count("pauseComplete"), 1);
}

TEST(RkDemuxerThread, TwoSeeksWaitingTogetherAreHandledAsTheSecond) {
  Fixture f;
  // Holding the worker inside open keeps both seeks in the message queue at the same time. Without
  // it the first seek could be handled before the second is posted, and two completions would be
  // correct.
  f.script.holdOpen = true;
  RkDemuxerThreadAPI api(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV, factoryFor(f.script));
  ASSERT_EQ(api.prepareAsync(oneClip(), f.params), RK_OK);
  ASSERT_TRUE(f.script.waitOpenEntered());  // the worker is busy in open
  EXPECT_EQ(api.seekAsync(1000000, SEEK_MODE_DEFAULT, 1), RK_OK);
  EXPECT_EQ(api.seekAsync(2000000, SEEK_MODE_DEFAULT, 2), RK_OK);
  f.script.release();
  ASSERT_TRUE(f.recorder.waitFor("seekComplete"));
  api.stop();
  EXPECT_EQ(f.recorder.count("seekComplete"), 1);
  // The 2 is the last argument of the second seekAsync call. The first request gets no completion
  // of its own, and the track demuxer is asked to seek once.
  EXPECT_EQ(f.recorder.count("seekComplete:2:0"), 1);
  EXPECT_EQ(f.script.seeks, 1);
}

TEST(RkDemuxerThread, LoopbackRestartsAnEndedTrack) {
  Fixture f;
  // One packet for each of two streams, and no explicit end: the end of stream is reported once
  // the list is used up. Each queue then holds two entries, its packet and the end wrapper.
  f.script.reads = {{RK_OK, 0, 0, true}, {RK_OK, 1, 0, false}};
  RkDemuxerThreadAPI api(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV, factoryFor(f.script));
  ASSERT_EQ(api.prepare(oneClip(), f.params), RK_OK);
  ASSERT_EQ(api.startAsync(), RK_OK);
  ASSERT_TRUE(f.recorder.waitFor("eof"));
  // The end-of-stream wrapper went to both queues; the thread is idle.
  EXPECT_EQ(f.queue.getVideoPacketCnt(), 2);
  EXPECT_EQ(f.queue.getAudioPacketCnt(), 2);
  int readsBefore = 0;
  {
    // The worker uses the script too, so the new list and the read counter are handled under its
    // mutex. The counter is taken before the loop-back is posted; taken later, it could already
    // include the new read and the wait below would time out.
    std::lock_guard<std::mutex> lock(f.script.mutex);
    f.script.reads = {{RK_OK, 0, 40000, false}};
    readsBefore = f.script.reads_done;
  }
  api.setLoopbackAsync(true, 0, 0);
  {
    // A new read means the loop-back message has been handled.
    std::unique_lock<std::mutex> lock(f.script.mutex);
    ASSERT_TRUE(f.script.cond.wait_for(lock, kGuard, [&] { return f.script.reads_done > readsBefore; }));
  }
  // Reading starts again: the queued end became a loop end, then the new
  // packet and a second end follow (blocking reads wait for them).
  std::vector<uint32_t> endings;
  std::vector<int64_t> pts;
  for (int i = 0; i < 4; ++i) {
    // A fresh wrapper for each read, so that no packet or ending flag is carried over from the
    // previous one.
    RkPacketWrapper out;
    ASSERT_EQ(f.queue.readVideoPacket(out), RK_OK);
    endings.push_back(out.endingEvent.typeFlags);
    // End wrappers carry no packet and are noted as -1, which gives 0, -1, 40000, -1 for packet,
    // loop end, packet, end of stream.
    pts.push_back(out.packet ? out.packet->pts : -1);
  }
  api.stop();
  EXPECT_EQ(endings, (std::vector<uint32_t>{0, RkAVDataEndingEvent::LOOPBACK_END, 0, RkAVDataEndingEvent::EOS}));
  EXPECT_EQ(pts, (std::vector<int64_t>{0, -1, 40000, -1}));
}

TEST(RkDemuxerThread, NetworkErrorsAtOpenAreRetriedTwiceAtMost) {
  Fixture f;
  // Four failures are scripted although three opens are expected. A third re-open would also fail
  // and show as 4 in the opened count, instead of succeeding and hiding the missing limit.
  f.script.openResults = {{RK_ERROR_FFMPEG_IO}, {RK_ERROR_FFMPEG_IO}, {RK_ERROR_FFMPEG_IO}, {RK_ERROR_FFMPEG_IO}};
  RkDemuxerThreadAPI api(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV, factoryFor(f.script));
  EXPECT_EQ(api.prepare(oneClip(), f.params), RK_ERROR_FFMPEG_IO);
  EXPECT_EQ(f.script.opened, 3);  // the open and two re-opens
  // As many track demuxers as opens: each attempt gets a new one from the factory.
  EXPECT_EQ(f.script.created, 3);

  Fixture g;
  // Only the first open fails; with the list used up the next one succeeds, so two opens are
  // counted and the caller sees no error.
  g.script.openResults = {{RK_ERROR_FFMPEG_IO}};
  RkDemuxerThreadAPI mended(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV, factoryFor(g.script));
  EXPECT_EQ(mended.prepare(oneClip(), g.params), RK_OK);
  EXPECT_EQ(g.script.opened, 2);
}

TEST(RkDemuxerThread, ReadErrorsRecoverAtTheLastPtsUntilTheLifeLimit) {
  Fixture f;
  // Two network failures, each mended by a re-open; the third is beyond the
  // on-demand limit of two and is reported once the queue has drained.
  f.script.reads = {{RK_OK, 0, 0, true},           {RK_OK, 0, 40000, false}, {RK_ERROR_FFMPEG_IO, 0, 0, false},
                    {RK_OK, 0, 80000, false},      {RK_ERROR_FFMPEG_IO, 0, 0, false}, {RK_OK, 0, 120000, false},
                    {RK_ERROR_FFMPEG_IO, 0, 0, false}};
  // This test runs a video-only track, so it needs a queue of that type in place of the fixture's.
  // It is declared before the facade and therefore outlives it.
  RkDemuxerPacketQueue videoQueue(0, 0, RK_TRACK_TYPE_VIDEO, 10000000, 10000000);
  videoQueue.start();
  RkDemuxerThreadAPI api(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_VIDEO, factoryFor(f.script));
  f.params.packetQueue = &videoQueue;
  ASSERT_EQ(api.prepare(oneClip(), f.params), RK_OK);
  ASSERT_EQ(api.startAsync(), RK_OK);
  // A reader drains the queue so that the error is reported.
  std::thread reader([&] {
    RkPacketWrapper out;
    while (videoQueue.readVideoPacket(out) == RK_OK) {
    }
  });
  ASSERT_TRUE(f.recorder.waitFor("error"));
  api.stop();
  // Stopping the queue makes readVideoPacket return something other than RK_OK, which ends the
  // reader's loop. It has to come before join(), which would otherwise wait on a blocked read.
  videoQueue.stop();
  reader.join();
  EXPECT_EQ(f.recorder.count("error:" + std::to_string(RK_ERROR_FFMPEG_IO)), 1);
  // The first open is entry 0 and the two re-opens are entries 1 and 2. The third failure adds
  // none. This is an ASSERT because the lines below index the vector.
  ASSERT_EQ(f.script.reopenedAt.size(), 3u);
  // Each re-open starts at the last pts read, in accurate mode.
  EXPECT_EQ(f.script.reopenedAt[1], (std::pair<int64_t, int>{40000, SEEK_MODE_ACCURATE_POSITION}));
  EXPECT_EQ(f.script.reopenedAt[2], (std::pair<int64_t, int>{80000, SEEK_MODE_ACCURATE_POSITION}));
}

}  // namespace

namespace {

// One row of the table: at and vt are the expected results, and the other numbers are passed to
// legacyBufferingThresholds in the order declared. Times are in microseconds. The name becomes the
// test's suffix, so it must be unique and use only letters, digits and underscores.
struct ThresholdCase {
  const char* name;
  int64_t m;
  bool av;
  int64_t ac, vc, a, v;
  int64_t at, vt;
};

class LegacyThresholds : public testing::TestWithParam<ThresholdCase> {};

TEST_P(LegacyThresholds, FollowTheCapacitiesAndTheInterleavingCorrection) {
  const ThresholdCase& c = GetParam();
  // New for each case, because the object keeps a correction from one call to the next and would
  // otherwise let one row affect another.
  RkDemuxerThread::AdjustedThresholds adjusted;
  int64_t at = 0;
  int64_t vt = 0;
  RkDemuxerThread::legacyBufferingThresholds(c.m, c.av, c.ac, c.vc, c.a, c.v, &adjusted, &at, &vt);
  EXPECT_EQ(at, c.at);
  EXPECT_EQ(vt, c.vt);
}

// Worked rows: a capacity of 4000000 gives 40 %, 1600000, while 4000001 gives a flat 4000000. A
// minimum of 2000000 against a capacity of 1500000 gives 1460000, which is 40000 below the
// capacity. With interleaving, 4000000 less 400000 gives 3600000 for the stream that is ahead, and
// the other stays at 1600000.
INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyThresholds,
    testing::Values(
        // 40 % of the capacity up to 4 s.
        ThresholdCase{"FourSecondsGiveForty", 1000000, false, 4000000, 4000000, 0, 0, 1600000, 1600000},
        ThresholdCase{"JustAboveFourSecondsGiveFour", 1000000, false, 4000001, 4000001, 0, 0, 4000000, 4000000},
        // A minimum above 1 s is the threshold, bounded by the capacity.
        ThresholdCase{"MinimumAboveOneSecond", 2000000, false, 10000000, 1500000, 0, 0, 2000000, 1460000},
        // Audio reached its threshold with 400 ms of video: audio may fill
        // to its capacity less 400 ms; 400.001 ms of video change nothing.
        ThresholdCase{"InterleavingAt400ms", 1000000, true, 4000000, 4000000, 1600000, 400000, 3600000, 1600000},
        ThresholdCase{"InterleavingAt400001us", 1000000, true, 4000000, 4000000, 1600000, 400001, 1600000, 1600000},
        ThresholdCase{"VideoAheadOfAudio", 1000000, true, 4000000, 4000000, 400000, 1600000, 1600000, 3600000},
        ThresholdCase{"NotOnSingleStreamTracks", 1000000, false, 4000000, 4000000, 1600000, 0, 1600000, 1600000}),
    [](const testing::TestParamInfo<ThresholdCase>& info) { return info.param.name; });

TEST(LegacyThresholdsState, TheCorrectionHoldsUntilReset) {
  RkDemuxerThread::AdjustedThresholds adjusted;
  int64_t at = 0;
  int64_t vt = 0;
  // Audio is at its threshold of 1600000 with no video, so the audio threshold is raised to
  // 4000000 less 400000 and kept in adjusted, which the second call reuses.
  RkDemuxerThread::legacyBufferingThresholds(1000000, true, 4000000, 4000000, 1600000, 0, &adjusted, &at, &vt);
  EXPECT_EQ(at, 3600000);
  // Later levels do not re-check: the stored values stand.
  RkDemuxerThread::legacyBufferingThresholds(1000000, true, 4000000, 4000000, 0, 3000000, &adjusted, &at, &vt);
  // The levels are now reversed, with video far ahead and audio empty. A new object would be
  // corrected in favour of video, as in the VideoAheadOfAudio case; this one keeps the audio
  // correction.
  EXPECT_EQ(at, 3600000);
  EXPECT_EQ(vt, 1600000);
}

}  // namespace
