// The demuxer thread's switches and recovery bounds, driven with a scripted
// track demuxer, a queue that reports what was written into it, and the core
// clock moved by the script: data-source switch modes, the recovery window
// and life limits, network errors while paused, and audio-track switching to
// separate audio tracks kept in step with the container's audio.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "media/core/demuxer/IRkDemuxerPollStateCallback.h"
#include "media/core/demuxer/RkDemuxerThreadAPI.h"
#include "media/core/queues/IRkPacketWrite.h"
#include "media/core/testing/RkScriptedTrackDemuxer.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPacketWrapper.h"

namespace {

using namespace scripted_demux;
using ScriptStep = Script::Step;

// A packet queue that never blocks: it keeps a record of each write, counts
// the buffered duration of each stream from the written packets' durations,
// reports no queued packets (so read errors are reported at once) and
// answers a cut by duration with a fixed position.
class LevelQueue : public IRkPacketWrite {
 public:
  struct Written {
    int mediaType;
    int size;  // 100 main path, 200 other sources, 0 without packet
    int64_t pts;
    uint32_t startingFlags;
    int32_t defSwitchPoint;
    uint32_t endingFlags;
  };
  static constexpr int64_t kCutAnswerUs = 777000;

  explicit LevelQueue(int64_t capacityUs) : m_capacityUs(capacityUs) {}

  int writeAudioPacket(const RkPacketWrapper& w) override { return add(w, &m_audioUs); }
  int writeVideoPacket(const RkPacketWrapper& w) override { return add(w, &m_videoUs); }
  int writeSubtitlePacket(int32_t, const RkPacketWrapper& w) override { return add(w, nullptr); }
  int writePacketToAllStream(const RkPacketWrapper& w) override { return add(w, nullptr); }
  void replaceEndingEventTypeFlag(uint32_t, uint32_t) override {}
  void unblockCurrentWrite() override {}
  int64_t clearPacketQueueItemByDurationUs(int64_t durationUs) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cuts.push_back(durationUs);
    m_audioUs = std::min(m_audioUs, durationUs);
    m_videoUs = std::min(m_videoUs, durationUs);
    return kCutAnswerUs;
  }
  void clearSubtitlePacketQueueItemByPtsUs(int32_t, int64_t) override {}
  void allocateSubtitleQueue(int32_t) override {}
  int32_t getAudioPacketCnt() override { return 0; }
  int32_t getVideoPacketCnt() override { return 0; }
  int32_t getSubtitlePacketCnt(int32_t) override { return 0; }
  int64_t getAudioBufferedDurationUs() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_audioUs;
  }
  int64_t getVideoBufferedDurationUs() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_videoUs;
  }
  int64_t getAudioMaxBufferDurationUs() override { return m_capacityUs; }
  int64_t getVideoMaxBufferDurationUs() override { return m_capacityUs; }
  int64_t getBufferedBytes(int32_t) override { return 0; }
  int64_t getBufferedDurationUs(int32_t mediaType) override {
    return mediaType == RK_MEDIA_TYPE_AUDIO ? getAudioBufferedDurationUs() : getVideoBufferedDurationUs();
  }
  void expandQueueMaxBufferDuration(int64_t, int32_t) override {}
  void reduceQueueMaxBufferDuration(int64_t, int32_t) override {}

  std::vector<Written> written() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
  }
  std::vector<int64_t> cuts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cuts;
  }
  // (size, pts) of the written audio packets.
  std::vector<std::pair<int, int64_t>> audio() {
    std::vector<std::pair<int, int64_t>> out;
    for (const Written& w : written()) {
      if (w.mediaType == RK_MEDIA_TYPE_AUDIO && w.size) out.emplace_back(w.size, w.pts);
    }
    return out;
  }

 private:
  int add(const RkPacketWrapper& w, int64_t* level) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_written.push_back({w.mediaType, w.packet ? w.packet->size : 0, w.packet ? w.packet->pts : RK_NOPTS,
                         w.startingEvent.typeFlags, w.startingEvent.defSwitchPoint, w.endingEvent.typeFlags});
    if (level && w.packet) *level += w.packet->duration;
    return RK_OK;
  }
  std::mutex m_mutex;
  int64_t m_capacityUs;
  int64_t m_audioUs = 0;
  int64_t m_videoUs = 0;
  std::vector<Written> m_written;
  std::vector<int64_t> m_cuts;
};

