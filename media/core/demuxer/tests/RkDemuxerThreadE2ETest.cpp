// The demuxer thread with the real track demuxer against a file server that
// misbehaves on cue (media/core/testing/fault_http_server.py): a connection cut
// mid-file is recovered at the last pts and the track plays to its end; a
// server gone for good ends in onError; a 404 at open is tried three times;
// a server pausing mid-file empties the buffer and buffering ends at the
// strategy's threshold; HLS plays as ffprobe lists it. Two consumer threads
// play the packets out at their pace, as the player would. Media are made by
// ffmpeg at test time and compared with ffprobe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/core/demuxer/IRkDemuxerEventCallback.h"
#include "media/core/demuxer/RkDemuxerThreadAPI.h"
#include "media/core/queues/RkDemuxerPacketQueue.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkDecodeTestMedia.h"
#include "media/core/testing/RkDemuxerTestSetup.h"
#include "media/core/testing/RkSampleFolder.h"
#include "media/core/testing/RkScriptedTrackDemuxer.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "media/core/utils/RkTimeUtils.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace std::chrono_literals;
using vantel::testing::ChildProcess;
using vantel::testing::runProcess;

const std::string kCache = "rkcore-demuxer-thread-media-v3";
constexpr auto kGuard = 120s;

// The first case of this program to run in a build folder makes the three
// clips below (7-8 s of processor time, mostly x264 on the noisy one), so
// that case takes over 10 s on two loaded cores, whichever it is; with the
// clips made, the cases without a timed pause take under a second of it.
class Media : public testing::Environment {
 public:
  void SetUp() override {
    av_log_set_level(AV_LOG_QUIET);
    rkcore::testing::makeSampleFolderOnce(kCache, [](const std::string& w) {
      const auto made = runProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=size=320x240:rate=25:duration=6", "-f", "lavfi", "-i",
                                    "sine=frequency=440:sample_rate=44100:duration=6", "-c:v", "libx264", "-bf", "0",
                                    "-g", "25", "-c:a", "aac", "-movflags", "+faststart", w + "cut.mp4"});
      ASSERT_EQ(made.status, 0) << made.describe();
      // About 1 MB per second (noise does not compress): the socket buffers
      // between the server and the reader hold only a fraction of a second,
      // so a pause of the server shows at the reader.
      const auto dense = runProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=320x240:rate=25:duration=6,noise=alls=60:allf=t", "-f", "lavfi",
                                     "-i", "sine=frequency=440:sample_rate=44100:duration=6", "-c:v", "libx264", "-bf",
                                     "0", "-g", "25", "-c:a", "aac", "-movflags", "+faststart", w + "dense.mp4"});
      ASSERT_EQ(dense.status, 0) << dense.describe();
      const auto hls = runProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=320x240:rate=25:duration=6", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=44100:duration=6", "-c:v", "libx264", "-bf", "0",
                                   "-g", "25", "-c:a", "aac", "-f", "hls", "-hls_time", "2", "-hls_playlist_type",
                                   "vod", "-hls_segment_filename", w + "seg%d.ts", w + "vod.m3u8"});
      ASSERT_EQ(hls.status, 0) << hls.describe();
    });
  }
};

[[maybe_unused]] testing::Environment* const kMedia = testing::AddGlobalTestEnvironment(new Media);

std::string folder() { return std::filesystem::absolute(kCache).string(); }

// ffprobe's packets: stream index -> sorted pts (us) and the key frames.
struct Probe {
  std::map<int, std::vector<int64_t>> pts;
  std::set<int64_t> videoKeys;
};

Probe probe(const std::string& file) {
  Probe p;
  for (const rkcore::testing::ProbedPacket& packet : rkcore::testing::probePackets(file)) {
    p.pts[packet.stream].push_back(packet.ptsUs);
    if (packet.stream == 0 && packet.key) p.videoKeys.insert(packet.ptsUs);
  }
  for (auto& [index, list] : p.pts) std::sort(list.begin(), list.end());
  return p;
}

struct Server {
  explicit Server(std::vector<std::string> rules) {
    const char* dir = std::getenv("VANTEL_RKCORE_TESTING_DIR");
    std::vector<std::string> argv = {"/usr/bin/python3", "-u",
                                     std::string(dir ? dir : "media/core/testing") + "/fault_http_server.py", folder()};
    argv.insert(argv.end(), rules.begin(), rules.end());
    child = std::make_unique<ChildProcess>(argv);
    const auto line = child->waitForLine("port ");
    if (line) port = std::stoi(line->substr(5));
  }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + name; }
  int requests(const std::string& name) const {
    const auto counted = runProcess({"curl", "-s", url("__count?path=/" + name)});
    return counted.out.empty() ? -1 : std::stoi(counted.out);
  }
  std::unique_ptr<ChildProcess> child;
  int port = 0;
};

