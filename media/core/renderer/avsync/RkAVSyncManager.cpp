/*
 * Decides for each audio or video frame whether it is rendered or dropped, and sleeps in the
 * caller's thread until the frame is due. Both streams go through syncStream, which holds m_mutex
 * while syncStreamLocked waits out a pause, holds for a pending reset, starts or advances the
 * clock and judges the frame in calcSyncAction. m_ptsClockUs follows stream time and may jump to a
 * pts, while m_linearPtsClockUs grows by elapsed time alone and serves frames whose pts does not
 * fit. Control calls change the shared state under the same mutex and mostly broadcast, so that
 * blocked frames look at it again. After stop(), frames are refused until start().
 */
#include "media/core/renderer/avsync/RkAVSyncManager.h"

#include <algorithm>
#include <limits>

#include "media/core/renderer/avsync/RkDropFrameByRefreshRate.h"
#include "media/core/utils/IRkExternalAVSyncClockGetter.h"
#include "media/core/utils/RkCoreLog.h"

namespace {

// Waits that end only on a broadcast still go through the clock, in slices
// of this length, so that a test clock sees them and the core's clock never
// has to represent an endless deadline.
constexpr int64_t kIdleWaitSliceUs = 3600LL * 1000000LL;
// 40 ms, one frame at 25 fps; stands in wherever no usable step between two timestamps can be
// measured.
constexpr int64_t kDefaultFrameDurationUs = 40000;

// Stream timestamps are outside input: an unset or absurd pts must not make
// the arithmetic overflow.
int64_t addSat(int64_t a, int64_t b) {
  // An overflow can only go the way b points, so the sign of b picks the limit. The low limit is
  // RK_NOPTS + 1, so that an overflowed sum is not mistaken for an unset pts.
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : RK_NOPTS + 1;
  return r;
}
int64_t subSat(int64_t a, int64_t b) {
  // The mirror of addSat: subtracting a negative b can only overflow upwards, subtracting a
  // positive one only downwards.
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<int64_t>::max() : RK_NOPTS + 1;
  return r;
}


}  // namespace

// A null clock selects the process default. The clock is kept as a plain pointer and not deleted
// here, so one passed in must outlive the manager.
RkAVSyncManager::RkAVSyncManager(int32_t playerId, IRkTimerClock* clock)
    : m_playerId(playerId),
      m_logTag("player" + std::to_string(playerId) + "#AVSync"),
      m_clock(clock ? clock : &rkDefaultTimerClock()) {
  applyMasterFlagOfMode();
}

// Defined here, where RkDropFrameByRefreshRate is a complete type, which destroying a
// std::unique_ptr to it requires.
RkAVSyncManager::~RkAVSyncManager() = default;

// ---- waits -------------------------------------------------------------

void RkAVSyncManager::sleepFor(Lock& lock, int64_t durationUs) {
  // The duration becomes an absolute deadline before the wait. The wait works on m_cond with the
  // caller's lock, so other threads can change the state meanwhile; callers must look at it again
  // afterwards.
  const int64_t deadline = addSat(m_clock->nowUs(), durationUs);
  m_clock->waitUntil(m_cond, lock, deadline);
}

// Returning says nothing about what changed, or whether anything did, so callers loop on their own
// condition.
void RkAVSyncManager::waitForChange(Lock& lock) { sleepFor(lock, kIdleWaitSliceUs); }

// Blocks while paused and returns false when the frame must be given up, either by an abort or
// because the player was stopped. It is called again after each timed sleep in the sync path, so
// pause, stop and abort take effect there too.
bool RkAVSyncManager::waitWhilePaused(Lock& lock, RkAVSyncStreamState& stream) {
  while (m_state == STATE_PAUSED && !stream.bAbortCurrentSync) waitForChange(lock);
  if (stream.bAbortCurrentSync || m_state == STATE_STOPPED) {
    // The abort request is used up here, so one abort call ends one sync call and the next frame
    // is judged normally.
    stream.bAbortCurrentSync = false;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "%s aborted, state:%s",
                stream.bIsAudio ? "syncAudio" : "syncVideo", getRkAVSyncStateName(m_state));
    return false;
  }
  return true;
}

// Keeps the frame of a stream that has already called its reset until the other stream's reset
// arrives and resetSyncAndClock clears the flag. Returns false only on an abort.
bool RkAVSyncManager::holdSync(Lock& lock, RkAVSyncStreamState& stream) {
  const char* fn = stream.bIsAudio ? "holdAudioSync" : "holdVideoSync";
  while (m_state == STATE_RUNNING && stream.bNeedResetSync && !stream.bAbortCurrentSync) waitForChange(lock);
  if (stream.bAbortCurrentSync) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "%s notify by %s bAbortCurrentSync.", fn, stream.name);
    // Only the abort request is cleared. bNeedResetSync stays set, so the stream's next frame
    // holds again until the reset is complete.
    stream.bAbortCurrentSync = false;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "%s aborted, bNeedResetSync:%d", fn,
                stream.bNeedResetSync ? 1 : 0);
    return false;
  }
  return true;
}

// ---- clocks --------------------------------------------------------------

void RkAVSyncManager::applyMasterFlagOfMode() {
  // Raises the flag the mode calls for and leaves the other alone. resetPtsAndClock runs it after
  // resetting both stream states, so that the master role of the mode is in place again before the
  // next frame.
  const int32_t mode = m_syncMode.load();
  if (mode == AUDIO_MASTER) m_audioState.bIsMaster = true;
  if (mode == VIDEO_MASTER) m_videoState.bIsMaster = true;
}

