// Test doubles for driving a demuxer thread as the player does: a recording
// event callback that hands out unique ids, and a scripted track demuxer
// whose open results, packets, parameters and clock steps come from a script
// shared by every demuxer the thread creates (the first one and the
// re-opened ones). Packets of the clip path "main" come from `reads`; any
// other path (a new data source, a separate audio track) from `sources`.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/demuxer/RkDemuxerEventCallbackBase.h"
#include "media/core/demuxer/RkDemuxerThread.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "media/core/utils/RkTimeUtils.h"

namespace scripted_demux {

using namespace std::chrono_literals;
inline constexpr auto kGuard = std::chrono::seconds(20);  // guards against a hang, never a measure
inline constexpr const char* kMainPath = "main";

// The core clock of a test: milliseconds moved by the script, never by time.
inline std::atomic<uint32_t> clockMs{1000};
inline uint32_t clockTicks() { return clockMs.load(); }
// Sets the time before installing the source, so a test starts at 1000 whatever an earlier one
// left behind. A scripted step of 500 ms then makes the clock read 1500.
struct ManualCoreClock {
  ManualCoreClock() {
    clockMs = 1000;
    rkSetMsTickSource(&clockTicks);
  }
  ~ManualCoreClock() { rkSetMsTickSource(nullptr); }
};

// Records the callbacks in order; hands out unique ids from 100 on.
class Recorder : public RkDemuxerEventCallbackBase {
 public:
  void onPrepareComplete(int, int result) override { add("prepareComplete:" + std::to_string(result)); }
  void onPauseComplete(int, int id) override { add("pauseComplete:" + std::to_string(id)); }
  // Arguments follow the name after colons so that a test can match as much as it cares about: id
  // 7 with result 0 becomes "seekComplete:7:0".
  void onSeekComplete(int, int id, int result) override {
    add("seekComplete:" + std::to_string(id) + ":" + std::to_string(result));
  }
  void onBufferingDone(int) override { add("bufferingDone"); }
  void onFirstBufferingDone(int) override { add("firstBufferingDone"); }
  void onBufferEmpty(int) override { add("bufferEmpty"); }
  void onEofReached(int) override { add("eof"); }
  void onSyncFrameFound(int, int64_t) override { add("syncFrame"); }
  void onFileOpened(int) override { add("fileOpened"); }
  void onFirstFrameFound(int) override { add("firstFrame"); }
  void onError(int, int code) override { add("error:" + std::to_string(code)); }
  void onAudioParamsChanged(const RkTrackDemuxerAudioParams&) override { add("audioParams"); }
  void onVideoParamsChanged(const RkTrackDemuxerVideoParams&) override { add("videoParams"); }
  void onSubtitleTrackCommand(const RkSubtitleTrackCommand&) override { add("subtitleCommand"); }
  void onContainerParams(const RkTrackDemuxerContainerParams&) override { add("containerParams"); }
  void onDurationUpdate(int64_t) override { add("duration"); }
  void onTrackSwitchEnd(int type, int64_t index) override {
    add("trackSwitchEnd:" + std::to_string(type) + ":" + std::to_string(index));
  }
  void onTrackSwitchFail(int type, int64_t index, int code) override {
    add("trackSwitchFail:" + std::to_string(type) + ":" + std::to_string(index) + ":" + std::to_string(code));
  }
  // Leaves no event behind, so waitFor cannot see it. The lock keeps ids distinct when several
  // threads ask: 100, 101 and so on.
  void addTrackInfo(const RkDemuxerTrackInfo&, int* id) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    *id = m_nextId++;
  }
  void onTrackSelected(int, int id) override { add("trackSelected:" + std::to_string(id)); }
  void onProgramInfos(const std::vector<RkProgramInfo>&) override { add("programs"); }
  void onProgramChangeDoneAfterSeek(int64_t) override { add("programChangeDone"); }
  void onFileOpen() override { add("fileOpen"); }
  void onPrepareStart() override { add("prepareStart"); }

  // Waits (on a condition, not a clock) until an event with this prefix came.
  bool waitFor(const std::string& prefix, int times = 1, std::chrono::seconds guard = kGuard) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Events are never removed, so one that came before the call counts, and `times` is a total
    // since the recorder was made. Returns false when the guard time runs out first.
    return m_cond.wait_for(lock, guard, [&] { return countLocked(prefix) >= times; });
  }
  int count(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return countLocked(prefix);
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }

 private:
  void add(const std::string& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
    m_cond.notify_all();
  }
  int countLocked(const std::string& prefix) const {
    int n = 0;
    // Searching backwards from position 0 can match only at the start of the event, which makes
    // this a prefix test. "fileOpen" thus counts "fileOpened" too, and "seekComplete:1" also
    // counts "seekComplete:10:0"; add the closing colon to pin an id.
    for (const std::string& e : m_events) n += e.rfind(prefix, 0) == 0;
    return n;
  }
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<std::string> m_events;
  int m_nextId = 100;
};

