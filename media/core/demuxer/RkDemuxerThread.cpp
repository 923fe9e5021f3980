// Messages, lifecycle, preparing and track handling of the demuxer thread.
#include "media/core/demuxer/RkDemuxerThread.h"

#include <new>

#include "media/core/demuxer/IRkDemuxerEventCallback.h"
#include "media/core/demuxer/IRkDemuxerPollStateCallback.h"
#include "media/core/demuxer/IRkDemuxerThreadAPI.h"
#include "media/core/demuxer/RkTrackDemuxer.h"
#include "media/core/queues/IRkPacketWrite.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

// Event-centre events of preparing.
constexpr int32_t kEventPrepareStart = 203;
constexpr int32_t kEventPrepareEnd = 210;
constexpr int32_t kEventContainerFormat = 501;
constexpr int32_t kEventDurationMs = 502;
constexpr int32_t kEventContainerType = 503;
constexpr int32_t kEventVideoWidth = 550;
constexpr int32_t kEventVideoHeight = 551;
constexpr int32_t kEventVideoCodec = 552;
constexpr int32_t kEventVideoBitRate = 553;
constexpr int32_t kEventVideoFrameRate = 554;
constexpr int32_t kEventAudioCodec = 600;
constexpr int32_t kEventSubtitleCodec = 650;

constexpr int kOptionSkipEnd = IRkDemuxerThreadAPI::kOptionSkipEnd;
constexpr int kOptionResetRetryCount = IRkDemuxerThreadAPI::kOptionResetRetryCount;

// Track-selected kind and subtitle command actions of the callbacks.
constexpr int kTrackSelectedKind = 2;
constexpr int kSubtitleSelect = 0;

const char* demuxerThreadMediaTypeWord(int type) {
  switch (type) {
    case 0: return "video";
    case 1: return "audio";
    case 2: return "data";
    case 3: return "subtitle";
    case 4: return "attachment";
    default: return "unknown";
  }
}


}  // namespace