// Takes the clock back to its unset state, which sends the next judged frame through the
// first-frame wait and initClock. The caller must hold m_mutex and do any broadcast itself. The
// log comes first so that it shows the latency before it is zeroed.
void RkAVSyncManager::resetPtsAndClock() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "resetPtsAndClock, syncMode:%s,\naudioWaitFirstPtsTimeoutUs:%lld, videoWaitFirstPtsTimeoutUs:%lld,\n"
              "m_ptsLagToleranceUs:%lld, m_ptsAheadToleranceUs:%lld, m_firstInvalidPtsClockDeltaUs:%lld,"
              "m_normalInvalidPtsClockDeltaUs:%lld, m_maxConsecutiveDropCount:%d, m_audioLatencyUs:%lld",
              getRkAVSyncModeName(m_syncMode.load()), rkLogInt64(m_audioWaitFirstPtsTimeoutUs),
              rkLogInt64(m_videoWaitFirstPtsTimeoutUs), rkLogInt64(m_ptsLagToleranceUs),
              rkLogInt64(m_ptsAheadToleranceUs),
              rkLogInt64(m_firstInvalidPtsClockDeltaUs),
              rkLogInt64(m_normalInvalidPtsClockDeltaUs), m_maxConsecutiveDropCount,
              rkLogInt64(m_audioLatencyUs));
  m_lastTickUs = RK_NOPTS;
  m_ptsClockUs = RK_NOPTS;
  m_linearPtsClockUs = RK_NOPTS;
  m_audioLatencyUs = 0;
  m_audioState.reset();
  m_videoState.reset();
  applyMasterFlagOfMode();
}

void RkAVSyncManager::resetSyncAndClock() {
  // Both flags are cleared before the broadcast; a frame waiting in holdSync tests its flag on
  // waking and would otherwise go back to sleep.
  m_audioState.bNeedResetSync = false;
  m_videoState.bNeedResetSync = false;
  resetPtsAndClock();
  wakeAll();
}

// Starts the clock from the first timestamps. Both streams may get here for the same start:
// whichever comes first sets the clock, and the other returns at the first line.
void RkAVSyncManager::initClock() {
  if (m_ptsClockUs != RK_NOPTS) return;
  // If one stream has ended or does not exist, the other has to lead, whatever the mode says. An
  // external clock keeps the lead in its own mode.
  if (m_syncMode.load() != EXTERNAL_CLOCK_MASTER) {
    if (m_audioState.bEos || !m_bAudioStreamExist) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "initClock, audio is EOS, force video master mode");
      m_videoState.bIsMaster = true;
    } else if (m_videoState.bEos || !m_bVideoStreamExist) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "initClock, video is EOS, force audio master mode");
      m_audioState.bIsMaster = true;
    }
  }
  const int64_t a = m_audioState.firstPtsUs;
  const int64_t v = m_videoState.firstPtsUs;
  if (a != RK_NOPTS && v != RK_NOPTS) {
    // Starting at the earlier pts lets that stream go at once while the other waits its turn. With
    // audio at 1,000,000 and video at 1,080,000 the clock starts at 1,000,000, and video is 80,000
    // ahead.
    m_ptsClockUs = std::min(a, v);
  } else if (a != RK_NOPTS) {
    m_ptsClockUs = a;
  } else if (v != RK_NOPTS) {
    m_ptsClockUs = v;
  } else {
    // Neither stream has a usable first pts, so stream time starts at zero.
    m_ptsClockUs = 0;
  }
  const int64_t now = m_clock->nowUs();
  m_lastTickUs = now;
  // The linear clock and both calculated timestamps share one starting value. Only their
  // differences are used, so its size does not matter, but seeding them apart would show as lag or
  // lead on the first calculated frame.
  m_linearPtsClockUs = now;
  m_audioState.calcPtsUs = now;
  m_videoState.calcPtsUs = now;
  // Frees a stream still sleeping in its first-frame wait; it sees the clock set and leaves the
  // loop.
  wakeAll();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "AudioFirstPtsUs:%lld, VideoFirstPtsUs:%lld, m_ptsClockUs:%lld, audioCalcPtsUs:%lld, "
              "videoCalcPtsUs:%lld, linearPtsClockUs:%lld",
              rkLogInt64(a), rkLogInt64(v), rkLogInt64(m_ptsClockUs),
              rkLogInt64(m_audioState.calcPtsUs), rkLogInt64(m_videoState.calcPtsUs),
              rkLogInt64(m_linearPtsClockUs));
}

// Adds the time since the last tick to both clocks. With advance false, the tick moves on but the
// clocks do not, so that interval is lost on purpose. An unset clock stays unset.
void RkAVSyncManager::advanceClock(bool advance) {
  if (m_ptsClockUs == RK_NOPTS) return;
  const int64_t now = m_clock->nowUs();
  const int64_t elapsed = subSat(now, m_lastTickUs);
  if (advance) {
    // A clock source that stands still or steps back adds nothing; stream time does not run
    // backwards here.
    if (elapsed > 0) {
      m_ptsClockUs = addSat(m_ptsClockUs, elapsed);
      m_linearPtsClockUs = addSat(m_linearPtsClockUs, elapsed);
    }
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "updateClock, ingore the delta:%lld",
                rkLogInt64(elapsed));
  }
  m_lastTickUs = now;
}

// Sets stream time to the given pts, while the linear clock gets only the time that really passed.
// A jump in the stream's timestamps therefore does not reach the calculated timeline.
void RkAVSyncManager::updateClock(int64_t ptsUs, bool log) {
  if (m_ptsClockUs == RK_NOPTS) return;
  if (log) RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "updateClock to %lld(us)", rkLogInt64(ptsUs));
  m_ptsClockUs = ptsUs;
  const int64_t now = m_clock->nowUs();
  const int64_t elapsed = subSat(now, m_lastTickUs);
  if (elapsed > 0) m_linearPtsClockUs = addSat(m_linearPtsClockUs, elapsed);
  // The tick moves along with the jump, or the next advanceClock would add the same interval on
  // top of the new pts.
  m_lastTickUs = now;
}

