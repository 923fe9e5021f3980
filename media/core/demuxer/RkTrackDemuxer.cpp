/*
 * Plays a list of clips as one track: it works out how long each clip is and where it starts,
 * opens a demuxer per clip and maps clip timestamps to track time. Opening a track checks the
 * times, copies the clips, derives their durations (asking the file when none is given) and then
 * seeks to the start position. Preparing a clip goes in a fixed order: open the demuxer, find the
 * timestamp of the start position, then set the time bounds from it. The clip and track reference
 * points are the shared state that links these steps. RK_NOPTS stands for an unknown time, and
 * packets read while probing stay queued in the clip's context.
 */
#include "media/core/demuxer/RkTrackDemuxer.h"

#include <mutex>
#include <sstream>

#include "media/core/demuxer/IRkDemuxer.h"
#include "media/core/demuxer/IRkDemuxerEventCallback.h"
#include "media/core/demuxer/IRkDemuxerInterruptCallback.h"
#include "media/core/demuxer/RkStream.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "media/core/utils/RkTimeUtils.h"

namespace {

// Event-centre events of a track's opening.
constexpr int32_t kEventTrackOpenStart = 204;
// Posted once the demuxer's open call has returned, whether it succeeded or failed.
constexpr int32_t kEventClipDemuxerOpened = 206;
// Posted at the end of the position setup, also when that setup failed.
constexpr int32_t kEventClipFirstPtsDone = 207;
// Posted before the demuxer is created, with the chosen type as its value.
constexpr int32_t kEventClipDemuxerType = 504;

// Priming packets looked past when a clip's first timestamp is taken.
constexpr int kMaxPrimingPackets = 8;
// A media start further than this from the first packet is not believed.
constexpr int64_t kMediaStartMaxDistanceUs = 30000000;

// A start position at most this far past the total plays its last seconds.
constexpr int64_t kStartPastEndRewindUs = 5000000;

// Demuxer types of Config::nDemuxerType.
constexpr int kDemuxerFFmpeg = 0;
constexpr int kDemuxerStandalone = 1;
constexpr int kDemuxerWebRtc = 2;

const char* demuxerTypeName(int type) {
  switch (type) {
    case kDemuxerFFmpeg: return "RK_DEMUXER_FFMPEG";
    case kDemuxerStandalone: return "RK_DEMUXER_STANDALONE";
    case kDemuxerWebRtc: return "RK_DEMUXER_WEBRTC";
    default: return "RK_DEMUXER_UNKNOWN";
  }
}

// The schemes are searched for anywhere in the URL, not only at its start. An rtmp or webrtc URL
// yields -1, which demuxerTypeName prints as RK_DEMUXER_UNKNOWN.
int getRecommendedDemuxerType(const std::string& url) {
  if (url.find("rtmp://") == std::string::npos && url.find("webrtc://") == std::string::npos) return kDemuxerFFmpeg;
  return -1;
}

// A function-local static is built on first use, and C++ makes that construction thread-safe, so
// the mutex exists even for track demuxers created during static initialisation.
std::mutex& instanceCounterMutex() {
  static std::mutex mutex;
  return mutex;
}
// Guarded by instanceCounterMutex(). It starts at 0 and wraps to 1, so only the first instance
// gets 0.
int16_t g_trackDemuxerInstanceCounter = 0;

// Both ends are inclusive: a time of exactly kMaxTrackTimeUs, positive or negative, is accepted.
bool outsideTrackTimeRange(int64_t us) {
  return us > IRkTrackDemuxer::kMaxTrackTimeUs || us < -IRkTrackDemuxer::kMaxTrackTimeUs;
}

// The first time of the track or its clips outside the documented range, by
// name, or null when all are inside.
const char* timeOutsideRange(const RkDataSourceTrack& track, int64_t startPosUs, int64_t* value) {
  // The value is stored before it is tested, so when a name is returned, *value is the offending
  // time. When null is returned, it is just the last time looked at.
  auto check = [value](int64_t us) {
    *value = us;
    return outsideTrackTimeRange(us);
  };
  if (check(track.insertTimeUs)) return "insertTimeUs";
  if (check(startPosUs)) return "startPosUs";
  for (const RkDataSourceClip& clip : track.clips) {
    if (check(clip.startTimeUs)) return "startTimeUs";
    if (check(clip.endTimeUs)) return "endTimeUs";
    if (check(clip.durationUs)) return "durationUs";
    if (check(clip.playTimeUs)) return "playTimeUs";
    if (check(clip.loopPlayTimeUs)) return "loopPlayTimeUs";
  }
  return nullptr;
}

}  // namespace

// Returns string literals, so the result needs no freeing and stays valid for log calls. A number
// outside the enum gives "unknown" rather than null.
const char* getSeekModeName(int seekMode) {
  switch (seekMode) {
    case SEEK_MODE_DEFAULT: return "SEEK_MODE_DEFAULT";
    case SEEK_MODE_PREVIOUS_KEY_FRAME: return "SEEK_MODE_PREVIOUS_KEY_FRAME";
    case SEEK_MODE_NEXT_KEY_FRAME: return "SEEK_MODE_NEXT_KEY_FRAME";
    case SEEK_MODE_ACCURATE_POSITION: return "SEEK_MODE_ACCURATE_POSITION";
    case SEEK_MODE_NEXT_CLIP: return "SEEK_MODE_NEXT_CLIP";
    default: return "unknown";
  }
}

// The returned text holds the fields streamed below. The HLS callback tags are logged one by one
// afterwards and are not part of it.
std::string IRkTrackDemuxer::Config::dump(const char* callerTag) const {
  std::ostringstream text;
  text << "startPosUs:" << startPosUs << "\n"
       << "nStartPosSeekMode:" << nStartPosSeekMode << "\n"
       << "nStartSeqNum:" << nStartSeqNum << "\n"
       << "maxAnalyzeDurationUs:" << maxAnalyzeDurationUs << "\n"
       << "nPreLoadPacketDurationUs:" << nPreLoadPacketDurationUs << "\n"
       << "bufferPacketDurationUs:" << bufferPacketDurationUs << "\n"
       << "minBufferingPacketDurationUs:" << minBufferingPacketDurationUs << "\n"
       << "minBufferingTimeUs:" << minBufferingTimeUs << "\n"
       << "maxBufferingTimeUs:" << maxBufferingTimeUs << "\n"
       << "nTCPTimeoutInMilliSec:" << nTCPTimeoutInMilliSec << "\n"
       << "nTCPRetryCount:" << nTCPRetryCount << "\n"
       << "bKeepOriginalPts:" << (bKeepOriginalPts ? 1 : 0) << "\n"
       << "bEnableSwitchBySegment:" << (bEnableSwitchBySegment ? 1 : 0) << "\n"
       << "dataSourceSwitchMinBufferDurationUs:" << dataSourceSwitchMinBufferDurationUs << "\n"
       << "dataSourceSwitchTimeOutUs:" << dataSourceSwitchTimeOutUs << "\n"
       << "nProgramIdx:" << nProgramIdx << "\n"
       << "pDemuxEventCb:" << static_cast<const void*>(pDemuxEventCb) << "\n"
       << "pDemuxerInterruptCb:" << static_cast<const void*>(pDemuxerInterruptCb) << "\n"
       << "specSeiTypes:";
  for (int32_t type : specSeiTypes) text << type << " ";
  const std::string out = text.str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, "IRkTrackDemuxer", "%s dump IRkTrackDemuxer::Config ====\n%s", callerTag, out.c_str());
  for (size_t i = 0; i < hlsCallbackTags.size(); ++i) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, "IRkTrackDemuxer", "HLS callback tag[%d]:%s\n", static_cast<int>(i),
                hlsCallbackTags[i].c_str());
  }
  return out;
}