struct Player {
  explicit Player(int trackType, int64_t capacityUs = 10000000) : queue(capacityUs), trackType(trackType) {
    params.packetQueue = &queue;
    params.config.pDemuxEventCb = &recorder;
    params.bufferStrategyConfig.type = rk_buffer_strategy::RK_BUFFER_STRATEGY_UNABLE;
  }
  RkDemuxerThreadAPI& start() {
    api = std::make_unique<RkDemuxerThreadAPI>(rk_utils::RkCoreContext(), 0, trackType, factoryFor(script));
    return *api;
  }
  ManualCoreClock clock;
  Script script;
  Recorder recorder;
  LevelQueue queue;
  int trackType;
  RkDemuxerOpenParams params;
  std::unique_ptr<RkDemuxerThreadAPI> api;
};

std::string code(int result) { return std::to_string(result); }

// ------------------------------------------------------- data-source switch

struct SwitchCase {
  const char* name;
  int mode;
  int64_t capacityUs;
  int64_t minBufferUs;
  std::vector<ScriptStep> reads;
  int mainPacketsBeforeSwitch;
  std::vector<int64_t> cuts;
  int64_t positionUs;
};

// Alternating video and audio packets of `durationUs`, video first; video i
// has pts i * durationUs and is a key frame when listed in `keys`.
std::vector<ScriptStep> interleaved(int pairs, int64_t durationUs, std::vector<int> keys,
                              std::vector<std::pair<int, uint32_t>> advanceAtVideo = {}) {
  std::vector<ScriptStep> steps;
  for (int i = 0; i < pairs; ++i) {
    ScriptStep v{RK_OK, RK_MEDIA_TYPE_VIDEO, i * durationUs, false, durationUs};
    for (int k : keys) v.key = v.key || k == i;
    for (const auto& [index, ms] : advanceAtVideo) {
      if (index == i) v.advanceMs = ms;
    }
    steps.push_back(v);
    steps.push_back(ScriptStep{RK_OK, RK_MEDIA_TYPE_AUDIO, i * durationUs, false, durationUs});
  }
  return steps;
}

class DemuxerDataSourceSwitch : public testing::TestWithParam<SwitchCase> {};