// Brings the clock up to now before a frame is judged. In external mode the getter's time replaces
// ours; without a getter, or when it reports RK_NOPTS, our own clock runs on. The getter is called
// with m_mutex held, so it must not call back into methods that lock it.
void RkAVSyncManager::syncClock() {
  if (m_ptsClockUs == RK_NOPTS) return;
  if (m_syncMode.load() == EXTERNAL_CLOCK_MASTER && m_pExternalAVSyncClockGetter) {
    const int64_t externalMs = m_pExternalAVSyncClockGetter->getClockMs();
    if (externalMs != RK_NOPTS) {
      int64_t us;
      // Milliseconds to microseconds; a value too large for that is clamped to the nearest limit
      // instead of wrapping round.
      if (__builtin_mul_overflow(externalMs, int64_t{1000}, &us)) {
        us = externalMs > 0 ? std::numeric_limits<int64_t>::max() : RK_NOPTS + 1;
      }
      m_ptsClockUs = us;
      const int64_t now = m_clock->nowUs();
      const int64_t elapsed = subSat(now, m_lastTickUs);
      // The linear clock keeps counting local time even when stream time comes from outside, since
      // the calculated timestamps are compared with it.
      if (elapsed > 0) m_linearPtsClockUs = addSat(m_linearPtsClockUs, elapsed);
      m_lastTickUs = now;
      return;
    }
  }
  advanceClock(true);
}

// Works out how far video timestamps must shift after a rate change so that both scaled timelines
// line up. The streams learn of the rate at different frames, so the first call usually finds them
// unequal and leaves the old compensation; the call for the second stream computes the new one.
void RkAVSyncManager::udpatePlaybackRatePtsCompensation() {
  RkAVSyncStreamState& a = m_audioState;
  RkAVSyncStreamState& v = m_videoState;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "udpatePlaybackRatePtsCompensation audio rate:%f, ID:%d, originalPtsUs:%lld,video rate:%f, ID:%d, "
              "originalPtsUs:%lld",
              static_cast<double>(a.playbackRate), a.speedId, rkLogInt64(a.originalPtsUs),
              static_cast<double>(v.playbackRate),
              v.speedId, rkLogInt64(v.originalPtsUs));
  // Exact comparison on purpose: both streams must have been told the very
  // same rate.
  if (a.speedId == v.speedId && a.playbackRate == v.playbackRate && v.playbackRate > 0.0f &&
      a.originalPtsUs != RK_NOPTS && v.originalPtsUs != RK_NOPTS) {
    // With audio at 10,000,000, video at 10,200,000 and rate 2, d is -200,000, scaled is -100,000
    // and the compensation is -100,000: video timestamps move 100,000 earlier.
    const int64_t d = subSat(a.originalPtsUs, v.originalPtsUs);
    // The two scaled timelines are anchored at different pts values; moving
    // the video by d x (1 - 1/r) makes them meet.
    const float scaledF = static_cast<float>(d) / v.playbackRate;
    // Converting a float outside the int64_t range is undefined behaviour, so such a quotient is
    // replaced by 0 before the cast.
    const int64_t scaled = scaledF >= 9.2e18f || scaledF <= -9.2e18f ? 0 : static_cast<int64_t>(scaledF);
    v.ptsCompensationUs = subSat(d, scaled);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Video playback rate compensation ptsUs:%lld",
                rkLogInt64(v.ptsCompensationUs));
  }
}

// ---- life cycle and setters ---------------------------------------------------

void RkAVSyncManager::start() {
  // The clock is reset only when coming from the prepared or stopped state. Calling this while
  // running keeps the timeline, and calling it while paused does not resume.
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "AVSync start");
  Lock lock(m_mutex);
  if (m_state == STATE_PREPARED || m_state == STATE_STOPPED) {
    resetPtsAndClock();
    m_state = STATE_RUNNING;
    wakeAll();
  }
  // The helper is built here and not in its setter, so enabling it later takes effect at the next
  // start().
  if (m_bEnableDropFrameByRefreshRate) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "AVSync create RkDropFrameByRefreshRate.");
    if (!m_pDropFrameByRefreshRate) m_pDropFrameByRefreshRate = std::make_unique<RkDropFrameByRefreshRate>(m_playerId);
  }
}

void RkAVSyncManager::stop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "AVSync stop");
  Lock lock(m_mutex);
  // The state is set before the broadcast, so a frame woken from a pause or a timed sleep finds it
  // stopped and returns as aborted.
  m_state = STATE_STOPPED;
  m_audioLatencyUs = 0;
  wakeAll();
  m_pDropFrameByRefreshRate.reset();
}

void RkAVSyncManager::flush() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "AVSync flush");
  Lock lock(m_mutex);
  // Leaves the state alone: a paused player stays paused, and its next frame starts a new
  // timeline.
  resetPtsAndClock();
  wakeAll();
}

void RkAVSyncManager::pause() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "AVSync pause");
  Lock lock(m_mutex);
  if (m_state != STATE_RUNNING) return;
  m_state = STATE_PAUSED;
  // Counts the playing time up to this moment; the clock must not move again until resume().
  advanceClock(true);
  wakeAll();
}

void RkAVSyncManager::resume() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "AVSync resume");
  Lock lock(m_mutex);
  if (m_state != STATE_PAUSED) return;
  m_state = STATE_RUNNING;
  advanceClock(false);  // the paused interval does not count
  wakeAll();
}

void RkAVSyncManager::setWaitFirstAudioTimeoutUs(int64_t timeoutUs) {
  Lock lock(m_mutex);
  // Used by video, which waits this long for audio's first frame. Zero or less means no wait. A
  // wait already under way keeps the budget it began with.
  m_audioWaitFirstPtsTimeoutUs = timeoutUs;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setWaitFirstAudioTimeoutUs timeoutUs:%lld",
              rkLogInt64(timeoutUs));
  wakeAll();
}

void RkAVSyncManager::setWaitFirstVideoTimeoutUs(int64_t timeoutUs) {
  Lock lock(m_mutex);
  // The counterpart for audio, which waits this long for the first video frame.
  m_videoWaitFirstPtsTimeoutUs = timeoutUs;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setWaitFirstVideoTimeoutUs timeoutUs:%lld",
              rkLogInt64(timeoutUs));
  wakeAll();
}