// Plays the packets out as a player would: nothing before first buffering
// ends, each packet at its presentation time divided by the playback rate (on
// a steady clock, from the first packet on), and nothing while the thread
// reports buffering; time spent buffering or waiting for a late packet shifts
// the rest.
class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Pacer(int rate) : m_rate(rate) {}
  void hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_held) return;
    m_held = true;
    m_heldSince = Clock::now();
  }
  void release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_held) return;
    m_held = false;
    if (m_started) m_shift += Clock::now() - m_heldSince;
    m_cond.notify_all();
  }
  // Returns at the packet's time, or at once when stopped.
  void present(int64_t ptsUs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopped) {
      if (m_held) {
        m_cond.wait(lock);
        continue;
      }
      if (!m_started) {
        m_started = true;
        m_start = Clock::now();
        m_originUs = ptsUs;
      }
      const auto due = m_start + m_shift + std::chrono::microseconds((ptsUs - m_originUs) / m_rate);
      const auto now = Clock::now();
      if (now >= due) {
        // Late (the queue ran dry): playback waited for it, it never
        // hurries to catch up.
        m_shift += now - due;
        return;
      }
      m_cond.wait_until(lock, due);
    }
  }
  void stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
    m_cond.notify_all();
  }

 private:
  const int m_rate;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_held = true;  // until first buffering is done
  bool m_started = false;
  bool m_stopped = false;
  Clock::time_point m_heldSince = Clock::now();
  Clock::time_point m_start;
  Clock::duration m_shift{};
  int64_t m_originUs = 0;
};

// Records every callback (the scripted tests' recorder) and plays the
// player's part in buffering: playback holds while the thread buffers.
class Recorder : public scripted_demux::Recorder {
 public:
  explicit Recorder(Pacer& pacer) : m_pacer(pacer) {}
  void onFirstBufferingDone(int track) override {
    scripted_demux::Recorder::onFirstBufferingDone(track);
    m_pacer.release();
  }
  void onBufferEmpty(int track) override {
    scripted_demux::Recorder::onBufferEmpty(track);
    m_pacer.hold();
  }
  void onBufferingDone(int track) override {
    scripted_demux::Recorder::onBufferingDone(track);
    if (atBufferingDone) atBufferingDone();
    m_pacer.release();
  }
  bool waitFor(const std::string& prefix) { return scripted_demux::Recorder::waitFor(prefix, 1, kGuard); }
  // Runs on the worker thread when buffering ends, before playback resumes.
  std::function<void()> atBufferingDone;

 private:
  Pacer& m_pacer;
};

// One delivered item of a stream queue.
struct Item {
  bool packet;
  int64_t pts;
  uint32_t starting;
  uint32_t ending;
};

// Reads one stream of the queue at the packets' pace until its end-of-stream
// or until stopped.
void consume(RkDemuxerPacketQueue& queue, Pacer& pacer, bool video, std::vector<Item>& out) {
  while (true) {
    RkPacketWrapper wrapper;
    const int result = video ? queue.readVideoPacket(wrapper) : queue.readAudioPacket(wrapper);
    if (result == RK_ERROR_GENERAL_USER_INTERRUPT) return;
    if (result != RK_OK) continue;
    out.push_back({wrapper.packet != nullptr, wrapper.packet ? wrapper.packet->pts : 0,
                   wrapper.startingEvent.typeFlags, wrapper.endingEvent.typeFlags});
    if (wrapper.endingEvent.typeFlags & RkAVDataEndingEvent::EOS) return;
    if (wrapper.packet) pacer.present(wrapper.packet->pts);
  }
}

// A player at double rate, the pace of the tests whose checks hold at any
// pace (what was delivered, in which order, with which marks): it halves
// their wall time. The stall test plays at rate 1, the pace its pause was
// sized for.
constexpr int kDoubleRate = 2;