// Shared by the test and the demuxers, with `mutex` guarding the fields; once the demuxer thread
// runs, take it to touch them directly. The queues are used up across demuxers: a re-opened one
// goes on where the previous one stopped.
struct Script {
  // One answer of getNextPacket. With a result other than RK_OK just advanceMs is used as well,
  // and the packet fields are ignored.
  struct Step {
    int result = RK_OK;
    int mediaType = RK_MEDIA_TYPE_VIDEO;
    int64_t pts = 0;
    bool key = false;
    int64_t durationUs = 40000;
    uint32_t startingFlags = 0;
    uint32_t advanceMs = 0;  // the core clock moves this much before the read returns
  };
  // The arguments of one open call, the switch points and flags being those of the starting event
  // as it came in.
  struct Open {
    std::string path;
    int trackType;
    int64_t startPosUs;
    int seekMode;
    uint32_t startingFlags;
    int32_t defSwitchPoint;
    int32_t trackSwitchPoint;
    bool useSeparateAudio;
  };
  // The clock step makes an open look slow without any real waiting.
  struct OpenResult {
    int result = RK_OK;
    uint32_t advanceMs = 0;
  };

  std::mutex mutex;
  std::condition_variable cond;
  std::deque<OpenResult> openResults;             // opens of kMainPath, in order (then 0)
  std::map<std::string, std::deque<int>> pathOpenResults;  // opens of other paths
  std::deque<Step> reads;
  std::map<std::string, std::deque<Step>> sources;
  // With the defaults the source lasts 10 s in frames of 40 ms, which is 250 frames at 25 per
  // second.
  int64_t durationUs = 10000000;
  int64_t frameUs = 40000;
  int videoCodecId = -1;
  std::vector<RkDemuxerTrackInfo> audioTracks;
  // Counted by the factory, while `opened` goes up inside open once the hold is over; a held
  // demuxer is created but not yet opened.
  int created = 0;
  int opened = 0;
  // Counts calls, including those that fail or find the end.
  int reads_done = 0;
  std::map<std::string, int> readsByPath;
  int seeks = 0;
  std::deque<int> seekResults;  // results of seeks, in order (then 0)
  // Set before the demuxer thread opens; release() lets the held open go on.
  bool holdOpen = false;
  // Never goes back to false, so it tells of the first open only.
  bool openEntered = false;
  std::vector<std::pair<int64_t, int>> reopenedAt;  // start position and mode of each open of kMainPath
  std::vector<Open> opens;                          // every open
  std::vector<std::pair<std::string, int64_t>> seekLog;
  std::vector<std::vector<int>> selectInternalLog;  // media type, stream index, switch index

  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    holdOpen = false;
    cond.notify_all();
  }
  bool waitOpenEntered() {
    std::unique_lock<std::mutex> lock(mutex);
    // Returns false if no open came within kGuard.
    return cond.wait_for(lock, kGuard, [&] { return openEntered; });
  }
};