void RkAVSyncManager::setSyncMode(RkAVSyncMode mode) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setSyncMode:%s", getRkAVSyncModeName(mode));
  Lock lock(m_mutex);
  // Under an external clock, m_ptsClockUs may hold a time that has nothing to do with the streams,
  // so a timeline taken from it is thrown away before the mode changes.
  if (m_syncMode.load() == EXTERNAL_CLOCK_MASTER) resetPtsAndClock();
  m_syncMode.store(mode);
  if (mode == AUDIO_MASTER) {
    m_audioState.bIsMaster = true;
  } else if (mode == VIDEO_MASTER) {
    m_videoState.bIsMaster = true;
  } else if (mode == EXTERNAL_CLOCK_MASTER) {
    // With an external clock neither stream may lead; a master would overwrite the clock with its
    // own pts.
    m_audioState.bIsMaster = false;
    m_videoState.bIsMaster = false;
  }
}

// Reads the mode without taking m_mutex, so it does not wait for a sync call or a control call in
// progress.
RkAVSyncMode RkAVSyncManager::getSyncMode() { return static_cast<RkAVSyncMode>(m_syncMode.load()); }

void RkAVSyncManager::setRenderFirstVideoFrameOnPause(bool render) {
  Lock lock(m_mutex);
  m_bRenderFirstVideoFrameOnPause = render;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setRenderFirstVideoFrameOnPause:%d", render ? 1 : 0);
  wakeAll();
}

void RkAVSyncManager::setEnableDropFrameByRefreshRate(bool enable) {
  Lock lock(m_mutex);
  // Switches only what the next start() does; a helper that already exists stays in use until
  // stop().
  m_bEnableDropFrameByRefreshRate = enable;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setEnableDropFrameByRefreshRate bEnable:%d", enable ? 1 : 0);
  wakeAll();
}

void RkAVSyncManager::setAudioStreamExist(bool exist) {
  Lock lock(m_mutex);
  // Matters in two places while frames arrive: video stops waiting for a first audio frame that
  // will not come, and initClock makes video the master.
  m_bAudioStreamExist = exist;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setAudioStreamExist bExist:%d", exist ? 1 : 0);
  wakeAll();
}

void RkAVSyncManager::setVideoStreamExist(bool exist) {
  Lock lock(m_mutex);
  m_bVideoStreamExist = exist;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setVideoStreamExist bExist:%d", exist ? 1 : 0);
  wakeAll();
}

void RkAVSyncManager::setClockCallback(IRkExternalAVSyncClockGetter* getter) {
  // Since the getter is called only under this mutex, the old one is no longer in use by the
  // manager once this returns.
  Lock lock(m_mutex);
  m_pExternalAVSyncClockGetter = getter;
}

void RkAVSyncManager::setAudioMasterFreeRunEnabled(bool enable) {
  Lock lock(m_mutex);
  // Read when the next audio frame is judged; a frame already asleep finishes its sleep.
  m_bAudioMasterFreeRun = enable;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setAudioMasterFreeRunEnabled:%d", enable ? 1 : 0);
}

int64_t RkAVSyncManager::getClockMs() {
  Lock lock(m_mutex);
  // A paused or stopped clock stands still: moving it on here would count the
  // pause so far, and after resume every frame would be judged late.
  if (m_state != STATE_PAUSED && m_state != STATE_STOPPED) advanceClock(true);
  // An unset clock reads as 0, which callers cannot tell from a true position of zero. The
  // division cuts off the rest: 1,234,999 us gives 1234.
  return m_ptsClockUs == RK_NOPTS ? 0 : m_ptsClockUs / 1000;
}

// The request is remembered, not just signalled: if no sync call of that stream is blocked now, a
// later one picks it up.
void RkAVSyncManager::abortSync(bool isAudio) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), isAudio ? "abortCurrentAudioSync" : "abortCurrentVideoSync");
  Lock lock(m_mutex);
  (isAudio ? m_audioState : m_videoState).bAbortCurrentSync = true;
  wakeAll();
}

void RkAVSyncManager::abortCurrentAudioSync() { abortSync(true); }
void RkAVSyncManager::abortCurrentVideoSync() { abortSync(false); }

// Lets both streams begin a new timeline together. The first to arrive only raises its flag and
// its next frame holds; the second finds that flag and resets the clock for both. A stream that
// does not exist or has ended changes nothing.
void RkAVSyncManager::resetSync(bool isAudio) {
  Lock lock(m_mutex);
  RkAVSyncStreamState& self = isAudio ? m_audioState : m_videoState;
  RkAVSyncStreamState& other = isAudio ? m_videoState : m_audioState;
  const bool selfExist = isAudio ? m_bAudioStreamExist : m_bVideoStreamExist;
  const bool otherExist = isAudio ? m_bVideoStreamExist : m_bAudioStreamExist;
  const char* fn = isAudio ? "resetAudioSync" : "resetVideoSync";
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "%s, bNeedResetSync(a:%d v:%d),bStreamExist(a:%d v:%d),bEos(a:%d v:%d)",
              fn, m_audioState.bNeedResetSync ? 1 : 0, m_videoState.bNeedResetSync ? 1 : 0,
              m_bAudioStreamExist ? 1 : 0, m_bVideoStreamExist ? 1 : 0, m_audioState.bEos ? 1 : 0,
              m_videoState.bEos ? 1 : 0);
  const bool selfLive = selfExist && !self.bEos;
  const bool otherLive = otherExist && !other.bEos;
  if (selfLive && otherLive) {
    // Say audio arrives first: its flag is set and syncAudio blocks in holdSync. When
    // resetVideoSync comes, the audio flag is found here, both flags are cleared and audio is
    // released.
    if (other.bNeedResetSync) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "%s reach av sync, need resetPtsAndClock.", fn);
      resetSyncAndClock();
    } else {
      // This stream's next frame holds until the other one arrives here too.
      self.bNeedResetSync = true;
      wakeAll();
    }
  } else if (selfLive) {
    // Nobody will come to meet this stream, so holding it would block its next frame for nothing.
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "%s %s not exist or reach eos, need resetPtsAndClock right now.",
                fn, other.name);
    resetSyncAndClock();
  }
}