// ------------------------------------------------------------ clip context

RkTrackDemuxer::ClipCtx::ClipCtx(ClipCtx&& other) noexcept
    : clipInfo(other.clipInfo),
      pDemuxer(other.pDemuxer),
      bAudioExist(other.bAudioExist),
      bVideoExist(other.bVideoExist),
      bSubtitleExist(other.bSubtitleExist),
      startPlayTimeUs(other.startPlayTimeUs),
      physicalDurationUs(other.physicalDurationUs),
      firstClipPtsUs(other.firstClipPtsUs),
      rotation(other.rotation),
      sampleGap(other.sampleGap),
      frameRate(other.frameRate),
      llCurClipPosUs(other.llCurClipPosUs),
      llStartPtsUsFromDemuxer(other.llStartPtsUsFromDemuxer),
      videoParams(other.videoParams),
      audioParams(other.audioParams),
      subtitleParams(other.subtitleParams),
      preReadPackets(std::move(other.preReadPackets)) {
  // The source's destructor still runs and calls release(). Without clearing these pointers, the
  // demuxer and codec parameters would be freed twice, for instance when the clip vector relocates
  // its elements.
  other.pDemuxer = nullptr;
  other.videoParams = other.audioParams = other.subtitleParams = nullptr;
  // A moved-from container is valid but its content is unspecified. Emptying it makes sure the
  // source deletes no wrapper that now belongs to this context.
  other.preReadPackets.clear();
}

RkTrackDemuxer::ClipCtx::~ClipCtx() { release(); }

// Frees the packets, codec parameters and demuxer but keeps clipInfo, the durations and
// firstClipPtsUs. A clip closed while another one plays can therefore be opened again without
// looking for its first timestamp anew.
void RkTrackDemuxer::ClipCtx::release() {
  for (RkPacketWrapper* wrapper : preReadPackets) delete wrapper;
  preReadPackets.clear();
  rkCodecParametersFree(&videoParams);
  rkCodecParametersFree(&audioParams);
  rkCodecParametersFree(&subtitleParams);
  if (pDemuxer) {
    // The demuxer is closed before it is deleted, and the null pointer is what lets
    // openClipDemuxer create a new one later.
    pDemuxer->close();
    delete pDemuxer;
    pDemuxer = nullptr;
  }
}

// ------------------------------------------------------------ construction

RkTrackDemuxer::RkTrackDemuxer(const std::string& logTag, const rk_utils::RkCoreContext& coreContext)
    : m_logTag(logTag), m_coreContext(coreContext) {
  {
    // Reading and advancing the counter must be one step, or two instances created on different
    // threads could take the same id.
    std::lock_guard<std::mutex> lock(instanceCounterMutex());
    m_instanceId = g_trackDemuxerInstanceCounter;
    // The counter stays a positive int16_t after the first use: 0x7FFE is followed by 0x7FFF and
    // then by 1. Ids can thus repeat after a wrap.
    g_trackDemuxerInstanceCounter =
        g_trackDemuxerInstanceCounter >= 0x7FFF ? 1 : static_cast<int16_t>(g_trackDemuxerInstanceCounter + 1);
  }
  resetMediaStates();
}

RkTrackDemuxer::~RkTrackDemuxer() { close(); }

// Without a callback nothing counts as interrupted. The callback comes from the config passed to
// open().
bool RkTrackDemuxer::isInterrupted() { return m_demuxerInterruptCb && m_demuxerInterruptCb->isInterrupted(); }

void RkTrackDemuxer::setPreReadLimits(size_t maxPackets, int64_t maxBytes) {
  m_preReadMaxPackets = maxPackets;
  m_preReadMaxBytes = maxBytes;
}

// Either pointer may be null when the caller wants only one of the two figures.
void RkTrackDemuxer::getPreReadPeak(size_t* packets, int64_t* bytes) const {
  if (packets) *packets = m_preReadPeakPackets;
  if (bytes) *bytes = m_preReadPeakBytes;
}

void RkTrackDemuxer::postEvent(int32_t eventType, int32_t value) {
  rk_event_center::postEvent(m_coreContext.eventCenter, rk_event_center::RkEventValue(value), eventType);
}

void RkTrackDemuxer::resetMediaStates() {
  m_audioState = MediaPtsState{};
  // Must follow the whole-struct assignment, which would wipe it. The audio state starts out
  // assuming 23 ms per frame.
  m_audioState.frameDurationUs = 23000;
  m_videoState = MediaPtsState{};
  // The video state starts out assuming 40 ms per frame, which equals 25 frames a second.
  m_videoState.frameDurationUs = 40000;
  m_fillerFirstPtsUs = RK_NOPTS;
  m_fillerMaxPtsUs = RK_NOPTS;
}

// The instance id fills the upper 16 bits and the parameter count the lower 16, so ids of
// different instances do not mix. Instance 3 with count 2 gives 0x00030002. The cast of the count
// drops its higher bits, so a count of 65537 shows as 1 and cannot spill into the instance half.
int32_t RkTrackDemuxer::currentCodecParamsId() const {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(m_instanceId)) << 16) |
                              static_cast<uint16_t>(m_codecParamsCount));
}

// ------------------------------------------------------------ open / close