// Keeps nothing of its own but the path it was opened with; the rest lives in the script, which
// must outlive it.
class ScriptedTrackDemuxer : public IRkTrackDemuxer {
 public:
  explicit ScriptedTrackDemuxer(Script& script) : m_script(script) {}
  // Reports its entry, waits while the test holds it, then logs the call and picks the scripted
  // result. The wait gives up the mutex, without which the test could not call release().
  int open(const RkDataSourceTrack& track, int trackType, const Config& config,
           RkAVDataStartingEvent& starting) override {
    std::unique_lock<std::mutex> lock(m_script.mutex);
    m_script.openEntered = true;
    m_script.cond.notify_all();
    m_script.cond.wait(lock, [&] { return !m_script.holdOpen; });
    // Decides which queues later reads use. A track without clips counts as the main path.
    m_path = track.clips.empty() ? kMainPath : track.clips.front().path;
    ++m_script.opened;
    // Logged before the result is chosen, so failed opens appear too.
    m_script.opens.push_back({m_path, trackType, config.startPosUs, config.nStartPosSeekMode, starting.typeFlags,
                              starting.defSwitchPoint, starting.trackSwitchPoint, config.bUseSeparateAudioTrack});
    m_script.cond.notify_all();
    if (m_path != kMainPath) {
      // A path without a script gets an empty queue here and opens with RK_OK. Opens of other
      // paths neither move the clock nor enter reopenedAt.
      std::deque<int>& results = m_script.pathOpenResults[m_path];
      if (results.empty()) return RK_OK;
      const int result = results.front();
      results.pop_front();
      return result;
    }
    m_script.reopenedAt.emplace_back(config.startPosUs, config.nStartPosSeekMode);
    if (m_script.openResults.empty()) return RK_OK;
    const Script::OpenResult result = m_script.openResults.front();
    m_script.openResults.pop_front();
    // Moved before returning, so the caller already sees the time as spent: from 1000, a step of
    // 5000 gives 6000.
    clockMs += result.advanceMs;
    return result.result;
  }
  int close() override { return RK_OK; }
  // Only logs and answers. The read queue does not move, so a script has to list the packets
  // expected after the seek itself, next in line.
  int seek(int64_t positionUs, int) override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    ++m_script.seeks;
    m_script.seekLog.emplace_back(m_path, positionUs);
    if (m_script.seekResults.empty()) return RK_OK;
    const int result = m_script.seekResults.front();
    m_script.seekResults.pop_front();
    return result;
  }
  int getNextPacket(RkPacketWrapper& out) override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    ++m_script.reads_done;
    ++m_script.readsByPath[m_path];
    m_script.cond.notify_all();
    // Looking up an unknown path creates an empty queue, which reads as the end of the stream.
    std::deque<Script::Step>& reads = m_path == kMainPath ? m_script.reads : m_script.sources[m_path];
    // The end repeats for as long as the queue is empty; steps added later are delivered again.
    if (reads.empty()) {
      out.mediaType = -1;
      out.endingEvent.typeFlags = RkAVDataEndingEvent::EOS;
      return RK_ERROR_GENERAL_EOF;
    }
    // A copy, because pop_front destroys the element.
    const Script::Step step = reads.front();
    reads.pop_front();
    clockMs += step.advanceMs;
    // The clock has moved by now, but `out` is untouched and no packet has been allocated.
    if (step.result != RK_OK) return step.result;
    out.mediaType = step.mediaType;
    out.startingEvent.typeFlags = step.startingFlags;
    // The memory comes uninitialised, so rkPacketInit has to run before the fields are set. No
    // payload is attached here; the size below is just a label. `out` should come in without a
    // packet, as its pointer is overwritten.
    out.packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
    rkPacketInit(out.packet);
    out.packet->mediaType = step.mediaType;
    // Equal timestamps mean that decoding order is presentation order.
    out.packet->pts = out.packet->dts = step.pts;
    out.packet->duration = step.durationUs;
    // The size tells the sources apart: 100 for the main path, 200 otherwise.
    out.packet->size = m_path == kMainPath ? 100 : 200;
    out.packet->flags = step.key ? RK_PKT_FLAG_KEY : 0;
    return RK_OK;
  }
  void getAudioParams(RkTrackDemuxerAudioParams& out) override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    // Fills in the track list alone; the other fields stay as the caller passed them.
    out.tracks = m_script.audioTracks;
  }
  void getVideoParams(RkTrackDemuxerVideoParams& out) override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    out.videoCodecID = m_script.videoCodecId;
  }
  void getSubtitleParams(RkTrackDemuxerSubtitleParams&) override {}
  void getContainerParams(RkTrackDemuxerContainerParams&) override {}
  void getProgramInfos(std::vector<RkProgramInfo>&) override {}
  void selectProgram(int, int) override {}
  int getDuration(int64_t& out) override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    out = m_script.durationUs;
    return RK_OK;
  }
  int getFrameDurationUs(int64_t& out, int) override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    out = m_script.frameUs;
    return RK_OK;
  }
  void setLoopback(bool, int64_t, int64_t) override {}
  void setOptionLong(int, int64_t, int64_t) override {}
  int setIntPair(int, const int*) override { return RK_OK; }
  void setUseSeparateAudioTrack(bool) override {}
  int selectInternalAudioTrack(int mediaType, int streamIndex, int switchIndex) override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    // Recorded for the test to check; the packets delivered do not change.
    m_script.selectInternalLog.push_back({mediaType, streamIndex, switchIndex});
    return RK_OK;
  }
  int deselectAllInternalAudioTracks() override { return RK_OK; }
  int selectTrack(int, int, int) override { return RK_OK; }
  int deselectTrack(int, int) override { return RK_OK; }

 private:
  Script& m_script;
  // Holds until open replaces it, so a read or seek before that goes to the main path.
  std::string m_path = kMainPath;
};

// The factory keeps a reference, so the script must outlive whoever holds the factory. The lock is
// needed because a test may read `created` while the demuxer thread makes another demuxer.
inline RkDemuxerThread::TrackDemuxerFactory factoryFor(Script& script) {
  return [&script](const std::string&, const rk_utils::RkCoreContext&) -> IRkTrackDemuxer* {
    std::lock_guard<std::mutex> lock(script.mutex);
    ++script.created;
    return new ScriptedTrackDemuxer(script);
  };
}

// A track of one clip. Its path selects the script queue: "main" reads from `reads`, and another
// name from the entry of that name in `sources`.
inline RkDataSourceTrack clipAt(const std::string& path, int uniqueId = -1) {
  RkDataSourceTrack track;
  track.uniqueId = uniqueId;
  RkDataSourceClip clip;
  clip.path = path;
  track.clips.push_back(clip);
  return track;
}
inline RkDataSourceTrack oneClip() { return clipAt(kMainPath); }

}  // namespace scripted_demux