void RkAVSyncManager::resetAudioSync() { resetSync(true); }
void RkAVSyncManager::resetVideoSync() { resetSync(false); }

// Marks the stream as ended and passes the end marker on at once, without waiting or judging. A
// null result is accepted.
void RkAVSyncManager::setEos(bool isAudio, RkAVSyncResult* result) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), isAudio ? "setAudioEos" : "setVideoEos");
  Lock lock(m_mutex);
  RkAVSyncStreamState& self = isAudio ? m_audioState : m_videoState;
  if (result) {
    result->action = SYNC_ACTION_RENDER;
    result->bFirstFrameAfterFlush = false;
    result->clockUs = m_ptsClockUs;
    result->audioLatencyUs = isAudio ? 0 : m_audioLatencyUs;
  }
  // No frame with a pts has been judged since the last reset, so the end marker itself counts as
  // the first frame.
  if (self.firstPtsUs == RK_NOPTS) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), isAudio ? "Audio EOS is the first frame" : "Video EOS is the first frame");
    if (result) result->bFirstFrameAfterFlush = true;
  }
  // The broadcast that follows lets the other stream leave its wait for a first frame that will
  // not come; initClock then makes that stream the master, unless the clock is external.
  self.bEos = true;
  wakeAll();
}

void RkAVSyncManager::setAudioEos(RkAVSyncResult* result) { setEos(true, result); }
void RkAVSyncManager::setVideoEos(RkAVSyncResult* result) { setEos(false, result); }

// ---- the decision ------------------------------------------------------------

void RkAVSyncManager::syncAudio(int64_t ptsUs, int64_t originalPtsUs, float playbackRate, int32_t speedId,
                                float frameRate, bool bDefSwitchPoint, int64_t audioLatencyUs,
                                RkAVSyncResult* result) {
  syncStream(true, ptsUs, originalPtsUs, playbackRate, speedId, frameRate, bDefSwitchPoint, audioLatencyUs, false,
             result);
}

void RkAVSyncManager::syncVideo(int64_t ptsUs, int64_t originalPtsUs, float playbackRate, int32_t speedId,
                                float frameRate, bool bDefSwitchPoint, bool bDummyFrame, RkAVSyncResult* result) {
  syncStream(false, ptsUs, originalPtsUs, playbackRate, speedId, frameRate, bDefSwitchPoint, 0, bDummyFrame, result);
}

// Common entry of both streams. Clock and latency are filled in before the decision, so that paths
// which return early, such as a pause abort, still hand back usable values.
void RkAVSyncManager::syncStream(bool isAudio, int64_t ptsUs, int64_t originalPtsUs, float playbackRate,
                                 int32_t speedId, float frameRate, bool bDefSwitchPoint, int64_t audioLatencyUs,
                                 bool bDummyFrame, RkAVSyncResult* result) {
  RkAVSyncResult local;
  // Callers may pass null; the decision is then made all the same, with its sleeps and clock
  // changes.
  RkAVSyncResult* out = result ? result : &local;
  *out = RkAVSyncResult();
  {
    Lock lock(m_mutex);
    out->clockUs = m_ptsClockUs;
    out->audioLatencyUs = isAudio ? 0 : m_audioLatencyUs;
    RkAVSyncStreamState& self = isAudio ? m_audioState : m_videoState;
    RkAVSyncStreamState& other = isAudio ? m_videoState : m_audioState;
    out->action = syncStreamLocked(lock, self, other, ptsUs, originalPtsUs, playbackRate, speedId, frameRate,
                                   bDefSwitchPoint, audioLatencyUs, out);
  }
  // A frame that carries no picture is never shown, whatever happened above.
  if (!isAudio && bDummyFrame) out->action = SYNC_ACTION_DROP;
}