int RkTrackDemuxer::open(const RkDataSourceTrack& track, int trackType, const Config& config,
                         RkAVDataStartingEvent& startingEvent) {
  // First the arguments are checked, then every clip gets its physical duration and its start in
  // play time, then the total is formed, and last the track seeks to the start position. An error
  // ends the call at once, and demuxers already opened stay in their contexts until close().
  const char* tag = m_logTag.c_str();
  postEvent(kEventTrackOpenStart, -1);
  if (track.clips.empty()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "No clip in the current track");
    return RK_ERROR_PLAYER_TRACK_NO_CLIP;
  }
  int64_t badTime = 0;
  // Done before any member is changed. The plain subtractions of clip times further down do not
  // saturate and count on this check.
  if (const char* field = timeOutsideRange(track, config.startPosUs, &badTime)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "Track time %s:%lld is outside +-%lld us\n", field, rkLogInt64(badTime),
                rkLogInt64(kMaxTrackTimeUs));
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  m_trackType = trackType;
  m_insertTimeUs = track.insertTimeUs;
  m_trackVolume = track.volume;
  m_config = config;
  m_config.dump("RkTrackDemuxer::open");
  // Read by initClipPositionAndFirstPts, where it makes the clip start at a chosen packet instead
  // of the first one read.
  m_bChooseBestStartPacket = config.nStartPosSeekMode == SEEK_MODE_NEXT_KEY_FRAME;
  // The config and callbacks must be in place before the duration loop, because measuring a clip
  // without a known duration already opens its demuxer with them.
  m_demuxerInterruptCb = config.pDemuxerInterruptCb;
  m_demuxEventCb = config.pDemuxEventCb;
  m_demuxerAuxCb = config.pDemuxerAuxCb;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Opening, m_insertTimeUs:%lld, trackVolume:%f\n",
              rkLogInt64(m_insertTimeUs),
              m_trackVolume);

  // One allocation up front keeps the contexts from being moved while the list is filled.
  m_clipCtxList.reserve(m_clipCtxList.size() + track.clips.size());
  for (const RkDataSourceClip& clip : track.clips) {
    m_clipCtxList.emplace_back();
    m_clipCtxList.back().clipInfo = clip;
  }

  // Running sum of play times, which is where the next clip begins. It differs from the sum of
  // physical durations as soon as a clip plays faster or slower than recorded.
  int64_t playTimeSum = 0;
  int64_t startOffset = config.startPosUs;
  for (size_t i = 0; i < m_clipCtxList.size(); ++i) {
    ClipCtx& ctx = m_clipCtxList[i];
    RkDataSourceClip& clip = ctx.clipInfo;
    // An end after the start settles the length without opening the file: start 2 s and end 7 s
    // give 5 s. Otherwise the given duration counts, or the file's own.
    if (clip.endTimeUs > clip.startTimeUs) {
      ctx.physicalDurationUs = clip.endTimeUs - clip.startTimeUs;
    } else {
      int64_t duration = clip.durationUs;
      // Only an unknown duration costs opening the file here. If that fails, the whole track fails
      // to open, even when the clip is not the first.
      if (duration <= 0) {
        const int result = getClipDurationUs(ctx, duration);
        if (result != RK_OK) {
          RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "Failed to open");
          return result;
        }
      }
      if (clip.startTimeUs > 0) {
        // A start at or past the file's end leaves nothing to play, and the zero length adds
        // nothing to the total. With a duration of 30 s, a start of 12 s leaves 18 s and a start
        // of 30 s leaves 0.
        if (duration <= clip.startTimeUs) {
          ctx.physicalDurationUs = 0;
          RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag,
                      "Clip %d, physicalDurationUs is less than startTimeUs. Force physicalDurationUs to 0!\n",
                      static_cast<int>(i));
        } else {
          ctx.physicalDurationUs = duration - clip.startTimeUs;
        }
      } else {
        // Can be zero or negative when the demuxer reports no duration, which is why later code
        // tests for a value above 0.
        ctx.physicalDurationUs = duration;
      }
    }
    // Without a play time the clip runs at normal speed. A given one sets the speed: 10 s of media
    // with a play time of 5 s plays at twice the rate.
    if (clip.playTimeUs <= 0) {
      clip.playTimeUs = ctx.physicalDurationUs;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "clipInfo.playTimeUs is invalid, force it to physicalDurationUs:%lld\n",
                  rkLogInt64(ctx.physicalDurationUs));
    }
    // Tested again because the physical duration just copied may itself be unknown. Such a clip
    // gets start 0 and does not advance the sum.
    if (clip.playTimeUs <= 0) {
      ctx.startPlayTimeUs = 0;
    } else {
      // Clips with play times of 10 s and 5 s start at 0 and 10 s, and a third one starts at 15 s.
      ctx.startPlayTimeUs = playTimeSum;
      // A play time taken from the file's own duration is not bounded.
      playTimeSum = rkSaturatingAdd(playTimeSum, clip.playTimeUs);
    }
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                "Clip %d, startTime:%lld, endTime:%lld, playTimeUs:%lld, physicalDurationUs:%lld, "
                "startPlayTimeUs:%lld, curClipStartPosUs:%lld\n",
                static_cast<int>(i), rkLogInt64(clip.startTimeUs), rkLogInt64(clip.endTimeUs),
                rkLogInt64(clip.playTimeUs),
                rkLogInt64(ctx.physicalDurationUs), rkLogInt64(ctx.startPlayTimeUs),
                rkLogInt64(startOffset));
    // What remains of the start position for the next clip: with a start of 25 s and a first clip
    // of 10 s, the second clip sees 15 s. The value serves only the log line above; the real
    // positioning is left to doSeek.
    startOffset = (ctx.physicalDurationUs <= 0 || startOffset <= ctx.physicalDurationUs)
                      ? 0
                      : startOffset - ctx.physicalDurationUs;
  }
  // Has to come after the loop that fills in the physical durations, and before the start position
  // is compared with the total.
  calcTotalDuration();

  int64_t position = config.startPosUs;
  // A start at or past the end is moved. With a total of 60 s, a start of 62 s becomes 55 s, while
  // 65 s or more goes back to 0.
  if (position - m_totalDurationUs >= 0) {
    const int64_t excess = position - m_totalDurationUs;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "open seekPosUs:%lld is beyond to total track duration:%lld, delta:%lld.\n",
                rkLogInt64(position), rkLogInt64(m_totalDurationUs), rkLogInt64(excess));
    position = excess >= kStartPastEndRewindUs ? 0 : m_totalDurationUs - kStartPastEndRewindUs;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "open input startPos:%lld, actualPos:%lld, totalDuration:%lld\n",
              rkLogInt64(config.startPosUs), rkLogInt64(position),
              rkLogInt64(m_totalDurationUs));

  // Works with the corrected position, not with config.startPosUs.
  int result = doSeek(position, config.nStartPosSeekMode);
  if (result == RK_OK) {
    startingEvent.typeFlags |= RkAVDataStartingEvent::SLICE_START;
    // Filled in only after the seek succeeded, since m_curClipIndex then names the clip that
    // playback starts with. The codec parameter id is likewise read this late because opening a
    // clip's demuxer raises the count inside it.
    startingEvent.sliceStart = m_curClipIndex;
    result = queuePacketWrappersForCodecParamsUpdate(m_clipCtxList[m_curClipIndex], startingEvent,
                                                     currentCodecParamsId(), RK_MEDIA_TYPE_UNKNOWN);
  }
  if (result != RK_OK) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "Failed to open");
  return result;
}