const char* getDemuxerThreadMessageName(int msgType) {
  // Indexed by the message number, so the order of the names has to follow the MSG_ values and a
  // new message needs its name at the matching place.
  static const char* const kNames[] = {"MSG_NULL",
                                       "MSG_PREPARE",
                                       "MSG_START",
                                       "MSG_PAUSE",
                                       "MSG_RESUME",
                                       "MSG_STOP",
                                       "MSG_SEEK",
                                       "MSG_START_BUFFERING",
                                       "MSG_STOP_FIRST_BUFFERING",
                                       "MSG_SET_PLAYRATE",
                                       "MSG_SET_PLAYVOLUME",
                                       "MSG_SET_TRACKVOLUME",
                                       "MSG_SWITCH_DATA_SOURCE",
                                       "MSG_SET_LOOPBACK",
                                       "MSG_ADD_AUDIO_TRACK",
                                       "MSG_SWITCH_AUDIO_TRACK",
                                       "MSG_SET_OPTION",
                                       "MSG_SELECT_PROGRAM",
                                       "MSG_SELECT_TRACK",
                                       "MSG_DESELECT_TRACK"};
  // The 20 names cover 0 to 19; anything else gets a fixed word, so the result can be logged
  // without a null check.
  if (msgType < 0 || msgType >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return "UNKNOWN";
  return kNames[msgType];
}

RkDemuxerThread::RkDemuxerThread(const rk_utils::RkCoreContext& coreContext, int32_t trackIndex, int32_t trackType,
                                 TrackDemuxerFactory factory)
    : RkAVDataProcessThread("Demuxer", coreContext.playerId, trackIndex, trackType, -1),
      m_coreContext(coreContext),
      m_trackIndex(trackIndex),
      m_trackType(trackType),
      m_factory(std::move(factory)) {
  // Created before the thread starts, because message handling on that thread uses it. It may be
  // null when allocation fails; onPrepare() tests for that and reports the failure.
  m_trackDemuxer = newTrackDemuxer();
  m_startResult = startThread();
}

RkDemuxerThread::~RkDemuxerThread() {
  // The thread has to be stopped before the demuxers are deleted, or its loop could still be using
  // them. When onStop() has already run, both pointers are null and the deletes do nothing.
  stopThread();
  m_networkRetryCount = 0;
  delete m_trackDemuxer;
  m_trackDemuxer = nullptr;
  delete m_separateAudioTrackCtx.m_demuxer;
  m_separateAudioTrackCtx.m_demuxer = nullptr;
}

IRkTrackDemuxer* RkDemuxerThread::newTrackDemuxer() {
  // A factory replaces the built-in demuxer completely, and its result is taken as it is. The
  // object belongs to this thread either way and is freed with delete.
  if (m_factory) return m_factory(tag(), m_coreContext);
  return new (std::nothrow) RkTrackDemuxer(tag(), m_coreContext);
}

void RkDemuxerThread::post(int32_t eventType, const rk_event_center::RkEventValue& value) {
  rk_event_center::postEvent(m_coreContext.eventCenter, value, eventType);
}

void RkDemuxerThread::onMessagePosted() {
  // A packet write blocked on a full queue returns, so that the message is
  // handled promptly.
  if (IRkPacketWrite* queue = m_packetQueue.load()) queue->unblockCurrentWrite();
}

int32_t RkDemuxerThread::onMessage(RkMessageQueue::MessageBlock& block) {
  const char* tag = this->tag().c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "got message(%s), bSync:%d\n", getDemuxerThreadMessageName(block.msgType),
              block.bSync ? 1 : 0);
  switch (block.msgType) {
    // Preparing is the one message whose own result is returned. The other handlers report through
    // callbacks or not at all, and the caller gets RK_OK for them.
    case MSG_PREPARE: return onPrepare(block);
    case MSG_START:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onStart\n");
      // A start forgets the packet still waiting to be written and the last result, so that an end
      // of file or error from before does not carry over. MSG_RESUME changes only the state and
      // therefore continues with both.
      m_packetPending = false;
      m_lastResult = 0;
      m_lastErrorCode = 0;
      setThreadState(kRunning);
      break;
    case MSG_PAUSE: onPause(block); break;
    case MSG_RESUME: setThreadState(kRunning); break;
    case MSG_STOP: onStop(); break;
    case MSG_SEEK: onSeek(block); break;
    case MSG_START_BUFFERING: onBufferingStart(block.bParam); break;
    case MSG_STOP_FIRST_BUFFERING: onStopFirstBuffering(); break;
    case MSG_SWITCH_DATA_SOURCE: onSwitchDataSource(block); break;
    case MSG_SET_LOOPBACK: onSetLoopback(block.bParam, block.lParam1, block.lParam2); break;
    case MSG_ADD_AUDIO_TRACK: onAddAudioTrack(block); break;
    case MSG_SWITCH_AUDIO_TRACK: onSwitchAudioTrack(block.nParam2, block.lParam1); break;
    case MSG_SET_OPTION: onSetOption(block.nParam2, block.lParam1, block.lParam2); break;
    case MSG_SELECT_PROGRAM: onSelectProgram(block.nParam2, block.nParam3); break;
    case MSG_SELECT_TRACK: onSelectTrack(block.nParam2, block.nParam3, static_cast<int>(block.lParam1)); break;
    case MSG_DESELECT_TRACK: onDeselectTrack(block.nParam2, block.nParam3); break;
    default: break;  // MSG_NULL, rate and volume messages, unknown ids
  }
  return RK_OK;
}

// ------------------------------------------------------------ simple messages