// Judges one frame with m_mutex held, though the waits inside release it. Whatever was read before
// a wait may therefore be stale after it. The order of the checks matters: pause and stop first,
// then sync off, then a pending reset, and only then the clock.
int32_t RkAVSyncManager::syncStreamLocked(Lock& lock, RkAVSyncStreamState& self, RkAVSyncStreamState& other,
                                          int64_t ptsUs, int64_t originalPtsUs, float playbackRate, int32_t speedId,
                                          float frameRate, bool bDefSwitchPoint, int64_t audioLatencyUs,
                                          RkAVSyncResult* out) {
  const bool isAudio = self.bIsAudio;
  if (!rkFloatEqual(playbackRate, self.playbackRate)) {
    self.speedId = speedId;
    self.originalPtsUs = originalPtsUs;
    self.playbackRate = playbackRate;
    // Stays set until a frame has been judged to the end, so if this one is aborted the next still
    // counts as the first at the new rate.
    self.bRateChanged = true;
    udpatePlaybackRatePtsCompensation();
  }
  // An unset pts must stay unset; adding the compensation would turn it into a huge but seemingly
  // real time.
  const int64_t pts = ptsUs == RK_NOPTS ? RK_NOPTS : addSat(ptsUs, self.ptsCompensationUs);

  const bool firstAfterFlush = self.bFirstFrameAfterFlush;
  out->bFirstFrameAfterFlush = firstAfterFlush;
  self.bFirstFrameAfterFlush = false;
  // A paused player still shows the first picture after a flush (seek).
  if (!isAudio && firstAfterFlush && m_bRenderFirstVideoFrameOnPause && m_state == STATE_PAUSED) {
    // Returns before any timestamp is recorded, so the preview picture neither starts the clock
    // nor counts as the first frame of the timeline.
    return SYNC_ACTION_RENDER;
  }

  if (!waitWhilePaused(lock, self)) return SYNC_ACTION_ABORTED;
  // Checked after the pause, so a player without sync still stops its frames while paused.
  if (m_syncMode.load() == SYNC_OFF) return SYNC_ACTION_RENDER;
  if (!holdSync(lock, self)) return SYNC_ACTION_ABORTED;

  if (self.firstPtsUs == RK_NOPTS) {
    // Recorded before the wait below, so that the other stream, on arriving, sees it and goes
    // straight on to start the clock.
    self.firstPtsUs = pts;
    if (isAudio) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Set first audio pts:%lld m_videoWaitFirstPtsTimeoutUs:%lld m_state:%s",
                  rkLogInt64(pts), rkLogInt64(m_videoWaitFirstPtsTimeoutUs),
                  getRkAVSyncStateName(m_state));
    } else {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Set first video pts:%lld m_audioWaitFirstPtsTimeoutUs:%lld",
                  rkLogInt64(pts), rkLogInt64(m_audioWaitFirstPtsTimeoutUs));
    }
  }

  if (m_ptsClockUs == RK_NOPTS) {
    // Each stream uses the timeout set for the other one: audio waits for video, and video for
    // audio.
    int64_t budget = isAudio ? m_videoWaitFirstPtsTimeoutUs : m_audioWaitFirstPtsTimeoutUs;
    if (budget > 0) {
      while (other.firstPtsUs == RK_NOPTS && (isAudio ? m_bVideoStreamExist : m_bAudioStreamExist) && !other.bEos &&
             m_ptsClockUs == RK_NOPTS && m_state == STATE_RUNNING) {
        const int64_t begin = m_clock->nowUs();
        sleepFor(lock, budget);
        const int64_t waited = subSat(m_clock->nowUs(), begin);
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Wait for first %s, timeout:%lld, waitTime:%lld", other.name,
                    rkLogInt64(budget), rkLogInt64(waited));
        // A broadcast for some other reason can end the sleep early, so only the time really spent
        // is charged. Of 500,000, a wake after 120,000 leaves 380,000.
        budget = subSat(budget, waited);
        // Comes after the charge, so time spent paused here does not use up the budget.
        if (!waitWhilePaused(lock, self)) return SYNC_ACTION_ABORTED;
        if (budget <= 0) break;
      }
    }
    initClock();
  } else {
    syncClock();
  }

  // The values set by syncStream may predate a long wait or the start of the clock, so they are
  // read again.
  out->clockUs = m_ptsClockUs;
  out->audioLatencyUs = isAudio ? 0 : m_audioLatencyUs;
  const int32_t action = calcSyncAction(lock, self, pts, isAudio ? audioLatencyUs : 0, bDefSwitchPoint);
  // An aborted frame leaves lastPtsUs and the rate flag as they were; the next frame is measured
  // from the last one that was judged.
  if (action == SYNC_ACTION_ABORTED) return action;
  out->action = action;
  // Tested only now because stop() can remove the helper while the frame sleeps. It gets the
  // finished result and can change it, which is why out->action is returned below.
  if (!isAudio && m_pDropFrameByRefreshRate) {
    m_pDropFrameByRefreshRate->calcSyncActionByRefreshRate(frameRate, self.playbackRate, out);
  }
  // Dropped frames count too, so the next step is the distance to the frame directly before and
  // not to the last one shown.
  self.lastPtsUs = pts;
  self.lastLinearClockUs = m_linearPtsClockUs;
  self.bRateChanged = false;
  return out->action;
}

// Estimates how long this frame lasts. The step from the previous pts is used when it is
// plausible; otherwise the remembered duration or the default takes over.
int64_t RkAVSyncManager::frameDurationFor(RkAVSyncStreamState& stream, int64_t ptsUs, bool bDefSwitchPoint) {
  if (stream.lastPtsUs == RK_NOPTS) return kDefaultFrameDurationUs;
  // Across a switch or a rate change the two timestamps may belong to different timelines, so
  // their distance means nothing. The default is scaled instead: at rate 2, 40,000 becomes 20,000.
  if (bDefSwitchPoint || stream.bRateChanged) {
    if (stream.playbackRate > 0.0f) {
      return static_cast<int64_t>(static_cast<float>(kDefaultFrameDurationUs) / stream.playbackRate);
    }
    return kDefaultFrameDurationUs;
  }
  const int64_t step = subSat(ptsUs, stream.lastPtsUs);
  if (step >= m_minFrameDurationUs && step <= m_maxFrameDurationUs) {
    // The remembered value is a fallback for later steps out of range. It takes the larger steps,
    // and every fifth good sample replaces it, so one long step does not stay for good: 33,000,
    // 34,000, 33,000, 33,000, 33,000 ends at 33,000.
    ++stream.frameDurationSampleCount;
    if (stream.frameDurationSampleCount >= 5) {
      stream.frameDurationUs = step;
      stream.frameDurationSampleCount = 0;
    } else if (step > stream.frameDurationUs) {
      stream.frameDurationUs = step;
    }
    return step;
  }
  return stream.frameDurationUs > 0 ? stream.frameDurationUs : kDefaultFrameDurationUs;
}