int RkTrackDemuxer::close() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "RkTrackDemuxer::close enter.\n");
  // No clip has index -1, so every context is released. The contexts themselves stay in the list,
  // and a second close, such as the destructor's, finds no demuxer left to close.
  closeClipDemuxersExcept(-1);
  clearPendingPacketWrappers();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "RkTrackDemuxer::close leave.\n");
  return RK_OK;
}

// Adds up physical durations, not play times. Clips of unknown length count as nothing, so 10 s,
// -1 and 5 s give 15 s, and a total of 0 means that no clip has a known length.
void RkTrackDemuxer::calcTotalDuration() {
  m_totalDurationUs = 0;
  for (const ClipCtx& ctx : m_clipCtxList) {
    // File durations are not range-checked in open(), so the sum saturates instead of overflowing.
    if (ctx.physicalDurationUs > 0) m_totalDurationUs = rkSaturatingAdd(m_totalDurationUs, ctx.physicalDurationUs);
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "TcalcTotalDuration:%lld\n",
              rkLogInt64(m_totalDurationUs));
}

// On success the demuxer stays open in ctx, and the later openClipDemuxer call for playback reuses
// it instead of connecting again. On failure out is -1.
int RkTrackDemuxer::getClipDurationUs(ClipCtx& ctx, int64_t& out) {
  const char* tag = m_logTag.c_str();
  out = -1;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "getClipDuration for:%s\n", ctx.clipInfo.path.c_str());
  const int result = openClipDemuxer(ctx, m_config.startPosUs);
  if (result != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "getClipDuration failed, returns %lld, hr:%d\n", rkLogInt64(out),
                result);
    return result;
  }
  out = ctx.pDemuxer->getDurationUs();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "getClipDuration returns %lld\n", rkLogInt64(out));
  return RK_OK;
}

// Creates and configures the demuxer without opening it. The new object belongs to ctx, whose
// release() closes and deletes it.
int RkTrackDemuxer::createClipDemuxer(ClipCtx& ctx, int64_t trackPosUs, int demuxerType) {
  ctx.pDemuxer = createRkFFmpegDemuxer(demuxerType);
  if (!ctx.pDemuxer) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "openClipDemuxer, failed to create RkDemuxer, path:%s\n",
                ctx.clipInfo.path.c_str());
    return RK_ERROR_PLAYER_CREATE_DEMUXER_FAILED;
  }
  // Set before openClipDemuxer calls open(), so that the callbacks are already there while the
  // source is being opened.
  ctx.pDemuxer->setInterruptCallback(m_demuxerInterruptCb);
  ctx.pDemuxer->setAuxCallback(m_demuxerAuxCb);
  IRkDemuxer::Config config;
  config.startPosUs = trackPosUs;
  // Decoding has to begin at a key frame, so the demuxer starts at the one before the position
  // whatever seek mode the track asked for. The exact start is handled afterwards through the
  // lower bound in initClipPtsBounds.
  config.startPosSeekMode = SEEK_MODE_PREVIOUS_KEY_FRAME;
  // The slots are ordered video, audio, subtitle.
  config.preferredMixedParams[0] = ctx.clipInfo.preferredVideo;
  config.preferredMixedParams[1] = ctx.clipInfo.preferredAudio;
  config.preferredMixedParams[2] = ctx.clipInfo.preferredSubtitle;
  config.tcpTimeoutMs = m_config.nTCPTimeoutInMilliSec;
  config.tcpRetryCount = m_config.nTCPRetryCount;
  config.startSeqNum = m_config.nStartSeqNum;
  config.maxAnalyzeDurationUs = m_config.maxAnalyzeDurationUs;
  config.maxDtsJitterUs = m_config.bufferPacketDurationUs;
  config.programPreferredStartIndex = m_config.nProgramIdx;
  config.programPreferredResolution = m_config.programPreferredResolution;
  config.programPreferredBandwidth = m_config.programPreferredBandwidth;
  // An empty list leaves the demuxer config's own default tags in force.
  if (!m_config.hlsCallbackTags.empty()) config.hlsCallbackTags = m_config.hlsCallbackTags;
  config.specSeiTypes = m_config.specSeiTypes;
  ctx.pDemuxer->configure(config);
  return RK_OK;
}

// Needs a demuxer that is open, and does not test for null. It runs after opening and again after
// updateStreams, because both can change which streams exist.
void RkTrackDemuxer::readStreamFacts(ClipCtx& ctx) {
  ctx.bAudioExist = ctx.pDemuxer->hasStream(RK_MEDIA_TYPE_AUDIO);
  ctx.bVideoExist = ctx.pDemuxer->hasStream(RK_MEDIA_TYPE_VIDEO);
  ctx.bSubtitleExist = ctx.pDemuxer->hasStream(RK_MEDIA_TYPE_SUBTITLE);
  // Without a video stream, rotation and frameRate keep the values they had before.
  if (ctx.bVideoExist) {
    if (RkStream* video = ctx.pDemuxer->getCurrentStream(RK_MEDIA_TYPE_VIDEO)) {
      ctx.rotation = video->rotation;
      ctx.frameRate = video->frameRate;
    }
  }
  RkDemuxerPropertyValue value;
  ctx.pDemuxer->getProperty(RK_DEMUXER_PROPERTY_RESERVED, &value);
  ctx.sampleGap = static_cast<int>(value.value);
}