void RkDemuxerThread::onPause(const RkMessageQueue::MessageBlock& block) {
  const char* tag = this->tag().c_str();
  // The state goes idle first; then any open buffering period is closed towards the listener,
  // since a paused thread would not bring it to its end. The pause itself is reported last, after
  // those two callbacks.
  setThreadState(kIdle);
  if (m_isFirstBuffering) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onPause, clear first buffering status\n");
    onStopFirstBuffering();
    if (m_eventCallback) m_eventCallback->onFirstBufferingDone(m_trackIndex);
  }
  // Cleared before the callback, so that the period is reported as done just once even when a
  // second pause follows.
  if (m_isBuffering) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onPause, clear buffering status\n");
    m_isBuffering = false;
    if (m_eventCallback) m_eventCallback->onBufferingDone(m_trackIndex);
  }
  // Only an asynchronous pause is reported here. nParam2 goes back to the listener unchanged, so
  // it can match the answer to its request.
  if (!block.bSync && m_eventCallback) m_eventCallback->onPauseComplete(m_trackIndex, block.nParam2);
}

void RkDemuxerThread::onStop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "onStop\n");
  m_networkRetryCount = 0;
  // Runs on the demuxer thread, so no read is in progress while the demuxers go. The pointers are
  // nulled because later messages and the destructor test or delete them again; a prepare after a
  // stop fails for want of a demuxer.
  delete m_trackDemuxer;
  m_trackDemuxer = nullptr;
  delete m_separateAudioTrackCtx.m_demuxer;
  m_separateAudioTrackCtx.m_demuxer = nullptr;
  // The player may free its queue once stop returned; later posts (the
  // destructor's own stop) must not reach it.
  m_packetQueue.store(nullptr);
  setThreadState(kExit);
}

void RkDemuxerThread::onSetLoopback(bool loopback, int64_t startUs, int64_t endUs) {
  if (m_trackDemuxer) m_trackDemuxer->setLoopback(loopback, startUs, endUs);
  if (m_separateAudioTrackCtx.m_demuxer) m_separateAudioTrackCtx.m_demuxer->setLoopback(loopback, startUs, endUs);
  // Kept as well as passed on, because onPrepare() gives these values to the demuxer again before
  // opening.
  m_loopback = loopback;
  m_loopbackStart = startUs;
  m_loopbackEnd = endUs;
  if (IRkPacketWrite* queue = m_packetQueue.load()) {
    // An ending that is already in the queue was marked under the old setting. Its type is
    // exchanged in place, so that the reader of the queue sees a loop end instead of the end of
    // the stream, or the reverse when looping is turned off.
    if (loopback) {
      queue->replaceEndingEventTypeFlag(RkAVDataEndingEvent::EOS, RkAVDataEndingEvent::LOOPBACK_END);
    } else {
      queue->replaceEndingEventTypeFlag(RkAVDataEndingEvent::LOOPBACK_END, RkAVDataEndingEvent::EOS);
    }
  }
  // Reading had stopped at the end of the file, so turning looping on has to set it going again.
  // The last result and the pending packet are cleared as for a start. After any other result the
  // state is left alone, so this does not revive a thread that stopped on an error.
  if (loopback && m_lastResult == RK_ERROR_GENERAL_EOF) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "Start to process data again!");
    m_packetPending = false;
    m_lastResult = 0;
    m_lastErrorCode = 0;
    setThreadState(kRunning);
  }
}

void RkDemuxerThread::onSetOption(int optionId, int64_t value1, int64_t /*value2*/) {
  if (optionId == kOptionSkipEnd) {
    // Remembered for the next onPrepare() and also handed at once to whichever demuxers exist, so
    // the option works before and after preparing.
    m_skipEndTimeUs = value1;
    if (m_trackDemuxer) m_trackDemuxer->setOptionLong(kOptionSkipEnd, value1, 0);
    if (m_separateAudioTrackCtx.m_demuxer) m_separateAudioTrackCtx.m_demuxer->setOptionLong(kOptionSkipEnd, value1, 0);
  } else if (optionId == kOptionResetRetryCount) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "Reset retry cnt.");
    m_networkRetryCount = 0;
  }
}