// Measures the frame against the clock, picks one of two ways to judge it, sleeps if it is early
// and then settles clock and counters. A pts that fits is compared with m_ptsClockUs; one too far
// off is replaced by a timestamp counted up in frame durations.
int32_t RkAVSyncManager::calcSyncAction(Lock& lock, RkAVSyncStreamState& stream, int64_t ptsUs, int64_t latencyUs,
                                        bool bDefSwitchPoint) {
  const int64_t duration = frameDurationFor(stream, ptsUs, bDefSwitchPoint);
  if (stream.bIsAudio) m_audioLatencyUs = latencyUs;
  // Video is held back by the latency last reported with audio. At equal pts and clock, a latency
  // of 60,000 makes video 60,000 early, so it waits while the sound makes its way out.
  const int64_t shift = stream.bIsAudio ? 0 : m_audioLatencyUs;
  const int64_t delta = subSat(addSat(ptsUs, shift), m_ptsClockUs);

  bool detail = false;
  bool updateAfterSleep = false;
  bool calculated = false;
  int64_t lower;
  int64_t upper;
  if (stream.bIsMaster) {
    // A master defines the time, so a misfit means its timeline jumped. At a duration of 40,000 a
    // lead of 80,000 is still normal. With a jump of 55 seconds the frame is paced by its duration
    // instead of sleeping 55 seconds, and the clock then takes the new pts.
    lower = -m_ptsLagToleranceUs;
    upper = 2 * duration;
    if (delta < lower) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "[%s]Master, pts lag too much, will update the clock after sleeping",
                  stream.name);
      detail = updateAfterSleep = calculated = true;
    } else if (delta > upper) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                  "[%s]Master, pts ahead too much, will update the clock after sleeping", stream.name);
      detail = updateAfterSleep = calculated = true;
    }
  } else {
    // A follower may not move the clock. Its first frame has a limit of its own, since the streams
    // may begin apart.
    upper = stream.lastPtsUs == RK_NOPTS ? m_firstInvalidPtsClockDeltaUs : m_normalInvalidPtsClockDeltaUs;
    lower = -upper;
    calculated = delta < lower || delta > upper;
  }

  int64_t sleepUs = 0;
  const int32_t action =
      calculated ? calcSyncActionForCalculatedPts(stream, lower, upper, duration, shift, &sleepUs, &detail)
                 : calcSyncActionForNormalPts(stream, ptsUs, delta, duration, shift, &sleepUs, &detail);
  if (detail) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "[%s]ptsClockDeltaUs:%lld curPtsLastPtsDeltaUs:%lld linearClockDelaUs:%lld\ncurPtsUs:%lld "
                "ptsClockUs:%lld ptsShiftUs:%lld lastPtsUs:%lld linearClock:%lld, frameDurationUs:%lld\n"
                "lowerInvalidPtsClockDeltaUs:%lld, upperInvalidPtsClockDeltaUs:%lld",
                stream.name, rkLogInt64(delta), rkLogInt64(subSat(ptsUs, stream.lastPtsUs)),
                rkLogInt64(subSat(m_linearPtsClockUs,
                                             stream.lastLinearClockUs)), rkLogInt64(ptsUs),
                                             rkLogInt64(m_ptsClockUs), rkLogInt64(shift),
                rkLogInt64(stream.lastPtsUs), rkLogInt64(m_linearPtsClockUs),
                rkLogInt64(duration), rkLogInt64(lower), rkLogInt64(upper));
  }

  // Skips just the sleep; the clock updates and counters below still run. Audio made master by
  // initClock in another mode does not qualify.
  const bool freeRun = m_syncMode.load() == AUDIO_MASTER && stream.bIsAudio && m_bAudioMasterFreeRun;
  if (!freeRun && sleepUs > 0) {
    // A follower sleeps at most one frame plus a margin and is then let go even if still early, so
    // one odd pts cannot hold the stream for long.
    if (!stream.bIsMaster) sleepUs = std::min(sleepUs, addSat(duration, m_sleepMarginUs));
    sleepFor(lock, sleepUs);
    // Pause, stop or abort during the sleep is handled before the clock and the drop counters
    // change.
    if (!waitWhilePaused(lock, stream)) return SYNC_ACTION_ABORTED;
  }
  return postNormalSleep(stream, ptsUs, delta, updateAfterSleep, calculated, action);
}

// Judges a frame whose pts fits the clock: too late is dropped, early sleeps, the rest goes out at
// once. A master is not dropped here, because calcSyncAction sends one with that much lag to the
// calculated path.
int32_t RkAVSyncManager::calcSyncActionForNormalPts(RkAVSyncStreamState& stream, int64_t ptsUs, int64_t deltaUs,
                                                    int64_t frameDurationUs, int64_t shiftUs, int64_t* sleepUs,
                                                    bool* detail) {
  if (stream.consecutiveInvalidPtsClockDeltaCount > 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "[%s]consecutiveInvalidPtsClockDeltaCount:%d. Got out from consecutive invalid ptsClockDelta.",
                stream.name, stream.consecutiveInvalidPtsClockDeltaCount);
    stream.consecutiveInvalidPtsClockDeltaCount = 0;
    *detail = true;
  }
  if (deltaUs < -m_ptsLagToleranceUs) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "[%s]pts lag, drop the frame", stream.name);
    *detail = true;
    return SYNC_ACTION_DROP;
  }
  if (deltaUs > m_ptsAheadToleranceUs) {
    *sleepUs = deltaUs - m_ptsAheadToleranceUs;
    // Decides only whether the details are logged; the sleep stays as computed above, which lets
    // the frame go early by the tolerance. If that were 10,000, a lead of 50,000 would sleep
    // 40,000.
    if (frameDurationUs > 20000 && subSat(*sleepUs, shiftUs) > 2 * frameDurationUs) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                  "[%s]pts ahead, sleepTimeUs(%lld) minus ptsShiftUs(%lld) longer than double frameDurationUs(%lld)",
                  stream.name, rkLogInt64(*sleepUs), rkLogInt64(shiftUs),
                  rkLogInt64(frameDurationUs));
      *detail = true;
    }
    return SYNC_ACTION_RENDER;
  }
  if (deltaUs < -m_ptsLagALittleToleranceUs && stream.bIsMaster) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "[%s]pts lag a little, but it's master, so update the clock",
                stream.name);
    *detail = true;
    // The master is shown late instead of dropped, so the clock steps back to its pts and
    // followers are measured against what is really playing.
    updateClock(ptsUs, true);
  }
  return SYNC_ACTION_RENDER;
}