struct Playback {
  explicit Playback(int64_t capacityUs = 10000000, int rate = kDoubleRate)
      : pacer(rate),
        recorder(pacer),
        queue(0, 0, RK_TRACK_TYPE_AV, capacityUs, capacityUs),
        params(rkcore::testing::queueOpenParams(queue, &recorder)) {
    queue.start();
  }
  ~Playback() {
    pacer.stop();
    queue.stop();
    if (videoReader.joinable()) videoReader.join();
    if (audioReader.joinable()) audioReader.join();
  }
  // The two consumer threads; stopping the queue or the end of each stream
  // ends them.
  void startReaders() {
    videoReader = std::thread([this] { consume(queue, pacer, true, video); });
    audioReader = std::thread([this] { consume(queue, pacer, false, audio); });
  }
  void joinReaders() {
    videoReader.join();
    audioReader.join();
  }
  void stopReaders() {
    pacer.stop();
    queue.stop();
    joinReaders();
  }
  Pacer pacer;
  Recorder recorder;
  RkDemuxerPacketQueue queue;
  RkDemuxerOpenParams params;
  std::vector<Item> audio;
  std::vector<Item> video;
  std::thread videoReader;
  std::thread audioReader;
};

// The packets' pts of a list, from `from` on.
std::vector<int64_t> ptsOf(const std::vector<Item>& items, size_t from, size_t to) {
  std::vector<int64_t> out;
  for (size_t i = from; i < to && i < items.size(); ++i) {
    if (items[i].packet) out.push_back(items[i].pts);
  }
  return out;
}

size_t discontinuity(const std::vector<Item>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].packet && (items[i].starting & RkAVDataStartingEvent::PTS_DISCONTINUOUS)) return i;
  }
  return items.size();
}

// Over 10 s on loaded machines: most of it is the demuxer waiting out the cut
// connection and opening it again (about 1 s of processor time in 4.5 s).
TEST(RkDemuxerThreadE2E, ACutConnectionIsRecoveredAtTheLastPtsAndPlaysToTheEnd) {
  const Probe reference = probe(folder() + "/cut.mp4");
  ASSERT_EQ(reference.pts.size(), 2u);
  Server server({"--cut", "/cut.mp4:1:150000"});
  ASSERT_GT(server.port, 0);
  Playback p;
  RkDemuxerThreadAPI api(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV);
  ASSERT_EQ(api.prepare(rkcore::testing::singleClipTrack(server.url("cut.mp4")), p.params), RK_OK);
  p.startReaders();
  ASSERT_EQ(api.startAsync(), RK_OK);
  ASSERT_TRUE(p.recorder.waitFor("eof"));
  p.joinReaders();
  api.stop();
  EXPECT_EQ(p.recorder.count("error"), 0);
  EXPECT_GE(server.requests("cut.mp4"), 2);

  // On the track timeline (here the file's own) against ffprobe.
  auto near = [](const std::multiset<int64_t>& set, int64_t t) {
    // ffprobe prints times rounded to the microsecond; the core may truncate.
    return set.count(t) + set.count(t - 1) + set.count(t + 1);
  };
  int64_t lastRead = RK_NOPTS;  // P: the last pts read before the cut
  for (const auto* items : {&p.video, &p.audio}) {
    const std::vector<int64_t> before = ptsOf(*items, 0, discontinuity(*items));
    if (!before.empty()) lastRead = std::max(lastRead, before.back());
  }
  for (const auto& [stream, items] : {std::pair<int, const std::vector<Item>*>{0, &p.video}, {1, &p.audio}}) {
    const std::vector<int64_t>& expected = reference.pts.at(stream);
    const size_t mark = discontinuity(*items);
    ASSERT_LT(mark, items->size()) << "stream " << stream << " has no restart mark";
    const std::vector<int64_t> before = ptsOf(*items, 0, mark);
    const std::vector<int64_t> after = ptsOf(*items, mark, items->size());
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    // Before the mark: ffprobe's packets in order up to the cut.
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_NEAR(before[i], expected[i], 1) << "stream " << stream << " packet " << i;
    }
    // After: video from the key frame at or before P, audio from its first
    // packet at or after P.
    if (stream == 0) {
      const auto key = std::prev(reference.videoKeys.upper_bound(lastRead + 1));
      EXPECT_NEAR(after.front(), *key, 1) << "video restarts at the key frame at or before " << lastRead;
    } else {
      const auto first = std::lower_bound(expected.begin(), expected.end(), lastRead - 1);
      ASSERT_NE(first, expected.end());
      EXPECT_NEAR(after.front(), *first, 1) << "audio restarts at its first packet at or after " << lastRead;
    }
    // Nothing missing; only the restart's repeats doubled.
    std::multiset<int64_t> delivered(before.begin(), before.end());
    delivered.insert(after.begin(), after.end());
    for (int64_t t : expected) {
      EXPECT_GE(near(delivered, t), 1u) << "stream " << stream << " misses " << t;
    }
    for (int64_t t : after) {
      if (t > before.back() + 1) {
        EXPECT_EQ(near(delivered, t), 1u) << "stream " << stream << " doubles " << t;
      }
    }
  }
}