// ------------------------------------------------------------------ prepare

int RkDemuxerThread::onPrepare(RkMessageQueue::MessageBlock& block) {
  // The order matters: callbacks, queue and buffer strategy are in place before open(), and
  // parameters and tracks are reported before onPrepareComplete(), so the listener already knows
  // them when it hears of success. A synchronous caller gets the result from the return value
  // instead.
  const char* tag = this->tag().c_str();
  post(kEventPrepareStart, rk_event_center::RkEventValue(int32_t{-1}));
  // Gives null both for a missing object and for one of another type; m_openParams then keeps its
  // previous contents and the check below ends the prepare.
  auto* wrapper = dynamic_cast<OpenParamsWrapper*>(block.pParamsObject);
  if (wrapper) {
    m_openParams = wrapper->params;
    m_openParams.config.dump("RkDemuxerThread::onPrepare");
  }
  if (!m_trackDemuxer || !wrapper) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Demuxer not init\n");
    // An asynchronous prepare always ends with one report, a failure too:
    // the player would otherwise learn it only from its own time-out.
    if (!block.bSync && wrapper && wrapper->params.config.pDemuxEventCb) {
      // Taken from the message itself, because m_eventCallback is assigned only further down and
      // may still be null or belong to an earlier prepare.
      wrapper->params.config.pDemuxEventCb->onPrepareComplete(m_trackIndex, RK_ERROR_GENERAL_FAILED);
    }
    return RK_ERROR_GENERAL_FAILED;
  }
  onPrepareHook();
  m_prepareStartTimeUs = static_cast<int64_t>(rkGetTickCountUs());
  const IRkTrackDemuxer::Config& config = m_openParams.config;
  m_eventCallback = config.pDemuxEventCb;
  m_interruptCallback = config.pDemuxerInterruptCb;
  m_pollStateCallback = config.pPollStateCb;
  // From here on a posted message can unblock a write on this queue, until onStop() stores null.
  // The queue stays the player's and is not freed here.
  m_packetQueue.store(m_openParams.packetQueue);
  // The first buffering period begins with the prepare; onPause() closes it and tells the listener
  // if it is still open by then.
  m_isFirstBuffering = true;
  if (m_eventCallback) m_eventCallback->onPrepareStart();

  if (m_openParams.bufferStrategyConfig.type != rk_buffer_strategy::RK_BUFFER_STRATEGY_NONE) {
    // Replaces and frees the strategy of an earlier prepare. With the type NONE the pointer is
    // left empty, so its users have to expect null.
    m_bufferStrategy.reset(
        rk_buffer_strategy::createBufferStrategy(m_trackType, m_openParams.bufferStrategyConfig, m_openParams.packetQueue));
  } else {
    m_bufferStrategy.reset();
  }
  // Skip-end and loop settings may have arrived in earlier messages, so the stored values are
  // applied before open() reads anything.
  m_trackDemuxer->setOptionLong(kOptionSkipEnd, m_skipEndTimeUs, 0);
  m_trackDemuxer->setLoopback(m_loopback, m_loopbackStart, m_loopbackEnd);
  SeparateAudioTrackCtx& sep = m_separateAudioTrackCtx;
  // emplace() keeps an existing entry, so a track whose id is already known, for example from
  // MSG_ADD_AUDIO_TRACK, is not overwritten.
  for (const RkDataSourceTrack& track : config.separateAudioTracks) sep.m_audioTracks.emplace(track.uniqueId, track);
  // An id of -1 asks for no particular audio track. An id not found among the internal tracks is
  // held as a pending switch, and handleAVTracks() then selects no internal audio.
  if (config.startAudioUniqueId != -1 && m_internalAudioTracks.count(config.startAudioUniqueId) == 0) {
    // Carried out on the first audio packet, whatever the buffer holds.
    sep.m_bSwitchAudioTrackPending = true;
    sep.m_pendingSwitchAudioUniqueId = config.startAudioUniqueId;
    sep.m_switchAtPrepare = true;
    sep.m_switchStartTimeUs = static_cast<int64_t>(rkGetTickCountUs());
  }
  m_dataSourceTrack = wrapper->track;
  m_dataSourceId = 0;
  if (m_eventCallback) m_eventCallback->onFileOpen();

  RkAVDataStartingEvent starting;
  int result = m_trackDemuxer->open(m_dataSourceTrack, m_trackType, config, starting);
  // Only network errors are retried, from the same start position and seek mode as the first
  // attempt. Other errors go straight to the report below.
  if (isNetworkError(result)) result = recoverBounded(result, config.startPosUs, config.nStartPosSeekMode, false);
  // A source that is at its end straight after opening still has parameters and tracks to report,
  // so this counts as prepared.
  if (result == RK_ERROR_GENERAL_EOF) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag, "onPrepare return EOF\n");
    result = RK_OK;
  }
  if (result == RK_OK) {
    callBackParameters();
    postMediaInfoEvents();
  }
  // Comes after the parameter callbacks and for failures as well, so that an asynchronous caller
  // is not left waiting.
  if (!block.bSync && m_eventCallback) m_eventCallback->onPrepareComplete(m_trackIndex, result);
  post(kEventPrepareEnd, rk_event_center::RkEventValue(int32_t{-1}));
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onPrepare exit\n");
  return result;
}