// Judges by a counted timestamp that ignores the stream's own: calcPtsUs grows by one duration per
// frame and is compared with the linear clock. With calcPtsUs at 1,000,000, a duration of 40,000
// and the linear clock at 1,005,000, the frame is 35,000 early and sleeps that less the tolerance.
int32_t RkAVSyncManager::calcSyncActionForCalculatedPts(RkAVSyncStreamState& stream, int64_t lowerUs, int64_t upperUs,
                                                        int64_t frameDurationUs, int64_t shiftUs, int64_t* sleepUs,
                                                        bool* detail) {
  int32_t action = SYNC_ACTION_RENDER;
  stream.calcPtsUs = addSat(stream.calcPtsUs, frameDurationUs);
  int64_t calcDelta = subSat(stream.calcPtsUs, m_linearPtsClockUs);
  // Logs the first frame of a run and then one in 25, so a long stretch of bad timestamps does not
  // flood the log.
  if (stream.consecutiveInvalidPtsClockDeltaCount % 25 == 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "[%s]Invalid pts clock delta.consecutiveInvalidPtsClockDeltaCount:%d.Use calcPtsUs:%lld, "
                "calcPtsClockDeltaUs:%lld",
                stream.name, stream.consecutiveInvalidPtsClockDeltaCount, rkLogInt64(stream.calcPtsUs),
                rkLogInt64(calcDelta));
    *detail = true;
  }
  if (calcDelta < lowerUs || calcDelta > upperUs) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(),
                "[%s]Recalculated PTS invalid, reinit it.calcPtsUs:%lld, calcPtsClockDeltaUs:%lld", stream.name,
                rkLogInt64(stream.calcPtsUs), rkLogInt64(calcDelta));
    *detail = true;
    // The counted timeline has drifted out of range as well, for example after a long gap between
    // frames. It starts over at the linear clock, and with a delta of 0 this frame is rendered
    // without sleep.
    stream.calcPtsUs = m_linearPtsClockUs;
    calcDelta = 0;
  }
  // Reached only by followers: a master's lower bound is this same tolerance, so its lag has
  // already been reset to 0 above.
  if (calcDelta < -m_ptsLagToleranceUs) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, m_logTag.c_str(),
                "[%s]Recalculated PTS lag, skip.calcPtsUs:%lld, calcPtsClockDeltaUs:%lld", stream.name,
                rkLogInt64(stream.calcPtsUs), rkLogInt64(calcDelta));
    *detail = true;
    action = SYNC_ACTION_DROP;
  } else if (calcDelta > m_ptsAheadToleranceUs) {
    *sleepUs = calcDelta - m_ptsAheadToleranceUs;
    if (frameDurationUs > 20000 && subSat(*sleepUs, shiftUs) > frameDurationUs) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                  "[%s]Recalculated PTS ahead.sleepTimeUs(%lld) minus ptsShiftUs(%lld) longer than "
                  "frameDurationUs(%lld),calcPtsUs:%lld, calcPtsClockDeltaUs:%lld",
                  stream.name, rkLogInt64(*sleepUs), rkLogInt64(shiftUs),
                  rkLogInt64(frameDurationUs), rkLogInt64(stream.calcPtsUs),
                  rkLogInt64(calcDelta));
      *detail = true;
    }
  }
  // Stops at the maximum, as incrementing further would overflow a signed integer, which is
  // undefined.
  if (stream.consecutiveInvalidPtsClockDeltaCount < std::numeric_limits<int32_t>::max()) {
    ++stream.consecutiveInvalidPtsClockDeltaCount;
  }
  return action;
}

// Runs after the sleep and turns the judgement into the final action. It keeps the count of drops
// in a row and asks needToSkipGop when a drop stands.
int32_t RkAVSyncManager::postNormalSleep(RkAVSyncStreamState& stream, int64_t ptsUs, int64_t deltaUs,
                                         bool updateAfterSleep, bool calculatedPath, int32_t action) {
  // Done after the sleep, so the clock reads this pts at the moment the frame goes out; set
  // earlier, it would already have run past it.
  if (updateAfterSleep) updateClock(ptsUs, true);
  // Each frame that fits ties the counted timeline to the linear clock again, so a later run of
  // bad timestamps starts from a fresh point.
  if (!calculatedPath) stream.calcPtsUs = m_linearPtsClockUs;
  if (action != SYNC_ACTION_DROP) {
    stream.consecutiveDropCount = 0;
    return action;
  }
  // Lets one late frame through after a full run of drops, so the output does not freeze while the
  // stream catches up. With a maximum of 3, three frames are dropped and the fourth is rendered.
  if (stream.consecutiveDropCount >= m_maxConsecutiveDropCount) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "[%s]count of consecutive dropped frames reach max(%d)",
                stream.name, m_maxConsecutiveDropCount);
    stream.consecutiveDropCount = 0;
    return SYNC_ACTION_RENDER;
  }
  ++stream.consecutiveDropCount;
  return needToSkipGop(stream, deltaUs, calculatedPath);
}

// Turns a drop into SYNC_ACTION_SKIP_GOP when video is far behind and not catching up, since
// single drops then do not help. It applies only to video that follows the clock and was judged by
// its own pts.
int32_t RkAVSyncManager::needToSkipGop(RkAVSyncStreamState& stream, int64_t deltaUs, bool calculatedPath) {
  if (stream.bIsAudio || stream.bIsMaster || calculatedPath) return SYNC_ACTION_DROP;
  // Lag is negative, so this lets smaller lags pass as plain drops; they leave the count and the
  // remembered delta untouched.
  if (deltaUs >= -m_skipGopLagThresholdUs) return SYNC_ACTION_DROP;
  ++stream.lagGrowthCount;
  // A larger delta means less lag. With a check count of 3 and all values past the threshold,
  // -600,000, -650,000, -700,000 count 1, 2, 3 and the third asks for the skip; -620,000 in third
  // place would set the count back to 1.
  if (stream.lastDropPtsClockDeltaUs != RK_NOPTS && deltaUs > stream.lastDropPtsClockDeltaUs) {
    stream.lagGrowthCount = 1;  // the lag shrinks: start counting again
  } else if (stream.lastDropPtsClockDeltaUs != RK_NOPTS && stream.lagGrowthCount >= m_skipGopCheckCount) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Need to drop GOP");
    // Both values are cleared, so after a skip the lag must again fail to shrink over a whole new
    // run before another is asked for.
    stream.lagGrowthCount = 0;
    stream.lastDropPtsClockDeltaUs = RK_NOPTS;
    return SYNC_ACTION_SKIP_GOP;
  }
  stream.lastDropPtsClockDeltaUs = deltaUs;
  return SYNC_ACTION_DROP;
}