TEST(RkDemuxerThreadE2E, AServerGoneForGoodEndsInOneErrorOnceTheQueueDrained) {
  RkCoreLogCapture log(RK_LOG_LEVEL_INFO);
  Server server({"--cut", "/cut.mp4:1:150000", "--stop-after-cut"});
  ASSERT_GT(server.port, 0);
  Playback p;
  RkDemuxerThreadAPI api(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV);
  ASSERT_EQ(api.prepare(rkcore::testing::singleClipTrack(server.url("cut.mp4")), p.params), RK_OK);
  p.startReaders();
  ASSERT_EQ(api.startAsync(), RK_OK);
  ASSERT_TRUE(p.recorder.waitFor("error"));
  EXPECT_EQ(p.queue.getAudioPacketCnt() + p.queue.getVideoPacketCnt(), 0) << "reported once drained";
  api.stop();
  p.stopReaders();
  EXPECT_EQ(p.recorder.count("error"), 1);
  EXPECT_EQ(p.recorder.count("eof"), 0);
  const std::vector<std::string> events = p.recorder.events();
  const auto error = std::find_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("error:", 0) == 0; });
  ASSERT_NE(error, events.end());
  EXPECT_TRUE(isNetworkError(std::stoi(error->substr(6)))) << *error;
  // Two re-opens, both refused; later read errors find the limit spent.
  // After the report the thread reads no more (it is idle until stopped).
  int refused = 0;
  bool limitReached = false;
  bool reported = false;
  int readsAfterReport = 0;
  for (const RkCoreLogLine& line : log.take()) {
    refused += line.text.find("tryRecoverNetworkError failed to open the new data source") != std::string::npos;
    limitReached = limitReached || line.text.find("tryRecoverNetworkError reach max cnt") != std::string::npos;
    if (reported && (line.text.find("Failed to read next packet") != std::string::npos ||
                     line.text.find("tryRecoverNetworkError") != std::string::npos)) {
      ++readsAfterReport;
    }
    reported = reported || line.text.find("Report the error") != std::string::npos;
  }
  EXPECT_EQ(refused, 2);
  EXPECT_TRUE(limitReached);
  EXPECT_TRUE(reported);
  EXPECT_EQ(readsAfterReport, 0);
}

TEST(RkDemuxerThreadE2E, AStallEmptiesTheBufferAndTheNormalStrategyEndsBufferingAtItsThreshold) {
  const Probe reference = probe(folder() + "/dense.mp4");
  // A pause of the server mid-file with a 1 s queue: playback drains the
  // queue. The demuxer sees the empty queue only once its read returns, so
  // the pause must outlast the queue with room to spare for readers slowed
  // by a busy machine (at 2 s, two runs in eighteen failed on a saturated
  // one; at 4 s none).
  Server server({"--stall", "/dense.mp4:1:3000000:4000"});
  ASSERT_GT(server.port, 0);
  Playback p(1000000, 1);
  constexpr int64_t kThresholdUs = 500000;
  p.params.config.nPreLoadPacketDurationUs = kThresholdUs;
  p.params.bufferStrategyConfig.type = rk_buffer_strategy::RK_BUFFER_STRATEGY_NORMAL;
  p.params.bufferStrategyConfig.minBufferingPacketDurationUs = kThresholdUs;
  std::vector<int64_t> levelsAtDone;
  p.recorder.atBufferingDone = [&] {
    levelsAtDone.push_back(std::max(p.queue.getAudioBufferedDurationUs(), p.queue.getVideoBufferedDurationUs()));
  };
  RkDemuxerThreadAPI api(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV);
  ASSERT_EQ(api.prepare(rkcore::testing::singleClipTrack(server.url("dense.mp4")), p.params), RK_OK);
  p.startReaders();
  ASSERT_EQ(api.startAsync(), RK_OK);
  ASSERT_TRUE(p.recorder.waitFor("eof"));
  p.joinReaders();
  api.stop();

  const std::vector<std::string> events = p.recorder.events();
  std::string joined;
  for (const std::string& e : events) joined += e + " ";
  // Preparing, the first packets, first buffering, the stall's buffering,
  // the end (which repeats while the end-of-stream waits for room).
  const std::vector<std::string> expected = {
      "prepareStart", "fileOpen",  "fileOpened", "audioParams",        "videoParams", "containerParams",
      "duration",     "trackSelected:100", "firstFrame", "syncFrame", "firstBufferingDone", "bufferEmpty",
      "bufferingDone"};
  ASSERT_GT(events.size(), expected.size()) << joined;
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + expected.size()), expected) << joined;
  for (size_t i = expected.size(); i < events.size(); ++i) EXPECT_EQ(events[i], "eof") << joined;
  ASSERT_EQ(levelsAtDone.size(), 1u);
  EXPECT_GE(levelsAtDone.front(), kThresholdUs);
  // Nothing lost or doubled by the stall.
  EXPECT_EQ(ptsOf(p.video, 0, p.video.size()).size(), reference.pts.at(0).size());
  EXPECT_EQ(ptsOf(p.audio, 0, p.audio.size()).size(), reference.pts.at(1).size());
}