void RkDemuxerThread::callBackParameters() {
  if (!m_eventCallback || !m_trackDemuxer) return;
  const char* tag = this->tag().c_str();
  IRkPacketWrite* queue = m_packetQueue.load();
  RkTrackDemuxerAudioParams audio;
  // Fields are preset before the demuxer is asked. Where it has nothing to fill in, the listener
  // sees -1 for the codec instead of an id that could be real.
  audio.audioCodecID = -1;
  m_trackDemuxer->getAudioParams(audio);
  if (audio.audioBitRate < 1 && queue) {
    const int64_t duration = queue->getBufferedDurationUs(RK_MEDIA_TYPE_AUDIO);
    // Estimates a missing bit rate from what is queued: bytes times 8 bits times 1000000 over
    // microseconds. 50000 bytes covering 2000000 us give 200000 bits per second. An empty queue
    // has no duration, and the check then avoids a division by zero.
    if (duration > 0) audio.audioBitRate = static_cast<int32_t>(queue->getBufferedBytes(RK_MEDIA_TYPE_AUDIO) * 8000000 / duration);
  }
  m_eventCallback->onAudioParamsChanged(audio);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
              "\n================ TrackIndex(%d) audio params:\naudioCodecID:%d\naudioBitRate:%d\naudioProfile:%d\n"
              "audioLevel:%d\naudioSampleRate:%d\naudioChannelNum:%d\n=================================\n",
              m_trackIndex, audio.audioCodecID, audio.audioBitRate, audio.audioProfile, audio.audioLevel,
              audio.audioSampleRate, audio.audioChannelNum);
  RkTrackDemuxerVideoParams video;
  video.videoCodecID = -1;
  // A denominator of 1 keeps an aspect ratio computed from untouched fields from dividing by zero.
  video.videoAspectDen = 1;
  m_trackDemuxer->getVideoParams(video);
  if (video.videoBitRate < 1 && queue) {
    const int64_t duration = queue->getBufferedDurationUs(RK_MEDIA_TYPE_VIDEO);
    // The same estimate as for audio: 1500000 bytes covering 4000000 us give 3000000 bits per
    // second.
    if (duration > 0) video.videoBitRate = static_cast<int32_t>(queue->getBufferedBytes(RK_MEDIA_TYPE_VIDEO) * 8000000 / duration);
  }
  m_eventCallback->onVideoParamsChanged(video);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
              "\n================ TrackIndex(%d) video params:\nvideoCodecID:%d\nvideoWidth:%d\nvideoHeight:%d\n"
              "videoProfile:%d\nvideoLevel:%d\nvideoBitRate:%d\nvideoRotate:%d\nvideoFrameRate:%d\nvideoAspectNum:%d\n"
              "videoAspectDen:%d\n=================================\n",
              m_trackIndex, video.videoCodecID, video.videoWidth, video.videoHeight, video.videoProfile,
              video.videoLevel, video.videoBitRate, video.videoRotate, video.videoFrameRate, video.videoAspectNum,
              video.videoAspectDen);
  RkTrackDemuxerContainerParams container;
  container.containerFormat = "Unknown";
  container.containerType = -1;
  m_trackDemuxer->getContainerParams(container);
  m_containerFormat = container.containerFormat;
  m_eventCallback->onContainerParams(container);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
              "\n================ TrackIndex(%d) container params:\ncontainerFormat:%s\n=================================\n",
              m_trackIndex, container.containerFormat.c_str());
  // Stays 0 when the demuxer supplies no duration, and that 0 is both stored and reported.
  int64_t duration = 0;
  m_trackDemuxer->getDuration(duration);
  m_durationUs = duration;
  m_eventCallback->onDurationUpdate(duration);
  // Tracks follow the stream parameters and the duration, so the listener has those before it is
  // asked for track ids.
  handleAVTracks(audio.tracks, video.tracks);
  RkTrackDemuxerSubtitleParams subtitle;
  subtitle.subtitleCodecID = -1;
  m_trackDemuxer->getSubtitleParams(subtitle);
  // The -1 travels on as the value of the select command for each subtitle track that is already
  // selected.
  handleSubtitleTracks(subtitle.tracks, -1);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
              "\n================ TrackIndex(%d) subtitle params:\nnum of subtitle streams:%d,\nsubtitleCodecID:%d\n"
              "=================================\n",
              m_trackIndex, static_cast<int>(subtitle.tracks.size()), subtitle.subtitleCodecID);
  std::vector<RkProgramInfo> programs;
  m_trackDemuxer->getProgramInfos(programs);
  if (!programs.empty()) m_eventCallback->onProgramInfos(programs);
}