int RkTrackDemuxer::openClipDemuxer(ClipCtx& ctx, int64_t trackPosUs) {
  const char* tag = m_logTag.c_str();
  // An open demuxer is kept as it is and trackPosUs is then ignored, so the caller still has to
  // seek. This is the path taken when the clip's duration was measured earlier.
  if (ctx.pDemuxer) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "openClipDemuxer, already opened, path:%s\n", ctx.clipInfo.path.c_str());
    return RK_OK;
  }
  // Taken before the demuxer is created, so the reported opening time includes its creation and
  // configuration.
  const uint64_t startedUs = rkGetTickCountUs();
  // Packets still queued here came from a demuxer that has since been closed, and must not be
  // mixed with those of the new one.
  clearClipPreReadPackets(ctx);
  // A configured type of -1 leaves the choice to the clip's URL; other values are passed on as
  // they are.
  int type = m_config.nDemuxerType;
  if (type != -1) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Set demuxer type:%d\n", type);
  } else {
    type = getRecommendedDemuxerType(ctx.clipInfo.path);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Use recommended demuxer type:%s.\n", demuxerTypeName(type));
  }
  postEvent(kEventClipDemuxerType, type);
  int result = createClipDemuxer(ctx, trackPosUs, type);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "createDemuxer result %d\n", result);
  // Leaves before the callback and the opened event, so a demuxer that could not be created
  // reports neither. ctx.pDemuxer is null at this point.
  if (result != RK_OK) return result;

  IRkDemuxer::OpenParams params;
  params.openParam = m_config.nOpenParam;
  params.url = ctx.clipInfo.path;
  params.encryptionType = ctx.clipInfo.drmType;
  params.rtcServerUrl = ctx.clipInfo.rtcServerUrl;
  params.rtcSdpExchangeType = ctx.clipInfo.rtcSdpExchangeType;
  for (const auto& [name, value] : ctx.clipInfo.httpHeaders) params.headers.push_back({name, value});
  result = ctx.pDemuxer->open(params);

  const int64_t openTimeUs = static_cast<int64_t>(rkGetTickCountUs() - startedUs);
  // Success on the first clip reports the file as opened, while the time spent is reported for
  // each attempt that gets this far, including failed ones.
  if (m_demuxEventCb) {
    if (result == RK_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "openClipDemuxer m_curClipIndex = %d", m_curClipIndex);
      if (m_curClipIndex == 0) m_demuxEventCb->onFileOpened(0);
    }
    m_demuxEventCb->onClipOpenTimeCost(m_curClipIndex, openTimeUs);
  }
  postEvent(kEventClipDemuxerOpened, -1);
  if (result == RK_OK) {
    // Each successful open gets a new count and with it a new codec parameter id, so parameters
    // from before and after a reopening can be told apart. The count stays raised even if the next
    // step fails.
    ++m_codecParamsCount;
    result = initClipRkCodecParams(ctx);
  }
  if (result != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "openClipDemuxer failed, hr:%d, path:%s\n", result,
                ctx.clipInfo.path.c_str());
    // A demuxer that did not open is of no use to a later attempt.
    ctx.pDemuxer->close();
    delete ctx.pDemuxer;
    // With the pointer null, a later openClipDemuxer call creates a fresh demuxer instead of
    // taking this one as already open.
    ctx.pDemuxer = nullptr;
    return result;
  }
  readStreamFacts(ctx);
  RkDemuxerPropertyValue value;
  // The position the demuxer reports as applied, which may differ from the requested trackPosUs.
  ctx.pDemuxer->getProperty(RK_DEMUXER_PROPERTY_APPLIED_START_POS, &value);
  ctx.llCurClipPosUs = value.value;
  // When this is not RK_NOPTS, initClipPositionAndFirstPts can take it as the clip's first
  // timestamp and skip a seek and a read.
  ctx.pDemuxer->getProperty(RK_DEMUXER_PROPERTY_TIMELINE_START, &value);
  ctx.llStartPtsUsFromDemuxer = value.value;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
              "openClipDemuxer OK, startPosUs:%lld, llCurClipPosUs:%lld, bAudioExist:%d, bVideoExist:%d, "
              "rotation:%d, frameRate:%f, sampleGap:%d, path:%s\n",
              rkLogInt64(trackPosUs), rkLogInt64(ctx.llCurClipPosUs), ctx.bAudioExist,
              ctx.bVideoExist, ctx.rotation,
              ctx.frameRate, ctx.sampleGap, ctx.clipInfo.path.c_str());
  return RK_OK;
}

// The order of the steps matters. Finding the position sets m_llRefPointClipPtsUs and may shift
// m_llRefPointTrackPtsUs, and the bounds are computed from both. If opening or positioning fails,
// the bounds are left as they were.
int RkTrackDemuxer::openAndInitClipDemuxer(ClipCtx& ctx, int64_t physicalStartUs, int64_t physicalEndUs,
                                           int seekMode, int64_t trackPosUs) {
  // A clip cut out of a longer file needs exact edges, and initClipPtsBounds sets a lower bound
  // only for accurate seeking. Any requested mode is therefore overridden for such clips.
  if (ctx.clipInfo.startTimeUs > 0 || ctx.clipInfo.endTimeUs > 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "seekMode(%s), clip startTimeUs(%lld), endTimeUs(%lld), force accurate seek\n",
                getSeekModeName(seekMode), rkLogInt64(ctx.clipInfo.startTimeUs),
                rkLogInt64(ctx.clipInfo.endTimeUs));
    seekMode = SEEK_MODE_ACCURATE_POSITION;
  }
  resetMediaStates();
  int result = openClipDemuxer(ctx, trackPosUs);
  if (result != RK_OK) return result;
  result = initClipPositionAndFirstPts(ctx, physicalStartUs, seekMode);
  if (result != RK_OK) return result;
  initClipPtsBounds(ctx, physicalStartUs, physicalEndUs, seekMode);
  return RK_OK;
}