TEST_P(DemuxerDataSourceSwitch, HappensAtThePacketItsModeWaitsFor) {
  const SwitchCase& c = GetParam();
  Player p(RK_TRACK_TYPE_AV, c.capacityUs);
  p.script.videoCodecId = 27;  // the track has video: only key frames qualify
  p.script.reads.assign(c.reads.begin(), c.reads.end());
  p.script.sources["hd"] = {ScriptStep{RK_OK, RK_MEDIA_TYPE_VIDEO, 50000000, true}};
  p.params.config.dataSourceSwitchMinBufferDurationUs = c.minBufferUs;
  RkDemuxerThreadAPI& api = p.start();
  ASSERT_EQ(api.prepare(oneClip(), p.params), RK_OK);
  api.switchDataSourceAsync(clipAt("hd"), 7, c.mode);
  ASSERT_EQ(api.startAsync(), RK_OK);
  ASSERT_TRUE(p.recorder.waitFor("eof"));
  api.stop();

  const Script::Open& last = p.script.opens.back();
  EXPECT_EQ(last.path, "hd");
  EXPECT_EQ(last.startPosUs, c.positionUs);
  EXPECT_EQ(last.seekMode, SEEK_MODE_NEXT_KEY_FRAME);
  EXPECT_EQ(last.startingFlags, RkAVDataStartingEvent::DEF_SWITCH_POINT);
  EXPECT_EQ(last.defSwitchPoint, 7);
  EXPECT_EQ(p.queue.cuts(), c.cuts);
  int mainPackets = 0;
  bool newSourceSeen = false;
  for (const LevelQueue::Written& w : p.queue.written()) {
    if (w.size == 100) {
      EXPECT_FALSE(newSourceSeen) << "a packet of the old source after the switch";
      ++mainPackets;
    }
    newSourceSeen = newSourceSeen || w.size == 200;
  }
  EXPECT_EQ(mainPackets, c.mainPacketsBeforeSwitch);
  EXPECT_TRUE(newSourceSeen);
  EXPECT_EQ(p.recorder.count("error"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DemuxerDataSourceSwitch,
    testing::Values(
        // Immediately: after the next written packet, the queue cut to nothing.
        SwitchCase{"ImmediatelyCutsTheQueue", 1, 10000000, 1000000, interleaved(4, 40000, {0}), 1, {0},
                   LevelQueue::kCutAnswerUs},
        // Fast, below 6.4 s: a key frame once 1 s is buffered on both sides
        // (the key frame at 0 comes too early, audio never qualifies).
        SwitchCase{"FastWaitsForKeyFrameAndMinimum", 2, 10000000, 1000000, interleaved(6, 500000, {0, 3}), 7, {},
                   1500000},
        // Fast, above 6.4 s on both sides: at once, the queue cut to 6.4 s.
        SwitchCase{"FastCutsAboveSixPointFourSeconds", 2, 10000000, 1000000, interleaved(4, 4000000, {0}), 4,
                   {6400000}, LevelQueue::kCutAnswerUs},
        // Fast with little buffered: the first key frame after the time-out.
        SwitchCase{"FastSwitchesAtAKeyFrameAfterTheTimeOut", 2, 10000000, 1000000,
                   interleaved(4, 40000, {0, 2}, {{1, 3000}}), 5, {}, 80000},
        // After all consumed, below capacity + 400 ms: like the fast mode.
        SwitchCase{"AfterConsumedWaitsForKeyFrameAndMinimum", 3, 2000000, 1000000, interleaved(6, 500000, {0, 3}), 7,
                   {}, 1500000},
        // Above capacity + 400 ms on both sides: at once, cut to that.
        SwitchCase{"AfterConsumedCutsAboveCapacityPlusMargin", 3, 2000000, 1000000, interleaved(4, 1500000, {0}), 4,
                   {2400000}, LevelQueue::kCutAnswerUs},
        // A minimum not below the capacity becomes 80 % of it: 0.8 s of
        // 1 s, so the key frame at 0.8 s qualifies, not only the one at 1.2 s.
        SwitchCase{"MinimumAtCapacityBecomesEightyPercent", 3, 1000000, 1000000, interleaved(8, 200000, {0, 4, 6}), 9,
                   {}, 800000}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

TEST(DemuxerDataSourceSwitchPending, ASeekOrAReadErrorCarriesItOut) {
  {
    // A seek performs the switch at the seek position and is answered.
    Player p(RK_TRACK_TYPE_AV);
    p.script.videoCodecId = 27;
    RkDemuxerThreadAPI& api = p.start();
    ASSERT_EQ(api.prepare(oneClip(), p.params), RK_OK);
    api.switchDataSourceAsync(clipAt("hd"), 3, 2);
    ASSERT_EQ(api.seekAsync(4000000, SEEK_MODE_PREVIOUS_KEY_FRAME, 21), RK_OK);
    ASSERT_TRUE(p.recorder.waitFor("seekComplete"));
    api.stop();
    EXPECT_EQ(p.recorder.count("seekComplete:21:0"), 1);
    const Script::Open& last = p.script.opens.back();
    EXPECT_EQ(last.path, "hd");
    EXPECT_EQ(last.startPosUs, 4000000);
    EXPECT_EQ(last.seekMode, SEEK_MODE_PREVIOUS_KEY_FRAME);
    EXPECT_EQ(last.startingFlags, RkAVDataStartingEvent::PTS_DISCONTINUOUS);
    EXPECT_EQ(p.script.seeks, 0) << "the old demuxer is not sought";
  }
  {
    // A read error switches at once, at the last key frame written.
    Player p(RK_TRACK_TYPE_AV);
    p.script.videoCodecId = 27;
    p.script.reads = {ScriptStep{RK_OK, RK_MEDIA_TYPE_VIDEO, 120000, true}, ScriptStep{RK_OK, RK_MEDIA_TYPE_VIDEO, 160000},
                      ScriptStep{RK_ERROR_FFMPEG_INVALID_DATA}};
    p.script.sources["hd"] = {ScriptStep{RK_OK, RK_MEDIA_TYPE_VIDEO, 120000, true}};
    p.params.config.dataSourceSwitchMinBufferDurationUs = 5000000;  // never ready by itself
    RkDemuxerThreadAPI& api = p.start();
    ASSERT_EQ(api.prepare(oneClip(), p.params), RK_OK);
    api.switchDataSourceAsync(clipAt("hd"), 4, 2);
    ASSERT_EQ(api.startAsync(), RK_OK);
    ASSERT_TRUE(p.recorder.waitFor("eof"));
    api.stop();
    const Script::Open& last = p.script.opens.back();
    EXPECT_EQ(last.path, "hd");
    EXPECT_EQ(last.startPosUs, 120000);
    EXPECT_EQ(last.defSwitchPoint, 4);
    EXPECT_EQ(p.recorder.count("error"), 0);
  }
}

// ----------------------------------------------------------------- recovery

TEST(DemuxerRecoveryWindow, NoTryStartsMoreThanTenSecondsAfterTheFailure) {
  // At prepare: the window runs from the failed open, so a slow first
  // re-open leaves no room for the second.
  for (const auto& [slowMs, opens] : std::vector<std::pair<uint32_t, int>>{{10000, 3}, {10001, 2}}) {
    Player p(RK_TRACK_TYPE_AV);
    p.script.openResults = {{RK_ERROR_FFMPEG_IO}, {RK_ERROR_FFMPEG_IO, slowMs}, {RK_ERROR_FFMPEG_IO}};
    EXPECT_EQ(p.start().prepare(oneClip(), p.params), RK_ERROR_FFMPEG_IO) << slowMs;
    EXPECT_EQ(p.script.opened, opens) << slowMs;
  }
  // While reading: the rounds are timed from the first re-open's start.
  for (const auto& [slowMs, reopens] : std::vector<std::pair<uint32_t, int>>{{10000, 2}, {10001, 1}}) {
    Player p(RK_TRACK_TYPE_VIDEO);
    p.script.reads = {ScriptStep{RK_OK, RK_MEDIA_TYPE_VIDEO, 0, true}, ScriptStep{RK_ERROR_FFMPEG_IO}};
    p.script.openResults = {{RK_OK}, {RK_ERROR_FFMPEG_IO, slowMs}, {RK_OK}};
    RkDemuxerThreadAPI& api = p.start();
    ASSERT_EQ(api.prepare(oneClip(), p.params), RK_OK);
    ASSERT_EQ(api.startAsync(), RK_OK);
    const bool mended = reopens == 2;
    ASSERT_TRUE(p.recorder.waitFor(mended ? "eof" : "error"));
    api.stop();
    EXPECT_EQ(p.script.opened, 1 + reopens) << slowMs;
    EXPECT_EQ(p.recorder.count("error:" + code(RK_ERROR_FFMPEG_IO)), mended ? 0 : 1) << slowMs;
  }
}

TEST(DemuxerRecoveryLimit, TwoOverTheLifeOfOnDemandContentAndFiftyForLive) {
  for (const auto& [durationUs, limit] : std::vector<std::pair<int64_t, int>>{{10000000, 2}, {0, 50}}) {
    Player p(RK_TRACK_TYPE_VIDEO);
    p.script.durationUs = durationUs;
    // Each failure is mended by one re-open until the limit is spent.
    for (int i = 0; i < 55; ++i) {
      p.script.reads.push_back(ScriptStep{RK_OK, RK_MEDIA_TYPE_VIDEO, i * 40000, i == 0});
      p.script.reads.push_back(ScriptStep{RK_ERROR_FFMPEG_IO});
    }
    RkDemuxerThreadAPI& api = p.start();
    ASSERT_EQ(api.prepare(oneClip(), p.params), RK_OK);
    ASSERT_EQ(api.startAsync(), RK_OK);
    ASSERT_TRUE(p.recorder.waitFor("error"));
    api.stop();
    EXPECT_EQ(p.script.opened, 1 + limit) << durationUs;
    EXPECT_EQ(p.recorder.count("error:" + code(RK_ERROR_FFMPEG_IO)), 1) << durationUs;
    int videoPackets = 0;
    for (const LevelQueue::Written& w : p.queue.written()) videoPackets += w.size != 0;
    EXPECT_EQ(videoPackets, limit + 1) << "one packet before each failure";
  }
}

TEST(DemuxerRecoveryLimit, ReadErrorGetsTwoTriesAtMostEvenOnLiveContent) {
  Player p(RK_TRACK_TYPE_VIDEO);
  p.script.durationUs = 0;  // live: the life limit of 50 is far
  p.script.reads = {ScriptStep{RK_OK, RK_MEDIA_TYPE_VIDEO, 0, true}, ScriptStep{RK_ERROR_FFMPEG_IO}};
  p.script.openResults = {{RK_OK}, {RK_ERROR_FFMPEG_IO}, {RK_ERROR_FFMPEG_IO}, {RK_ERROR_FFMPEG_IO}};
  RkDemuxerThreadAPI& api = p.start();
  ASSERT_EQ(api.prepare(oneClip(), p.params), RK_OK);
  ASSERT_EQ(api.startAsync(), RK_OK);
  ASSERT_TRUE(p.recorder.waitFor("error"));
  api.stop();
  EXPECT_EQ(p.script.opened, 3);  // the open and two re-opens at the last pts
  EXPECT_EQ(p.script.reopenedAt[1], (std::pair<int64_t, int>{0, SEEK_MODE_ACCURATE_POSITION}));
  EXPECT_EQ(p.recorder.count("error:" + code(RK_ERROR_FFMPEG_IO)), 1);
}

// The player is paused while the read numbered `pausedRead` fails.
class PausedAtRead : public IRkDemuxerPollStateCallback {
 public:
  PausedAtRead(Script& script, int pausedRead) : m_script(script), m_pausedRead(pausedRead) {}
  bool isPausedByOutside() override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    return m_script.reads_done == m_pausedRead;
  }

 private:
  Script& m_script;
  int m_pausedRead;
};

TEST(DemuxerRecoveryLimit, AnErrorMetWhilePausedIsNotRetriedAndStartsTheCountAgain) {
  ManualCoreClock clock;
  Script script;
  Recorder recorder;
  LevelQueue queue(10000000);
  // Reads 2 and 4 fail and spend the two re-opens; read 6 fails while the
  // player is paused; 8 and 10 are mended again; 12 is reported.
  for (int i = 0; i < 7; ++i) {
    script.reads.push_back(ScriptStep{RK_OK, RK_MEDIA_TYPE_VIDEO, i * 40000, i == 0});
    script.reads.push_back(ScriptStep{RK_ERROR_FFMPEG_IO});
  }
  PausedAtRead paused(script, 6);
  RkDemuxerOpenParams params;
  params.packetQueue = &queue;
  params.config.pDemuxEventCb = &recorder;
  params.config.pPollStateCb = &paused;
  params.bufferStrategyConfig.type = rk_buffer_strategy::RK_BUFFER_STRATEGY_UNABLE;
  RkDemuxerThread thread(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_VIDEO, factoryFor(script));
  auto* wrapper = new RkDemuxerThread::OpenParamsWrapper();
  wrapper->track = oneClip();
  wrapper->params = params;
  RkMessageQueue::MessageBlock prepare;
  prepare.msgType = MSG_PREPARE;
  prepare.bSync = true;
  prepare.pParamsObject = wrapper;
  ASSERT_EQ(thread.messageQueue()->postMessage(prepare, RkMessageQueue::kNormalList, RkMessageQueue::kAppend), RK_OK);
  RkMessageQueue::MessageBlock start;
  start.msgType = MSG_START;
  thread.messageQueue()->postMessage(start, RkMessageQueue::kNormalList, RkMessageQueue::kAppend);
  ASSERT_TRUE(recorder.waitFor("error"));
  EXPECT_EQ(script.opened, 5);  // the open and four re-opens
  EXPECT_EQ(recorder.count("error:" + code(RK_ERROR_FFMPEG_IO)), 1);
  std::lock_guard<std::mutex> lock(script.mutex);
  EXPECT_EQ(script.reads_done, 12);
}

// ------------------------------------------------------ audio-track switch

struct SeparateCase {
  const char* name;
  int64_t frameUs;
  std::vector<ScriptStep> container;
  std::vector<int64_t> separatePts;
  std::vector<std::pair<int, int64_t>> written;  // (size, pts) of the written audio packets
  int containerReads;
  int separateReads;
};

ScriptStep audioAt(int64_t pts, uint32_t flags = 0) {
  ScriptStep s{RK_OK, RK_MEDIA_TYPE_AUDIO, pts};
  s.startingFlags = flags;
  return s;
}

constexpr int kMain = 100;
constexpr int kSep = 200;

class DemuxerSeparateAudioTrack : public testing::TestWithParam<SeparateCase> {};

TEST_P(DemuxerSeparateAudioTrack, ReplacesTheContainersAudioInStep) {
  const SeparateCase& c = GetParam();
  Player p(RK_TRACK_TYPE_AUDIO);
  p.script.frameUs = c.frameUs;
  p.script.reads.assign(c.container.begin(), c.container.end());
  for (int64_t pts : c.separatePts) p.script.sources["dub"].push_back(audioAt(pts));
  p.params.config.separateAudioTracks = {clipAt("dub", 50)};
  p.params.config.startAudioUniqueId = 50;
  p.params.config.startAudioSwitchIndex = 9;
  RkDemuxerThreadAPI& api = p.start();
  ASSERT_EQ(api.prepare(oneClip(), p.params), RK_OK);
  ASSERT_EQ(api.startAsync(), RK_OK);
  ASSERT_TRUE(p.recorder.waitFor("eof"));
  api.stop();

  EXPECT_EQ(p.queue.audio(), c.written);
  std::lock_guard<std::mutex> lock(p.script.mutex);
  EXPECT_EQ(p.script.readsByPath[kMainPath], c.containerReads);
  EXPECT_EQ(p.script.readsByPath["dub"], c.separateReads);
  // Asked for at prepare: opened at the first audio packet, answered once.
  ASSERT_EQ(p.script.opens.size(), 2u);
  const Script::Open& dub = p.script.opens[1];
  EXPECT_EQ(dub.path, "dub");
  EXPECT_EQ(dub.trackType, RK_TRACK_TYPE_AUDIO);
  EXPECT_EQ(dub.startPosUs, c.container.front().pts);
  EXPECT_EQ(dub.seekMode, SEEK_MODE_DEFAULT);
  EXPECT_EQ(dub.startingFlags, RkAVDataStartingEvent::TRACK_SWITCH_POINT);
  EXPECT_EQ(dub.trackSwitchPoint, 9);
  EXPECT_EQ(p.recorder.count("trackSwitchEnd:1:9"), 1);
  EXPECT_EQ(p.recorder.count("trackSwitchEnd"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DemuxerSeparateAudioTrack,
    testing::Values(
        SeparateCase{"InStepOneForOne", 40000, {audioAt(0), audioAt(40000), audioAt(80000)},
                     {0, 40000, 80000, 120000}, {{kSep, 0}, {kSep, 40000}, {kSep, 80000}}, 4, 3},
        // Once in step, container packets earlier than the last separate one
        // are dropped without reading the separate track (80 ms here).
        SeparateCase{"AheadDropsEarlierContainerPackets", 40000,
                     {audioAt(0), audioAt(40000), audioAt(80000), audioAt(120000), audioAt(160000), audioAt(200000)},
                     {0, 120000, 160000, 200000}, {{kSep, 0}, {kSep, 120000}, {kSep, 160000}, {kSep, 200000}}, 6, 5},
        // Lagging separate packets are read on their own and dropped until
        // one is in step; the container packet met meanwhile is not written.
        SeparateCase{"LaggingPacketsAreDroppedUntilInStep", 40000, {audioAt(0), audioAt(40000), audioAt(80000)},
                     {-80000, -40000, 0, 40000, 80000}, {{kSep, 0}, {kSep, 40000}, {kSep, 80000}}, 4, 5},
        // Without a container frame duration nothing is ever in step: equal
        // pts lag (dropped), earlier container pts are ahead (written).
        SeparateCase{"ZeroFrameDurationIsNeverInStep", 0, {audioAt(0), audioAt(40000), audioAt(80000)},
                     {0, 40000, 80000, 120000}, {{kSep, 40000}, {kSep, 80000}, {kSep, 120000}}, 4, 4},
        // After the container's loop start every separate packet lags: the
        // separate track is read on its own to its end.
        SeparateCase{"LoopStartMakesTheSeparateTrackLag", 40000,
                     {audioAt(0), audioAt(40000, RkAVDataStartingEvent::LOOPBACK_START), audioAt(80000),
                      audioAt(120000)},
                     {0, 40000, 80000, 120000}, {{kSep, 0}, {kSep, 40000}, {kSep, 80000}, {kSep, 120000}}, 2, 5}),
    [](const testing::TestParamInfo<SeparateCase>& info) { return info.param.name; });

TEST(DemuxerAudioTrackSwitch, InternalSameAndSeparateTargets) {
  Player p(RK_TRACK_TYPE_AUDIO);
  RkDemuxerTrackInfo first;
  first.streamIndex = 1;
  first.selected = true;
  RkDemuxerTrackInfo second;
  second.streamIndex = 2;
  p.script.audioTracks = {first, second};  // unique ids 100 and 101
  p.script.reads = {audioAt(0), ScriptStep{RK_OK, RK_MEDIA_TYPE_AUDIO, 40000, false, 40000, 0, 3000}};
  p.script.sources["dub"] = {audioAt(40000)};
  RkDemuxerThreadAPI& api = p.start();
  ASSERT_EQ(api.prepare(oneClip(), p.params), RK_OK);
  // The track in use: answered at once, nothing changes.
  api.switchAudioTrackAsync(100, 3);
  // Another internal track: the demuxer selects its stream.
  api.switchAudioTrackAsync(101, 4);
  // A separate track: opened by the read loop once the buffer is full
  // enough or the time-out passed (here at the second packet, 3 s later),
  // answered by the new track's switch mark, not by a callback.
  api.addAudioTrackAsync(clipAt("dub", 50));
  api.switchAudioTrackAsync(50, 5);
  ASSERT_EQ(api.startAsync(), RK_OK);
  ASSERT_TRUE(p.recorder.waitFor("eof"));
  api.stop();

  EXPECT_EQ(p.recorder.count("trackSwitchEnd:1:3"), 1);
  EXPECT_EQ(p.recorder.count("trackSwitchEnd"), 1);
  EXPECT_EQ(p.recorder.count("trackSwitchFail"), 0);
  EXPECT_EQ(p.script.selectInternalLog, (std::vector<std::vector<int>>{{1, 1, -1}, {1, 2, 4}}));
  ASSERT_EQ(p.script.opens.size(), 2u);
  EXPECT_EQ(p.script.opens[1].path, "dub");
  EXPECT_EQ(p.script.opens[1].startPosUs, 40000);
  EXPECT_EQ(p.script.opens[1].trackSwitchPoint, 5);
  EXPECT_EQ(p.queue.audio(), (std::vector<std::pair<int, int64_t>>{{kMain, 0}, {kSep, 40000}}));
}

TEST(DemuxerAudioTrackSwitch, AFailedSwitchIsReportedAndStopsReading) {
  for (const auto& [target, failure] :
       std::vector<std::pair<int, int>>{{77, RK_ERROR_GENERAL_INVALID_ARG}, {50, RK_ERROR_HTTP_NOT_FOUND}}) {
    Player p(RK_TRACK_TYPE_AUDIO);
    p.script.reads = {ScriptStep{RK_OK, RK_MEDIA_TYPE_AUDIO, 0, false, 40000, 0, 3000}, audioAt(40000)};
    p.script.pathOpenResults["dub"] = {RK_ERROR_HTTP_NOT_FOUND};
    RkDemuxerThreadAPI& api = p.start();
    ASSERT_EQ(api.prepare(oneClip(), p.params), RK_OK);
    api.addAudioTrackAsync(clipAt("dub", 50));
    api.switchAudioTrackAsync(target, 6);
    ASSERT_EQ(api.startAsync(), RK_OK);
    ASSERT_TRUE(p.recorder.waitFor("trackSwitchFail"));
    api.stop();  // returns once the worker has handled it: the step is over
    EXPECT_EQ(p.recorder.count("trackSwitchFail:1:6:" + code(failure)), 1) << target;
    std::lock_guard<std::mutex> lock(p.script.mutex);
    EXPECT_EQ(p.script.readsByPath[kMainPath], 1) << "idle after the failure";
    EXPECT_EQ(p.recorder.count("eof"), 0);
  }
}

// A short clip is read to its end long before the switch conditions hold:
// the switch is still carried out, where the input ended, and answered by a
// callback, whether it was asked for after the end or was waiting at it.
TEST(DemuxerAudioTrackSwitch, AtTheEndOfInputAPendingSwitchIsCarriedOutAndAnswered) {
  for (const bool askedAfterTheEnd : {true, false}) {
    SCOPED_TRACE(askedAfterTheEnd ? "asked after the end" : "waiting at the end");
    Player p(RK_TRACK_TYPE_AUDIO);
    p.script.reads = {audioAt(0), audioAt(40000)};
    p.script.sources["dub"] = {audioAt(40000)};
    RkDemuxerThreadAPI& api = p.start();
    ASSERT_EQ(api.prepare(oneClip(), p.params), RK_OK);
    api.addAudioTrackAsync(clipAt("dub", 50));
    if (askedAfterTheEnd) {
      ASSERT_EQ(api.startAsync(), RK_OK);
      ASSERT_TRUE(p.recorder.waitFor("eof"));
      api.switchAudioTrackAsync(50, 7);
    } else {
      api.switchAudioTrackAsync(50, 7);
      ASSERT_EQ(api.startAsync(), RK_OK);
    }
    ASSERT_TRUE(p.recorder.waitFor("trackSwitchEnd"));
    api.stop();
    EXPECT_EQ(p.recorder.count("trackSwitchEnd:1:7"), 1);
    EXPECT_EQ(p.recorder.count("trackSwitchEnd"), 1);
    EXPECT_EQ(p.recorder.count("trackSwitchFail"), 0);
    ASSERT_EQ(p.script.opens.size(), 2u);
    EXPECT_EQ(p.script.opens[1].path, "dub");
    EXPECT_EQ(p.script.opens[1].startPosUs, 40000);
    EXPECT_EQ(p.script.opens[1].trackSwitchPoint, 7);
    // Nothing is read after the end: the queue holds the container's audio.
    EXPECT_EQ(p.queue.audio(), (std::vector<std::pair<int, int64_t>>{{kMain, 0}, {kMain, 40000}}));
  }

  // A track that cannot be opened at the end is reported as a failed switch.
  Player q(RK_TRACK_TYPE_AUDIO);
  q.script.reads = {audioAt(0)};
  q.script.pathOpenResults["dub"] = {RK_ERROR_HTTP_NOT_FOUND};
  RkDemuxerThreadAPI& failing = q.start();
  ASSERT_EQ(failing.prepare(oneClip(), q.params), RK_OK);
  failing.addAudioTrackAsync(clipAt("dub", 50));
  ASSERT_EQ(failing.startAsync(), RK_OK);
  ASSERT_TRUE(q.recorder.waitFor("eof"));
  failing.switchAudioTrackAsync(50, 8);
  ASSERT_TRUE(q.recorder.waitFor("trackSwitchFail"));
  failing.stop();
  EXPECT_EQ(q.recorder.count("trackSwitchFail:1:8:" + code(RK_ERROR_HTTP_NOT_FOUND)), 1);
  EXPECT_EQ(q.recorder.count("trackSwitchEnd"), 0);
}

TEST(DemuxerAudioTrackSwitch, ASeekCarriesOutAPendingSwitchAndRepositionsTheSeparateTrack) {
  Player p(RK_TRACK_TYPE_AUDIO);
  p.script.reads = {audioAt(3000000)};
  p.script.sources["dub"] = {audioAt(3000000)};
  p.params.config.separateAudioTracks = {clipAt("dub", 50)};
  p.params.config.startAudioUniqueId = 50;
  RkDemuxerThreadAPI& api = p.start();
  ASSERT_EQ(api.prepare(oneClip(), p.params), RK_OK);
  // The switch asked for at prepare is carried out by the seek, at its
  // position; the next seek only marks the separate track for a seek to the
  // first container audio packet after it. (A seek waiting replaces the
  // one before it, so each is answered before the next is posted.)
  ASSERT_EQ(api.seekAsync(2000000, SEEK_MODE_DEFAULT, 11), RK_OK);
  ASSERT_TRUE(p.recorder.waitFor("seekComplete:11"));
  ASSERT_EQ(api.seekAsync(2900000, SEEK_MODE_DEFAULT, 12), RK_OK);
  ASSERT_TRUE(p.recorder.waitFor("seekComplete:12"));
  ASSERT_EQ(api.startAsync(), RK_OK);
  ASSERT_TRUE(p.recorder.waitFor("eof"));
  api.stop();
  EXPECT_EQ(p.recorder.count("seekComplete:11:0"), 1);
  ASSERT_EQ(p.script.opens.size(), 2u) << "the separate track is opened once";
  EXPECT_EQ(p.script.opens[1].path, "dub");
  EXPECT_EQ(p.script.opens[1].startPosUs, 2000000);
  EXPECT_EQ(p.script.seekLog, (std::vector<std::pair<std::string, int64_t>>{
                                  {kMainPath, 2000000}, {kMainPath, 2900000}, {"dub", 3000000}}));
  EXPECT_EQ(p.queue.audio(), (std::vector<std::pair<int, int64_t>>{{kSep, 3000000}}));

  // A pending switch that fails turns the seek into an error.
  Player q(RK_TRACK_TYPE_AUDIO);
  q.params.config.startAudioUniqueId = 77;
  RkDemuxerThreadAPI& failing = q.start();
  ASSERT_EQ(failing.prepare(oneClip(), q.params), RK_OK);
  ASSERT_EQ(failing.seekAsync(1000000, SEEK_MODE_DEFAULT, 13), RK_OK);
  ASSERT_TRUE(q.recorder.waitFor("error"));
  failing.stop();
  EXPECT_EQ(q.recorder.count("error:" + code(RK_ERROR_GENERAL_INVALID_ARG)), 1);
  EXPECT_EQ(q.recorder.count("seekComplete"), 0);

  // A seek that failed is not turned into a success by the audio switch.
  Player r(RK_TRACK_TYPE_AUDIO);
  r.script.seekResults = {RK_ERROR_FFMPEG_INVALID_DATA};
  r.params.config.separateAudioTracks = {clipAt("dub", 50)};
  r.params.config.startAudioUniqueId = 50;
  RkDemuxerThreadAPI& broken = r.start();
  ASSERT_EQ(broken.prepare(oneClip(), r.params), RK_OK);
  ASSERT_EQ(broken.seekAsync(1000000, SEEK_MODE_DEFAULT, 14), RK_OK);
  ASSERT_TRUE(r.recorder.waitFor("error"));
  broken.stop();
  EXPECT_EQ(r.recorder.count("error:" + code(RK_ERROR_FFMPEG_INVALID_DATA)), 1);
  EXPECT_EQ(r.recorder.count("seekComplete"), 0);
}

}  // namespace