void RkDemuxerThread::postMediaInfoEvents() {
  // Without an event centre the queries below would serve nothing. The figures are fetched from
  // the demuxer again, so a bit rate that callBackParameters() estimated from the queue does not
  // appear in these events.
  if (!m_coreContext.eventCenter || !m_trackDemuxer) return;
  using rk_event_center::RkEventValue;
  RkTrackDemuxerAudioParams audio;
  m_trackDemuxer->getAudioParams(audio);
  RkTrackDemuxerVideoParams video;
  m_trackDemuxer->getVideoParams(video);
  RkTrackDemuxerContainerParams container;
  m_trackDemuxer->getContainerParams(container);
  int64_t duration = 0;
  m_trackDemuxer->getDuration(duration);
  RkTrackDemuxerSubtitleParams subtitle;
  m_trackDemuxer->getSubtitleParams(subtitle);
  post(kEventAudioCodec, RkEventValue(int32_t{audio.audioCodecID}));
  post(kEventVideoCodec, RkEventValue(int32_t{video.videoCodecID}));
  post(kEventVideoHeight, RkEventValue(int32_t{video.videoHeight}));
  post(kEventVideoWidth, RkEventValue(int32_t{video.videoWidth}));
  post(kEventVideoBitRate, RkEventValue(int64_t{video.videoBitRate}));
  post(kEventVideoFrameRate, RkEventValue(static_cast<float>(video.videoFrameRate)));
  post(kEventContainerFormat, RkEventValue(container.containerFormat));
  post(kEventContainerType, RkEventValue(int32_t{container.containerType}));
  // The demuxer's duration is in microseconds: 12345678 us is posted as 12345 ms.
  post(kEventDurationMs, RkEventValue(int64_t{duration / 1000}));
  post(kEventSubtitleCodec, RkEventValue(int32_t{subtitle.subtitleCodecID}));
}