// Works in two parts. The first finds the timestamp of the clip's position 0, if it is needed and
// not yet known. The second seeks to physicalStartUs and settles m_llRefPointClipPtsUs, the clip
// timestamp that stands for that position.
int RkTrackDemuxer::initClipPositionAndFirstPts(ClipCtx& ctx, int64_t physicalStartUs, int seekMode) {
  const char* tag = m_logTag.c_str();
  int result = RK_OK;
  // Only an accurate start inside the clip needs the timestamp of position 0, since the target is
  // that timestamp plus the position. A value found earlier is kept.
  if (ctx.firstClipPtsUs != RK_NOPTS || seekMode != SEEK_MODE_ACCURATE_POSITION || physicalStartUs <= 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                "Ignore getting the first PTS. firstClipPtsUs:%lld, seekMode:%s, startPosUs:%lld\n",
                rkLogInt64(ctx.firstClipPtsUs), getSeekModeName(seekMode),
                rkLogInt64(physicalStartUs));
  } else if (ctx.llStartPtsUsFromDemuxer != RK_NOPTS) {
    ctx.firstClipPtsUs = ctx.llStartPtsUsFromDemuxer;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Use llStartPtsUsFromDemuxer:%lld\n", rkLogInt64(ctx.firstClipPtsUs));
  } else if (seekClipDemuxer(ctx, 0) == RK_OK) {
    // Last resort: read one packet at the clip's beginning. If this fails, firstClipPtsUs stays
    // RK_NOPTS and the reference below comes from the packet found after the real seek.
    RkPacketWrapper* first = nullptr;
    if (preReadOnePacket(ctx, &first) == RK_OK && first && first->packet) {
      ctx.firstClipPtsUs = first->packet->pts;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Got clip firstClipPtsUs:%lld from mediaType:%s\n",
                  rkLogInt64(ctx.firstClipPtsUs), getRkMediaTypeName(first->mediaType));
    }
  }

  int64_t realStartPts = RK_NOPTS;
  // Needed even right after opening, because the probe above may have left the demuxer at the
  // clip's beginning. Its result decides the outcome; a failed probe does not.
  result = seekClipDemuxer(ctx, physicalStartUs);
  RkDemuxerPropertyValue separate;
  RkDemuxerPropertyValue separateStart;
  if (result == RK_OK) {
    ctx.pDemuxer->getProperty(RK_DEMUXER_PROPERTY_HLS_SEPARATE_STREAM, &separate);
    ctx.pDemuxer->getProperty(RK_DEMUXER_PROPERTY_HLS_SEPARATE_START_TIMESTAMP, &separateStart);
    // Accurate and next-key-frame starts pick a suitable packet near the position, which requires
    // a known duration. HLS with separate streams uses the start timestamp it reports. Otherwise
    // the first packet read marks the start.
    if ((m_bChooseBestStartPacket || seekMode == SEEK_MODE_ACCURATE_POSITION) && ctx.physicalDurationUs > 0) {
      result = chooseSeekPosBestStartPacket(ctx, physicalStartUs, seekMode, &realStartPts);
    } else if (separate.flag && separateStart.value != RK_NOPTS) {
      // The target here is the reported timestamp instead of physicalStartUs, and the previous key
      // frame is taken whatever mode was asked for.
      result = chooseSeekPosBestStartPacket(ctx, separateStart.value, SEEK_MODE_PREVIOUS_KEY_FRAME, &realStartPts);
    } else {
      RkPacketWrapper* first = nullptr;
      // The packet stays in ctx.preReadPackets, so looking at it does not take it away from
      // playback. The same holds for the ones read past in the loop below.
      result = preReadOnePacket(ctx, &first);
      if (result == RK_OK && first && first->packet) realStartPts = first->packet->pts;
      // Encoder priming samples (flagged to be discarded) come before the
      // media's start: the clip starts at the first packet that plays, as
      // a later seek to the clip's start would find it.
      for (int extra = 0; result == RK_OK && first && first->packet &&
                          (first->packet->flags & RK_PKT_FLAG_DISCARD) && extra < kMaxPrimingPackets;
           ++extra) {
        RkPacketWrapper* next = nullptr;
        // A failed read ends the search but leaves result alone, so the clip still starts. If no
        // playable packet turns up within the limit, realStartPts stays that of the very first
        // packet.
        if (preReadOnePacket(ctx, &next) != RK_OK || !next || !next->packet) break;
        first = next;
        // With flagged packets at 0 and 21000 and an unflagged one at 42000, the start becomes
        // 42000.
        if (!(first->packet->flags & RK_PKT_FLAG_DISCARD)) realStartPts = first->packet->pts;
      }
      // From the clip's start, the media's own start is time 0, not its
      // first packet: a pre-roll or encoder delay before it (Vorbis, Opus,
      // MP3 with a LAME header) would otherwise put every frame late.
      RkDemuxerPropertyValue mediaStart;
      // The media start is taken only if it lies less than 30 s before or after the first packet,
      // or if that packet has no timestamp. The distance is tested in both directions with
      // saturating subtraction, so extreme timestamps cannot overflow. With a media start of 0 and
      // a first packet at -21000, the start is 0 and that packet lies before it.
      if (result == RK_OK && physicalStartUs <= 0 &&
          ctx.pDemuxer->getProperty(RK_DEMUXER_PROPERTY_MEDIA_START, &mediaStart) == RK_OK && mediaStart.flag &&
          (realStartPts == RK_NOPTS || (rkSaturatingSub(mediaStart.value, realStartPts) < kMediaStartMaxDistanceUs &&
                                        rkSaturatingSub(realStartPts, mediaStart.value) < kMediaStartMaxDistanceUs))) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Clip media starts at %lld, first packet at %lld\n",
                    rkLogInt64(mediaStart.value), rkLogInt64(realStartPts));
        realStartPts = mediaStart.value;
      }
    }
  }
  if (result == RK_OK) {
    if (ctx.firstClipPtsUs != RK_NOPTS) {
      // With a first timestamp of 1.4 s and a start position of 10 s, the reference is 11.4 s,
      // whichever packet the seek landed on.
      m_llRefPointClipPtsUs = rkSaturatingAdd(ctx.firstClipPtsUs, physicalStartUs);
    } else {
      // With no known origin, the packet actually found has to serve as the reference, even if it
      // lies off the requested position.
      m_llRefPointClipPtsUs = realStartPts;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Got clip m_llRefPointClipPtsUs:%lld\n",
                  rkLogInt64(m_llRefPointClipPtsUs));
      if (physicalStartUs > 0 && m_llRefPointClipPtsUs != RK_NOPTS && m_llRefPointTrackPtsUs != RK_NOPTS) {
        // Positive when the seek landed too early. For a position of 10 s and a packet at 8 s the
        // offset is 2 s, so a track reference of 20 s moves to 18 s and the media at 10 s still
        // plays at 20 s. This compares a position with a timestamp, so it fits clips whose
        // timestamps begin near 0.
        const int64_t offset = rkSaturatingSub(physicalStartUs, m_llRefPointClipPtsUs);
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                    "Inaccurate seeking, startPosUs:%lld, realStartPosUs:%lld, startPosOffsetUs:%lld",
                    rkLogInt64(physicalStartUs), rkLogInt64(m_llRefPointClipPtsUs),
                    rkLogInt64(offset));
        // An offset of more than 30 s either way suggests timestamps that do not begin near 0, and
        // an offset above the track reference would make that reference negative. In both cases
        // the reference is left unchanged.
        if (offset > 30000000 || offset < -30000000 || m_llRefPointTrackPtsUs < offset) {
          RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag,
                      "Inaccurate seeking, realStartPosUs deviates from startPosUS too much. PTS may deviate from "
                      "the real position.");
        } else {
          RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                      "Inaccurate seeking, subtract m_llRefPointTrackPtsUs:%lld by startPosOffsetUs",
                      rkLogInt64(m_llRefPointTrackPtsUs));
          m_llRefPointTrackPtsUs -= offset;
        }
      }
      // At position 0 the timestamp found is the clip's origin. Keeping it lets later accurate
      // seeks in this clip skip the probe.
      if (physicalStartUs == 0) ctx.firstClipPtsUs = m_llRefPointClipPtsUs;
    }
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "initClipPositionAndFirstPts firstClipPtsUs:%lld, m_llRefPointClipPtsUs:%lld\n",
              rkLogInt64(ctx.firstClipPtsUs), rkLogInt64(m_llRefPointClipPtsUs));
  postEvent(kEventClipFirstPtsDone, -1);
  return result;
}