TEST(RkDemuxerThreadE2E, NotFoundAtOpenIsTriedThreeTimesAndReported) {
  Server server({"--not-found", "/cut.mp4"});
  ASSERT_GT(server.port, 0);
  Playback p;
  RkDemuxerThreadAPI api(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV);
  ASSERT_EQ(api.prepareAsync(rkcore::testing::singleClipTrack(server.url("cut.mp4")), p.params), RK_OK);
  ASSERT_TRUE(p.recorder.waitFor("prepareComplete"));
  api.stop();
  EXPECT_EQ(p.recorder.count("prepareComplete:" + std::to_string(RK_ERROR_HTTP_NOT_FOUND)), 1);
  EXPECT_EQ(server.requests("cut.mp4"), 3);
}

// Plays a source to its end through the thread; the items of both streams.
void playToEnd(Playback& p, const std::string& url) {
  RkDemuxerThreadAPI api(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV);
  ASSERT_EQ(api.prepare(rkcore::testing::singleClipTrack(url), p.params), RK_OK);
  p.startReaders();
  ASSERT_EQ(api.startAsync(), RK_OK);
  const bool ended = p.recorder.waitFor("eof");
  if (ended) {
    p.joinReaders();
  } else {
    p.stopReaders();
  }
  api.stop();
  ASSERT_TRUE(ended);
}

TEST(RkDemuxerThreadE2E, HlsPacketsEqualFfprobesOfThePlaylist) {
  const Probe reference = probe(folder() + "/vod.m3u8");
  ASSERT_EQ(reference.pts.size(), 2u);
  ChildProcess server({"/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder(), "0"});
  const auto line = server.waitForLine("Serving HTTP on");
  ASSERT_TRUE(line.has_value());
  const size_t at = line->find("port ");
  ASSERT_NE(at, std::string::npos);
  const int port = std::stoi(line->substr(at + 5));
  Playback p;
  playToEnd(p, "http://127.0.0.1:" + std::to_string(port) + "/vod.m3u8");
  EXPECT_EQ(p.recorder.count("error"), 0);
  // One origin for both streams: the track timeline places the playlist's
  // first video packet where its start time puts it.
  std::vector<int64_t> firstVideo = ptsOf(p.video, 0, p.video.size());
  ASSERT_FALSE(firstVideo.empty());
  const int64_t first = reference.pts.at(0).front() - *std::min_element(firstVideo.begin(), firstVideo.end());
  for (const auto& [stream, items] : {std::pair<int, const std::vector<Item>*>{0, &p.video}, {1, &p.audio}}) {
    std::vector<int64_t> got = ptsOf(*items, 0, items->size());
    std::sort(got.begin(), got.end());
    const std::vector<int64_t>& expected = reference.pts.at(stream);
    ASSERT_EQ(got.size(), expected.size()) << "stream " << stream;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], expected[i] - first, 1) << "stream " << stream << " packet " << i;
    }
  }
}

TEST(RkDemuxerThreadE2E, HlsWithASegmentCutMidwayStillPlaysToItsEnd) {
  const Probe reference = probe(folder() + "/vod.m3u8");
  std::ifstream segment(folder() + "/seg1.ts", std::ios::binary | std::ios::ate);
  const int64_t size = segment.tellg();
  Server server({"--cut", "/seg1.ts:1:" + std::to_string(size / 2)});
  ASSERT_GT(server.port, 0);
  Playback p;
  playToEnd(p, server.url("vod.m3u8"));
  EXPECT_EQ(p.recorder.count("error"), 0);
  // The later segments arrive as ffprobe lists them: the last packets match.
  std::vector<int64_t> video = ptsOf(p.video, 0, p.video.size());
  ASSERT_FALSE(video.empty());
  const int64_t first = reference.pts.at(0).front() - *std::min_element(video.begin(), video.end());
  EXPECT_NEAR(video.back(), reference.pts.at(0).back() - first, 1);
  std::set<int64_t> got(video.begin(), video.end());
  for (int64_t t : reference.pts.at(0)) {
    if (t - first >= 4000000) {
      EXPECT_TRUE(got.count(t - first)) << "third segment misses " << t;
    }
  }
}

}  // namespace