void RkDemuxerThread::handleAVTracks(const std::vector<RkDemuxerTrackInfo>& audio,
                                     const std::vector<RkDemuxerTrackInfo>& video) {
  // Uses m_eventCallback without a test and relies on callBackParameters() having checked it. The
  // listener hands out the ids, and the map leads from such an id to the demuxer's stream index.
  int selectedAudio = -1;
  for (const RkDemuxerTrackInfo& info : audio) {
    int id = -1;
    m_eventCallback->addTrackInfo(info, &id);
    // Ids have to differ from track to track: with a repeated id the later stream index replaces
    // the earlier one, and that earlier stream can no longer be selected by id.
    m_internalAudioTracks[id] = info.streamIndex;
    m_registeredTrackIds.push_back(id);
    // When several tracks are marked as selected, the last one wins.
    if (info.selected) selectedAudio = id;
  }
  for (const RkDemuxerTrackInfo& info : video) {
    int id = -1;
    m_eventCallback->addTrackInfo(info, &id);
    m_registeredTrackIds.push_back(id);
  }
  SeparateAudioTrackCtx& sep = m_separateAudioTrackCtx;
  sep.m_switchIndex = m_openParams.config.startAudioSwitchIndex;
  // With no switch pending, the internal tracks are deselected and just the chosen one is selected
  // again, so one audio stream is left even if the file marks several. The deselection is skipped
  // when there is no video or no selected audio track.
  if (!sep.m_bSwitchAudioTrackPending) {
    if (m_trackDemuxer && !audio.empty() && !video.empty() && selectedAudio != -1) {
      m_trackDemuxer->deselectAllInternalAudioTracks();
    }
    sep.m_currentAudioUniqueId = selectedAudio;
    // When no track was selected the id is -1, which is normally not in the map, so neither a
    // selection nor a callback follows.
    const auto found = m_internalAudioTracks.find(sep.m_currentAudioUniqueId);
    if (found != m_internalAudioTracks.end() && m_trackDemuxer) {
      m_trackDemuxer->selectInternalAudioTrack(RK_MEDIA_TYPE_AUDIO, found->second, -1);
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "handleAVTracks selectInternalAudioTrack:%d", found->second);
      m_eventCallback->onTrackSelected(kTrackSelectedKind, sep.m_currentAudioUniqueId);
    }
  } else {
    // The requested track counts as current already, although the switch itself is still pending.
    // No onTrackSelected() is sent at this point.
    sep.m_currentAudioUniqueId = sep.m_pendingSwitchAudioUniqueId;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "m_separateAudioTrackCtx.m_pendingSwitchAudioUniqueId :%d",
                sep.m_pendingSwitchAudioUniqueId);
  }
}

void RkDemuxerThread::handleSubtitleTracks(const std::vector<RkDemuxerTrackInfo>& subtitles, int64_t startPosUs) {
  const char* tag = this->tag().c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "handleSubtitleTracks startPosUs %lld\n", rkLogInt64(startPosUs));
  IRkPacketWrite* queue = m_packetQueue.load();
  for (const RkDemuxerTrackInfo& info : subtitles) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "handleSubtitleTracks alloc queue streamIndex %d, selected %d\n",
                info.streamIndex, info.selected ? 1 : 0);
    // The stream's queue is requested before the listener learns of the track and can react to it.
    if (queue) queue->allocateSubtitleQueue(info.streamIndex);
    int id = -1;
    if (m_eventCallback) m_eventCallback->addTrackInfo(info, &id);
    // A track the demuxer has already selected needs a command to the listener too. It carries the
    // id just handed out, so it can only follow addTrackInfo().
    if (info.selected && m_eventCallback) {
      RkSubtitleTrackCommand command;
      command.kind = kSubtitleSelect;
      command.trackId = id;
      command.value = startPosUs;
      m_eventCallback->onSubtitleTrackCommand(command);
    }
    // Both numbers are kept because the listener knows the track by its id, while the select and
    // deselect messages name it by stream index.
    m_subtitleTracks.push_back({id, info.streamIndex, info.selected});
  }
}