// Turns the clip's physical range into limits on the track timeline. Both limits rest on the
// reference points, so initClipPositionAndFirstPts must have run for this clip first.
void RkTrackDemuxer::initClipPtsBounds(ClipCtx& ctx, int64_t physicalStartUs, int64_t physicalEndUs, int seekMode) {
  const char* tag = m_logTag.c_str();
  if (!ctx.bAudioExist && !ctx.bVideoExist) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "No audio nor video\n");
    // With neither stream there is nothing to wait for, so both are marked as ended. The bounds
    // keep their former values.
    m_bCurClipAudioReachedEos = true;
    m_bCurClipVideoReachedEos = true;
    return;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
              "initClipPtsBounds firstClipPtsUs:%lld, m_llRefPointClipPtsUs:%lld, physicalStartClipPosUs:%lld, "
              "physicalEndClipPosUs:%lld\n",
              rkLogInt64(ctx.firstClipPtsUs), rkLogInt64(m_llRefPointClipPtsUs),
              rkLogInt64(physicalStartUs), rkLogInt64(physicalEndUs));
  if (ctx.firstClipPtsUs == RK_NOPTS) {
    // RK_NOPTS as the lower bound means that there is none. The same goes for the next two
    // branches.
    m_lowerBoundTrackPtsUs = RK_NOPTS;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "firstClipPtsUs is invalid. Set m_lowerBoundTrackPtsUs to RK_NOPTS_VALUE\n");
  } else if (seekMode != SEEK_MODE_ACCURATE_POSITION) {
    m_lowerBoundTrackPtsUs = RK_NOPTS;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                "seekMode(%s) not accurate seeking. Set m_lowerBoundTrackPtsUs to RK_NOPTS_VALUE\n",
                getSeekModeName(seekMode));
  } else if (physicalStartUs <= 0) {
    m_lowerBoundTrackPtsUs = RK_NOPTS;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                "PTS lower bound filtering is not needed. Set m_lowerBoundTrackPtsUs to RK_NOPTS_VALUE\n");
  } else if (m_llRefPointTrackPtsUs != RK_NOPTS) {
    // The bound is in track time when the track reference is known, and in the clip's own
    // timestamps otherwise. The upper bound below makes the same choice, so the two can be
    // compared.
    m_lowerBoundTrackPtsUs = m_llRefPointTrackPtsUs;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Set m_lowerBoundTrackPtsUs to relative PTS:%lld\n",
                rkLogInt64(m_lowerBoundTrackPtsUs));
  } else {
    m_lowerBoundTrackPtsUs = m_llRefPointClipPtsUs;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Set m_lowerBoundTrackPtsUs to physical PTS:%lld\n",
                rkLogInt64(m_lowerBoundTrackPtsUs));
  }

  // An end that is not after the start means the clip's length is unknown, and 0 leads to an
  // unlimited upper bound.
  int64_t limited = physicalEndUs > physicalStartUs ? physicalEndUs - physicalStartUs : 0;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "limitedPlayTimeUs:%lld\n", rkLogInt64(limited));
  const int64_t playTime = ctx.clipInfo.playTimeUs;
  if (limited > 0 && playTime > 0 && ctx.physicalDurationUs > 0) {
    // Converts physical time to play time. For a 10 s clip with a play time of 5 s, a remaining
    // range of 4 s lasts 2 s on the track. The result is rounded down to whole microseconds.
    limited = rkRescaleRnd(limited, playTime, ctx.physicalDurationUs, RK_ROUND_DOWN);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Scale limitedPlayTimeUs to:%lld with playRate:%3.4f\n",
                rkLogInt64(limited),
                static_cast<double>(ctx.physicalDurationUs) / static_cast<double>(playTime));
  }
  if (limited > 0) {
    if (m_llRefPointTrackPtsUs != RK_NOPTS) {
      // With a track reference of 20 s and 2 s left to play, the clip ends at 22 s.
      m_streamUpperBoundTrackPtsUs = rkSaturatingAdd(limited, m_llRefPointTrackPtsUs);
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                  "m_llRefPointTrackPtsUs is:%lld. Set m_streamUpperBoundTrackPtsUs to relative PTS:%lld\n",
                  rkLogInt64(m_llRefPointTrackPtsUs), rkLogInt64(m_streamUpperBoundTrackPtsUs));
    } else {
      m_streamUpperBoundTrackPtsUs = rkSaturatingAdd(limited, m_llRefPointClipPtsUs);
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                  "m_llRefPointTrackPtsUs is invalid. Set m_streamUpperBoundTrackPtsUs to physical PTS:%lld\n",
                  rkLogInt64(m_streamUpperBoundTrackPtsUs));
    }
  } else {
    // Larger than any real timestamp, so comparisons against the bound need no special case for an
    // unknown length.
    m_streamUpperBoundTrackPtsUs = RK_MAXPTS;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                "limitedPlayTimeUs is invalid. Set m_streamUpperBoundTrackPtsUs to be RK_MAXPTS_VALUE\n");
  }
  // Taken from the clip's own end, before a loop end or skipped ending can shorten the effective
  // bound. It is RK_MAXPTS when the length is unknown.
  m_llNextClipStartTrackPtsUs = m_streamUpperBoundTrackPtsUs;
  // Must come after m_streamUpperBoundTrackPtsUs is set, because the effective bound is derived
  // from it.
  updateUpperBoundAndForceEndPts();
  // A medium that the track type does not carry counts as ended from the start, so nothing waits
  // for it. This goes by the track type and not by the streams found in the clip.
  m_bCurClipAudioReachedEos = m_trackType != RK_TRACK_DEMUXER_TRACK_AUDIO && m_trackType != RK_TRACK_DEMUXER_TRACK_AV;
  m_bCurClipVideoReachedEos = m_trackType != RK_TRACK_DEMUXER_TRACK_VIDEO && m_trackType != RK_TRACK_DEMUXER_TRACK_AV;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "m_bCurClipAudioReachedEos:%d, m_bCurClipVideoReachedEos:%d\n",
              m_bCurClipAudioReachedEos, m_bCurClipVideoReachedEos);
}

void RkTrackDemuxer::updateUpperBoundAndForceEndPts() {
  const char* tag = m_logTag.c_str();
  // Cleared first, so that a loop end or skipped ending that no longer applies leaves no trace.
  m_forceEndTrackPtsUs = RK_NOPTS;
  if (m_totalDurationUs > 0) {
    // While looping, only the loop end can cut the track short and skipEndTimeUs is ignored.
    // Values that are not positive or reach the total duration have no effect, and neither setting
    // applies while the total is unknown.
    if (m_bLoopback) {
      if (m_loopEndPosUs > 0 && m_loopEndPosUs < m_totalDurationUs) m_forceEndTrackPtsUs = m_loopEndPosUs;
    } else if (skipEndTimeUs > 0 && skipEndTimeUs < m_totalDurationUs) {
      // A total of 60 s with 5 s to skip ends the track at 55 s.
      m_forceEndTrackPtsUs = m_totalDurationUs - skipEndTimeUs;
    }
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "updateUpperBoundAndForceEndPts m_forceEndTrackPtsUs:%lld\n",
              rkLogInt64(m_forceEndTrackPtsUs));
  // The earlier of the two ends wins. With a forced end at 55 s, a clip ending at 40 s keeps 40 s
  // and one ending at 60 s is cut to 55 s. The stream bound itself is not changed, so a repeated
  // call starts from the same value.
  if (m_forceEndTrackPtsUs != RK_NOPTS && m_forceEndTrackPtsUs < m_streamUpperBoundTrackPtsUs) {
    m_upperBoundTrackPtsUs = m_forceEndTrackPtsUs;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Set m_upperBoundTrackPtsUs to m_forceEndTrackPtsUs:%lld\n",
                rkLogInt64(m_upperBoundTrackPtsUs));
  } else {
    m_upperBoundTrackPtsUs = m_streamUpperBoundTrackPtsUs;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Set m_upperBoundTrackPtsUs to m_streamUpperBoundTrackPtsUs:%lld\n",
                rkLogInt64(m_upperBoundTrackPtsUs));
  }
}

// Stores copies of the current streams' codec parameters, so that the context does not depend on
// the stream records, which belong to the demuxer. A stream without parameters is logged but is no
// error; only a missing demuxer fails.
int RkTrackDemuxer::initClipRkCodecParams(ClipCtx& ctx) {
  const char* tag = m_logTag.c_str();
  if (!ctx.pDemuxer) return RK_ERROR_GENERAL_FAILED;
  auto cloneCurrent = [&](int mediaType, RkCodecParameters** slot, const char* failure) {
    // The old copy goes first, so repeated calls do not leak. The null test below relies on the
    // slot being empty after this call.
    rkCodecParametersFree(slot);
    RkStream* stream = ctx.pDemuxer->getCurrentStream(mediaType);
    if (stream && stream->codecParams) *slot = rkCodecParametersClone(stream->codecParams);
    if (!*slot) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "%s", failure);
  };
  // Subtitles are handled together with video, so an audio-only track gets no subtitle parameters.
  if (m_trackType == RK_TRACK_DEMUXER_TRACK_VIDEO || m_trackType == RK_TRACK_DEMUXER_TRACK_AV) {
    cloneCurrent(RK_MEDIA_TYPE_VIDEO, &ctx.videoParams, "initClipRkCodecParams failed to copy video codec_params!!\n");
    cloneCurrent(RK_MEDIA_TYPE_SUBTITLE, &ctx.subtitleParams,
                 "initClipRkCodecParams failed to copy subtitle codec_params!!\n");
  }
  if (m_trackType == RK_TRACK_DEMUXER_TRACK_AUDIO || m_trackType == RK_TRACK_DEMUXER_TRACK_AV) {
    cloneCurrent(RK_MEDIA_TYPE_AUDIO, &ctx.audioParams, "initClipRkCodecParams failed to copy audio codec_params!!\n");
  }
  return RK_OK;
}

// Used on a demuxer that is already open. It leaves m_codecParamsCount alone, so the codec
// parameter id does not change here.
int RkTrackDemuxer::updateCodecParamsFromDemuxer(ClipCtx& ctx) {
  const char* tag = m_logTag.c_str();
  if (!ctx.pDemuxer) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "updateStreams failed, null demuxer\n");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  // Has to run before the facts are read and the parameters are copied, or both would still
  // describe the streams from before the update.
  int result = ctx.pDemuxer->updateStreams();
  if (result != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "updateStreams failed\n");
    return result;
  }
  readStreamFacts(ctx);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
              "updateCodecParamsFromDemuxer, bAudioExist:%d, bVideoExist:%d, rotation:%d, frameRate:%f, "
              "sampleGap:%d, path:%s",
              ctx.bAudioExist, ctx.bVideoExist, ctx.rotation, ctx.frameRate, ctx.sampleGap,
              ctx.clipInfo.path.c_str());
  result = initClipRkCodecParams(ctx);
  if (result != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "initClipRkCodecParams failed, hr:%d, path:%s\n", result,
                ctx.clipInfo.path.c_str());
  }
  return result;
}

void RkTrackDemuxer::closeClipDemuxersExcept(int keep) {
  for (size_t i = 0; i < m_clipCtxList.size(); ++i) {
    // The index is compared as a signed number so that a keep of -1 matches no clip. Released
    // contexts remain in the list, and the indexes of the other clips stay valid.
    if (static_cast<int>(i) == keep) continue;
    m_clipCtxList[i].release();
  }
}

// The queue holds owning raw pointers, so the wrappers must be deleted before it is emptied.
void RkTrackDemuxer::clearClipPreReadPackets(ClipCtx& ctx) {
  for (RkPacketWrapper* wrapper : ctx.preReadPackets) delete wrapper;
  ctx.preReadPackets.clear();
}

// These wrappers are owned by the track and not by a clip, so releasing the clips does not free
// them and close() has to call this as well.
void RkTrackDemuxer::clearPendingPacketWrappers() {
  for (RkPacketWrapper* wrapper : m_pendingPacketWrappers) delete wrapper;
  m_pendingPacketWrappers.clear();
}

// On success the wrapper belongs to ctx.preReadPackets and the caller only borrows it: it must not
// be deleted, and it is gone once that queue is cleared. On failure the caller gets null and the
// queue is unchanged.
int RkTrackDemuxer::preReadOnePacket(ClipCtx& ctx, RkPacketWrapper** out) {
  *out = nullptr;
  // The nothrow form returns null when memory runs out, which becomes an error code here instead
  // of an exception.
  auto* wrapper = new (std::nothrow) RkPacketWrapper();
  if (!wrapper) return RK_ERROR_GENERAL_NO_MEMORY;
  const int result = getClipNextPacketFromDemuxer(ctx, *wrapper);
  if (result != RK_OK) {
    // The wrapper has not been queued yet, so nothing else would free it.
    delete wrapper;
    return result;
  }
  // Appending at the back keeps the packets in the order in which the demuxer delivered them.
  ctx.preReadPackets.push_back(wrapper);
  *out = wrapper;
  return RK_OK;
}