void RkDemuxerThread::onAddAudioTrack(RkMessageQueue::MessageBlock& block) {
  const char* tag = this->tag().c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkDemuxerThread onAddAudioTrack\n");
  auto* wrapper = dynamic_cast<DataSourceParamWrapper*>(block.pParamsObject);
  if (!wrapper) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "onAddAudioTrack add null trackInfo. \n");
    return;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onAddAudioTrack uniqueId:%d\n", wrapper->track.uniqueId);
  // Only records the track; nothing is opened or switched here. A second message with the same id
  // leaves the first entry in place.
  m_separateAudioTrackCtx.m_audioTracks.emplace(wrapper->track.uniqueId, wrapper->track);
}

void RkDemuxerThread::onSelectProgram(int programIndex, int switchIndex) {
  const char* tag = this->tag().c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onSelectProgram, programIndex:%d, switchIndex:%d\n", programIndex, switchIndex);
  if (!m_trackDemuxer) return;
  if (programIndex == m_currentProgramIndex) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag, "onSelectProgram newProgramIdx is same with current programIndex(%d).\n",
                m_currentProgramIndex);
    // Choosing the current program again starts no change that could report its end later, so
    // completion is reported at once with the caller's switch index.
    if (m_eventCallback) m_eventCallback->onProgramChangeDoneAfterSeek(static_cast<int64_t>(switchIndex));
    return;
  }
  m_trackDemuxer->selectProgram(programIndex, switchIndex);
  std::vector<RkProgramInfo> programs;
  // Read again after the selection, so that the listener gets the list as it stands with the new
  // program.
  m_trackDemuxer->getProgramInfos(programs);
  if (!programs.empty() && m_eventCallback) m_eventCallback->onProgramInfos(programs);
  m_currentProgramIndex = programIndex;
}

void RkDemuxerThread::onSelectTrack(int mediaType, int streamIndex, int switchIndex) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "RkDemuxerThread onSelectTrack, mediaType:%s, streamIndex=%d\n",
              demuxerThreadMediaTypeWord(mediaType), streamIndex);
  // The local mark is kept for subtitles alone; the request itself goes to the demuxer for every
  // media type. An unknown stream index marks nothing but is still passed on.
  if (mediaType == RK_MEDIA_TYPE_SUBTITLE) {
    for (SubtitleTrack& track : m_subtitleTracks) {
      if (track.streamIndex == streamIndex) track.selected = true;
    }
  }
  if (m_trackDemuxer) m_trackDemuxer->selectTrack(mediaType, streamIndex, switchIndex);
}

void RkDemuxerThread::onDeselectTrack(int mediaType, int streamIndex) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "RkDemuxerThread onDeselectTrack, mediaType:%s, streamIndex=%d\n",
              demuxerThreadMediaTypeWord(mediaType), streamIndex);
  if (mediaType == RK_MEDIA_TYPE_SUBTITLE) {
    for (SubtitleTrack& track : m_subtitleTracks) {
      if (track.streamIndex == streamIndex) track.selected = false;
    }
    // Packets of this stream that were queued before the deselection would otherwise remain there.
    // The queue may already be gone after a stop, hence the null test.
    if (IRkPacketWrite* queue = m_packetQueue.load()) queue->clearSubtitlePacketQueueItemByPtsUs(streamIndex, -1);
  }
  if (m_trackDemuxer) m_trackDemuxer->deselectTrack(mediaType, streamIndex);
}
