// The worker's prepare: the track contexts with their demuxers and packet
// queues, the render managers, the audio post-processing and the decoders,
// the demuxers' preparation (synchronous, or finished by their completion
// messages), the A/V sync set-up and the start of the decoders.

#include "media/core/decoder/RkTrackDecoderConfig.h"
#include "media/core/player/IRkPlayerStateCallback.h"
#include "media/core/player/RkPlayerInitConfigKeys.h"
#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/RkPlayerResultTables.h"
#include "media/core/player/RkPlayerRuntimeParams.h"
#include "media/core/player/RkPlayerThreadWorker.h"
#include "media/core/player/RkPlayerWorkerState.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/audio/process/RkAudioPostProcTypes.h"
#include "media/core/renderer/avsync/RkAVSyncManager.h"
#include "media/core/renderer/video/IRkVideoRenderManager.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPlayerTimerThread.h"
#include "media/core/utils/RkTimeUtils.h"

namespace rkic = rk_init_config;

namespace {

using PrepareBlock = RkMessageQueue::MessageBlock;

// Detail-info keys of the prepare's milestones.
constexpr int32_t kDetailPrepareStart = 1;
constexpr int32_t kDetailDemuxerPrepared = 5;
constexpr int32_t kDetailPrepareEnd = 6;
// How long the A/V sync manager waits for the first frame of each stream.
constexpr int64_t kWaitFirstAudioUs = 500000;
constexpr int64_t kWaitFirstVideoUs = 2000000;
// The first buffering's preload timer.
constexpr int64_t kPreloadTimerUs = 500000;
// What an audio output configuration falls back to when several audio
// streams would meet in one output.
constexpr int64_t kStereoLayout = 3;
constexpr int32_t kFallbackSampleRate = 44100;
constexpr int32_t kFallbackFrameSize = 4096;

// Each set bit of the layout stands for one channel, so layout 3 (binary 11) gives 2 and layout 0
// gives 0. The unsigned cast makes a negative layout count as its plain bit pattern.
int32_t channelCountOf(int64_t layout) { return __builtin_popcountll(static_cast<unsigned long long>(layout)); }

// Starts a parameter block addressed to one post-processing stage. The caller still has to fill
// the value slots that the parameter type reads before applying it.
RkAudioPostProcessParams postProcParam(int32_t stage, int32_t type) {
  RkAudioPostProcessParams params;
  params.postProcType = stage;
  params.paramType = type;
  return params;
}

// A renderer type, or the configured list when the type is -2.
std::vector<int32_t> rendererTypes(const RkPlayerInitConfig& config, int32_t typeKey, int32_t listKey) {
  // A type other than -2 becomes a list of one, so 3 gives {3} and the list key is not read. With
  // -2 the list comes back as configured, and it stays empty when the queue yields nothing.
  const int32_t type = config.getInt(typeKey);
  if (type != -2) return {type};
  std::vector<int32_t> list;
  config.getQueueInt(listKey, list);
  return list;
}

}  // namespace

// The injected clock wins when there is one; otherwise the system tick is used. Both ends of a
// measured interval have to come from here, because the wall clock used for the detail reports is
// a different time base.
int64_t RkPlayerThreadWorker::tickUs() const {
  return m_clock ? m_clock->nowUs() : static_cast<int64_t>(rkGetTickCountUs());
}

// Runs the whole set-up on the calling thread. In the synchronous case the result is final on
// return; otherwise 0 only means that the demuxers' preparations are under way, and
// onDemuxerPrepareComplete finishes the job.
int32_t RkPlayerThreadWorker::onPrepare(PrepareBlock& block) {
  const bool synchronous = block.bSync;
  m_reports.sendDetailInfo(kDetailPrepareStart, rkGetWallClockUs(), 0);
  postPlainEvent(kEventPrepareStart);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onPrepare enter, state:%s\n", stateName());
  // Only a worker with a fresh source or a stopped one may prepare. The check comes before the
  // timer and the pipeline, so a refused call returns with the state unchanged and nothing built.
  if (m_playerWorkerApiState != RK_PLAYER_WORKER_STATE_INITIALIZED &&
      m_playerWorkerApiState != RK_PLAYER_WORKER_STATE_STOPPED)
    return RK_ERROR_GENERAL_INVALID_STATE;
  m_prepareStartUs = tickUs();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Start prepare stage timer.");
  // This timer bounds the whole stage. It keeps running after an asynchronous onPrepare returns
  // and is removed in postDemuxerPrepareComplete once the demuxers have succeeded.
  m_prepareTimerId = startTimerWithThread(rkSaturatingMsToUs(m_initConfig.getLong(rkic::prepareTimeOutMs)));
  const int32_t result = buildPipeline(synchronous);
  if (result != 0) {
    failPrepare(result, synchronous, "onPrepare failed, hr:%d\n");
    return result;
  }
  // onDemuxerPrepareComplete ignores messages in any state but PREPARING, so the asynchronous path
  // depends on this assignment. The synchronous path must skip it: postDemuxerPrepareComplete has
  // already moved the state to PREPARED, and this would take it back.
  if (!synchronous) m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_PREPARING;
  // Only an idle adapter is set up, so one that is already in use keeps its callbacks and reader.
  // The callbacks and the reader are handed over before Init, and the reader is the packet queue
  // of the first track context, or null when there are no tracks.
  if (m_subtitleAdapter.state() == RkPlayerSubtitleAdapter::kIdle) {
    m_subtitleAdapter.SetWorkerCallbacks(m_stageCallbacks.subtitleEvent, m_stageCallbacks.subtitleText);
    m_subtitleAdapter.SetPacketReader(m_avThreadCtxList.empty() ? nullptr
                                                                : m_avThreadCtxList.front().packetQueue.get());
    m_subtitleAdapter.Init(m_initConfig.getInt(rkic::subtitleOutputType));
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onPrepare finished\n");
  return 0;
}

// A synchronous caller learns the code from the return value, so the callback and the error report
// are sent only in the asynchronous case. Both cases end in ERROR, which is set after the reports.
// The format must contain exactly one %d, for the code.
void RkPlayerThreadWorker::failPrepare(int32_t code, bool synchronous, const char* logFormat) {
  if (!synchronous) {
    if (m_stageCallbacks.playerState) m_stageCallbacks.playerState->onPrepareResult(code);
    m_reports.sendError(code, -1);
  }
  RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), logFormat, code);
  m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_ERROR;
}

// Builds from the source towards the output: contexts, demuxers, render managers, decoders. The
// first non-zero result ends the build and what was created up to then stays in the members. The
// decoders come last because they are wired to the queues and render managers made by the earlier
// steps.
int32_t RkPlayerThreadWorker::buildPipeline(bool synchronous) {
  int32_t result = createTrackContexts();
  if (result != 0) return result;
  // The loop range and the skipped end are handed to each demuxer before its preparation is
  // requested.
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    context.demuxer->setLoopbackAsync(m_loopback, m_loopbackStartUs, m_loopbackEndUs);
    context.demuxer->setOptionLongAsync(RK_TRACK_DEMUXER_OPTION_SKIP_END_TIME, m_skipEndTimeUs, 0);
  }
  result = prepareDemuxers(synchronous);
  if (result != 0) return result;
  // Each queue is started before its demuxer is told to run, so it is ready when packets begin to
  // arrive. In the asynchronous case the preparations may still be outstanding when these starts
  // are requested.
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    context.packetQueue->start();
    result = context.demuxer->startAsync();
    if (result != 0) return result;
  }
  // Has to run before createDecoders: it settles the audio output values that go into the
  // post-processing, and it creates the render managers that receive the decoded frames.
  result = createAVRendererAndMixerThreadsAndQueues();
  if (result != 0) return result;
  // The stored volume, mute and gravity reach the render managers here; the
  // client's surface, when one was set, goes to the video render manager.
  if (m_audioRenderManager) {
    m_audioRenderManager->setAudioVolume(m_audioVolume);
    m_audioRenderManager->setAudioMute(m_audioMute);
  }
  if (m_videoRenderManager) {
    if (m_videoSurface) m_videoRenderManager->setVideoRenderTarget(m_videoSurface);
  }
  applyVideoGravity();
  initRenderManagers();
  result = createDecoders();
  if (result != 0) return result;
  // The synchronous demuxers have finished by now, so the closing step runs at once. In the
  // asynchronous case the last completion message triggers it instead.
  if (synchronous) return postDemuxerPrepareComplete(true);
  return 0;
}

// Fills the context list in the order audio, video, av. A context's position in that list is its
// track index from here on: the queue, demuxer and decoders are created with it, and the
// completion messages are matched by it. One audio and two video tracks get the indexes 0, 1 and
// 2.
int32_t RkPlayerThreadWorker::createTrackContexts() {
  // These limits apply to the packet queues only. A configured minimum of 1000 ms becomes 1000000
  // us here, and the saturating helpers keep very large settings from wrapping round.
  int64_t minimumUs = rkSaturatingMsToUs(m_initConfig.getLong(rkic::bufferPacketMinTotalDurationMs));
  int64_t maximumUs = rkSaturatingMsToUs(m_initConfig.getLong(rkic::bufferPacketMaxTotalDurationMs));
  if (m_initConfig.getInt(rkic::reduceLiveLatencyAction) != 0) {
    // A live stream kept close to its edge buffers three minimums at most.
    minimumUs = rkSaturatingAdd(rkSaturatingAdd(minimumUs, minimumUs), minimumUs);
    // With latency reduction on, the configured maximum is dropped and both limits are equal: a
    // minimum of 1000 ms gives 3000000 us for each.
    maximumUs = minimumUs;
  }
  const struct {
    const std::vector<RkDataSourceTrack>* tracks;
    int32_t kind;
  } groups[] = {{&m_dataSource.audio.tracks, RK_TRACK_TYPE_AUDIO},
                {&m_dataSource.video.tracks, RK_TRACK_TYPE_VIDEO},
                {&m_dataSource.av.tracks, RK_TRACK_TYPE_AV}};
  for (const auto& group : groups) {
    for (const RkDataSourceTrack& track : *group.tracks) {
      // Taken before the new context is appended, so it equals the position the context is about
      // to get.
      const auto index = static_cast<int32_t>(m_avThreadCtxList.size());
      RkPlayerTrackContext& context = m_avThreadCtxList.emplace_back();
      context.track = track;
      context.trackKind = group.kind;
      context.packetQueue = m_stageFactory->createPacketQueue(m_playerId, index, group.kind, minimumUs, maximumUs);
      // The context is already in the list at this point, so a failed creation leaves an entry
      // whose queue or demuxer is null.
      if (!context.packetQueue) return RK_ERROR_GENERAL_NO_MEMORY;
      context.demuxer = m_stageFactory->createDemuxer(m_coreContext, index, group.kind);
      if (!context.demuxer) return RK_ERROR_GENERAL_NO_MEMORY;
    }
  }
  return 0;
}

// Translates the configuration into one set of open parameters and prepares each demuxer with it.
// Durations are configured in milliseconds and passed on in microseconds, except for the TCP
// timeout, which stays in milliseconds.
int32_t RkPlayerThreadWorker::prepareDemuxers(bool synchronous) {
  const RkPlayerInitConfig& config = m_initConfig;
  RkDemuxerOpenParams params;
  IRkTrackDemuxer::Config& open = params.config;
  // The same setting seeds the playing positions in postDemuxerPrepareComplete, so both places
  // must keep reading the same key. A start of 1500 ms becomes 1500000 us.
  open.startPosUs = rkSaturatingMsToUs(config.getLong(rkic::startPlayingTimeMs));
  open.nStartPosSeekMode =
      config.getBool(rkic::bStartPlayingTimeAccurateSeek) ? SEEK_MODE_ACCURATE_POSITION : SEEK_MODE_DEFAULT;
  open.maxAnalyzeDurationUs = rkSaturatingMsToUs(config.getLong(rkic::maxAnalyzeDurationMs));
  open.nPreLoadPacketDurationUs = rkSaturatingMsToUs(config.getLong(rkic::preloadPacketDurationMs));
  // This is the configured minimum itself, without the tripling that createTrackContexts applies
  // to the queues when live latency is being reduced.
  open.bufferPacketDurationUs = rkSaturatingMsToUs(config.getLong(rkic::bufferPacketMinTotalDurationMs));
  open.minBufferingPacketDurationUs = rkSaturatingMsToUs(config.getLong(rkic::minBufferingPacketDurationMs));
  open.minBufferingTimeUs = rkSaturatingMsToUs(config.getLong(rkic::minBufferingTimeMs));
  open.maxBufferingTimeUs = rkSaturatingMsToUs(config.getLong(rkic::maxBufferingTimeMs));
  // The strategy repeats the demuxer's four buffering durations, so it is filled from the fields
  // above rather than from the configuration. A change to one of those fields then reaches both.
  rk_buffer_strategy::RkBufferStrategyConfig& strategy = params.bufferStrategyConfig;
  strategy.type = m_bufferStrategy;
  strategy.bufferPacketMinTotalDurationUs = open.bufferPacketDurationUs;
  strategy.minBufferingPacketDurationUs = open.minBufferingPacketDurationUs;
  strategy.minBufferingTimeUs = open.minBufferingTimeUs;
  strategy.maxBufferingTimeUs = open.maxBufferingTimeUs;
  open.nDemuxerType = config.getInt(rkic::demuxerType);
  open.reduceLiveLatencyMode = config.getInt(rkic::reduceLiveLatencyAction);
  open.reduceLiveLatencyRate = config.getFloat(rkic::reduceLatencySpeedUpRate);
  // The latency threshold is the configured minimum buffer, already in microseconds. It has no
  // setting of its own.
  open.reduceLiveLatencyThresholdUs = open.bufferPacketDurationUs;
  open.nTCPTimeoutInMilliSec = static_cast<int32_t>(config.getLong(rkic::tcpTimeoutMs));
  open.nTCPRetryCount = config.getInt(rkic::tcpTimeoutRetryCount);
  open.bKeepOriginalPts = config.getBool(rkic::bKeepOriginalPts);
  open.bEnableSwitchBySegment = config.getBool(rkic::bHlsSwitchBySegment);
  config.getQueueString(rkic::hlsCallbackTags, open.hlsCallbackTags);
  config.getQueueInt(rkic::seiSpecialCallbackTypes, open.specSeiTypes);
  open.nOpenParam = config.getInt(rkic::demuxerOpenParamValue);
  open.pDemuxEventCb = m_stageCallbacks.demuxerEvent;
  open.pDemuxerInterruptCb = m_stageCallbacks.demuxerInterrupt;
  open.pDemuxerAuxCb = m_demuxerCallback;
  open.nProgramIdx = config.getInt(rkic::hlsProgramDefaultPlayIndex);
  fillSwitchOpenParams(open);
  open.programPreferredResolution = config.getInt(rkic::hlsProgramPreferLumaSamples);
  open.programPreferredBandwidth = config.getLong(rkic::hlsProgramPreferBandWidth);

  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    // The parameters are shared by all tracks and only the queue differs, so it has to be replaced
    // before each prepare call.
    params.packetQueue = context.packetQueue.get();
    if (synchronous) {
      context.preparePending = false;
      context.prepareResult = context.demuxer->prepare(context.track, params);
      // An end of file is let through here because it may concern just one of several tracks.
      // postDemuxerPrepareComplete fails the prepare only when every track reports it. Other
      // errors stop the loop, and the remaining demuxers are not prepared.
      if (context.prepareResult != 0 && context.prepareResult != RK_ERROR_GENERAL_EOF) return context.prepareResult;
    } else {
      // The result comes with the demuxer's completion message.
      context.preparePending = true;
      // A placeholder that counts as a failure until the completion message overwrites it. Setting
      // the pending flag before the request is what lets onDemuxerPrepareComplete accept that
      // message.
      context.prepareResult = RK_ERROR_GENERAL_FAILED;
      const int32_t posted = context.demuxer->prepareAsync(context.track, params);
      // A request that could not be posted fails the whole build at once, since no completion
      // message can be counted on for that track.
      if (posted != 0) return posted;
    }
  }
  return 0;
}

// Settles the audio output format, creates the render managers the media needs and then refuses
// layouts that would need mixing. An av track counts as an audio track, so one audio track
// together with one av track makes two.
int32_t RkPlayerThreadWorker::createAVRendererAndMixerThreadsAndQueues() {
  const int32_t audioTracks = static_cast<int32_t>(m_dataSource.audio.tracks.size() + m_dataSource.av.tracks.size());
  bool nonZeroInsertTime = false;
  if (audioTracks == 1) {
    const RkDataSourceTrack& track =
        m_dataSource.audio.tracks.empty() ? m_dataSource.av.tracks.front() : m_dataSource.audio.tracks.front();
    // Only looked at for a single audio track, which may come from either group. A track inserted
    // at 2000000 us counts as needing a mixer, one inserted at 0 does not.
    nonZeroInsertTime = track.insertTimeUs > 0;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "nTotalAudioTrackNum:%d, bAudioHasNonZeroInsertTime:%d\n",
              audioTracks, nonZeroInsertTime ? 1 : 0);
  // Neither branch below changes this, so createAudioDecoder passes -1 on as the sample format of
  // the conversion target.
  m_audioOutSampleFormat = -1;
  // With exactly one audio track the configured values are taken as they are, zeros included. In
  // the other branch missing values are replaced, which also covers media without audio.
  if (audioTracks == 1) {
    m_audioOutFrameSize = m_initConfig.getInt(rkic::audioOutputFrameSize);
    m_audioOutSampleRate = m_initConfig.getInt(rkic::audioOutputSampleRateHz);
    m_audioOutChannelLayout = m_initConfig.getLong(rkic::audioOutputChannelLayout);
    m_audioOutChannels = channelCountOf(m_audioOutChannelLayout);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "Config audioOutConfig(samplerate:%d,channellayout:%lld,fsize:%d).", m_audioOutSampleRate,
                rkLogInt64(m_audioOutChannelLayout), m_audioOutFrameSize);
  } else {
    m_audioOutChannelLayout = m_initConfig.getLong(rkic::audioOutputChannelLayout);
    m_audioOutChannels = channelCountOf(m_audioOutChannelLayout);
    m_audioOutSampleRate = m_initConfig.getInt(rkic::audioOutputSampleRateHz);
    m_audioOutFrameSize = m_initConfig.getInt(rkic::audioOutputFrameSize);
    makeSureAudioOutputConfigValid();
  }

  // An AV composition sets both flags, so both managers are created. For audio-only or video-only
  // media the other manager is not created here, which is why later steps test the pointers.
  const bool withAudio = m_mediaComposition == RK_TRACK_TYPE_AUDIO || m_mediaComposition == RK_TRACK_TYPE_AV;
  const bool withVideo = m_mediaComposition == RK_TRACK_TYPE_VIDEO || m_mediaComposition == RK_TRACK_TYPE_AV;
  if (withAudio) {
    m_audioRenderManager = m_stageFactory->createAudioRenderManager(m_avSyncManager.get(), m_playerId);
    if (!m_audioRenderManager) return RK_ERROR_GENERAL_NO_MEMORY;
    IRkAudioRenderManager& audio = *m_audioRenderManager;
    // The frame callback is installed only when the configuration asks for it. The post-process
    // callback further down is set either way, and a null is passed while audio processing is off.
    if (m_initConfig.getBool(rkic::bEnableAudioFrameCallback)) audio.setFrameOutputCallback(m_audioFrameCallback);
    audio.setEventCallback(m_stageCallbacks.audioRenderManagerEvent);
    audio.setAVDataEventCallback(m_stageCallbacks.audioAVDataEvent);
    audio.setInterruptCallback(m_stageCallbacks.rendererInterrupt);
    audio.setPostProcessFrameCallback(m_audioProcessCallbackEnabled ? m_postProcessFrameCallback : nullptr);
  }
  if (withVideo) {
    m_videoRenderManager = m_stageFactory->createVideoRenderManager(m_avSyncManager.get(), m_coreContext);
    if (!m_videoRenderManager) return RK_ERROR_GENERAL_NO_MEMORY;
    IRkVideoRenderManager& video = *m_videoRenderManager;
    if (m_initConfig.getBool(rkic::bEnableVideoFrameCallback)) video.setFrameOutputCallback(m_videoFrameCallback);
    video.setEventCallback(m_stageCallbacks.videoRenderManagerEvent);
    video.setAVDataEventCallback(m_stageCallbacks.videoAVDataEvent);
    video.setInterruptCallback(m_stageCallbacks.rendererInterrupt);
    // As with audio, null is passed explicitly while the processing callback is off.
    video.setPostProcessFrameCallback(m_videoProcessCallbackEnabled ? m_postProcessFrameCallback : nullptr);
  }
  // Reached only after the render managers exist. Two audio tracks, or a single one with a later
  // insert time, end the prepare with "not supported".
  if (audioTracks >= 2 || nonZeroInsertTime) {
    // No mixer is built: one audio stream at most reaches the output.
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "There're multiple audio tracks, but mixer is disabled\n");
    return RK_ERROR_GENERAL_NOT_SUPPORTED;
  }
  return 0;
}

// Repairs each value on its own: a configuration with layout 0, rate 48000 and frame size 0
// becomes stereo, 48000 and 4096. The layout and the channel count are replaced together so that
// they keep matching.
void RkPlayerThreadWorker::makeSureAudioOutputConfigValid() {
  if (m_audioOutChannelLayout == 0 || m_audioOutChannels <= 0) {
    m_audioOutChannelLayout = kStereoLayout;
    m_audioOutChannels = 2;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "makeSureAudioOutputConfigValid, force channel_layout stereo, force channels:2\n");
  }
  if (m_audioOutSampleRate <= 0) {
    m_audioOutSampleRate = kFallbackSampleRate;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "makeSureAudioOutputConfigValid, force sample_rate:44100\n");
  }
  if (m_audioOutFrameSize <= 0) {
    m_audioOutFrameSize = kFallbackFrameSize;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "makeSureAudioOutputConfigValid, force frame_size:4096\n");
  }
}

// Copies the configuration into both managers. buildPipeline calls it after the volume, mute,
// surface and gravity have been handed over, and a manager that was not created is skipped.
void RkPlayerThreadWorker::initRenderManagers() {
  const RkPlayerInitConfig& config = m_initConfig;
  if (m_audioRenderManager) {
    RkAudioRenderManagerConfig audio;
    audio.enableLatencyCompensation = config.getBool(rkic::bEnableAudioRendererLatencyCompensation);
    audio.outputAudioParams.sampleFormat = config.getInt(rkic::audioOutputSampleFormat);
    audio.outputAudioParams.channelLayout = config.getLong(rkic::audioOutputChannelLayout);
    // The count is derived from the layout rather than configured, so the two cannot disagree.
    audio.outputAudioParams.channels = channelCountOf(audio.outputAudioParams.channelLayout);
    audio.outputAudioParams.sampleRate = config.getInt(rkic::audioOutputSampleRateHz);
    audio.resetRendererWhenFlush = config.getBool(rkic::bResetAudioRendererWhenFlush);
    audio.audioNonBluetoothMaxLatencyUs = rkSaturatingMsToUs(config.getLong(rkic::audioNonBluetoothMaxLimitLatencyMs));
    audio.enableAudioSyncFreeRun = config.getBool(rkic::enableAudioSyncFreeRun);
    audio.audioRenderThreadPriority = config.getInt(rkic::audioRenderThreadPriority);
    audio.audioRenderObject = config.getObject(rkic::audioRenderObject);
    audio.audioDeviceGuid = config.getString(rkic::audioDeviceGuid);
    audio.audioRendererTypes = rendererTypes(config, rkic::audioRendererType, rkic::audioRendererTypes);
    m_audioRenderManager->init(audio);
    // Audio is set playing right after its initialisation, while the video manager below is only
    // initialised.
    m_audioRenderManager->play();
  }
  if (m_videoRenderManager) {
    RkVideoRenderManagerConfig video;
    video.minDropFrameRate = config.getFloat(rkic::videoDropFrameMinRate);
    video.timeUnitUs = rkSaturatingMsToUs(config.getLong(rkic::videoDropFrameTimeUnitMs));
    video.outputVideoParams.width = config.getInt(rkic::videoOutputWidth);
    video.outputVideoParams.height = config.getInt(rkic::videoOutputHeight);
    video.outputVideoParams.pixelFormat = config.getInt(rkic::videoOutputPixelFormat);
    video.enableColorManagement = config.getBool(rkic::bEnableColorManagement);
    video.enableViewContentMode = config.getBool(rkic::enableViewContentMode);
    video.reservedVideoFlag = config.getBool(rkic::bEnableRefactorRender);
    video.videoRendererTypes = rendererTypes(config, rkic::videoRendererType, rkic::videoRendererTypes);
    m_videoRenderManager->init(video);
  }
}

// Makes three passes over the list and stops at the first failure. Each pass hands on the position
// in the full list, not a count within its kind, because that position is the track index used
// everywhere else.
int32_t RkPlayerThreadWorker::createDecoders() {
  // Audio of the audio tracks, video of the video tracks, then both of the
  // av tracks.
  for (int32_t i = 0; i < static_cast<int32_t>(m_avThreadCtxList.size()); ++i) {
    RkPlayerTrackContext& context = m_avThreadCtxList[i];
    if (context.trackKind != RK_TRACK_TYPE_AUDIO) continue;
    const int32_t result = createAudioDecoder(context, i);
    if (result != 0) return result;
  }
  for (int32_t i = 0; i < static_cast<int32_t>(m_avThreadCtxList.size()); ++i) {
    RkPlayerTrackContext& context = m_avThreadCtxList[i];
    if (context.trackKind != RK_TRACK_TYPE_VIDEO) continue;
    const int32_t result = createVideoDecoder(context, i);
    if (result != 0) return result;
  }
  for (int32_t i = 0; i < static_cast<int32_t>(m_avThreadCtxList.size()); ++i) {
    RkPlayerTrackContext& context = m_avThreadCtxList[i];
    if (context.trackKind != RK_TRACK_TYPE_AV) continue;
    int32_t result = createAudioDecoder(context, i);
    // An av track gets two decoders that share one packet queue. The video decoder is not
    // attempted when the audio decoder failed.
    if (result == 0) result = createVideoDecoder(context, i);
    if (result != 0) return result;
  }
  return 0;
}

// Wires one audio chain: the packet queue feeds the decoder, the decoder writes into the
// post-processing, and that writes into the audio render manager. The links are raw pointers, so
// the queue, the post-processing and the manager must stay alive as long as the decoder can use
// them.
int32_t RkPlayerThreadWorker::createAudioDecoder(RkPlayerTrackContext& context, int32_t index) {
  context.audioDecoder = m_stageFactory->createDecoder(m_coreContext, index, context.trackKind, RK_MEDIA_TYPE_AUDIO);
  if (!context.audioDecoder) return RK_ERROR_GENERAL_NO_MEMORY;
  context.audioDecoder->setEventCallback(m_stageCallbacks.decoderEvent);
  context.audioDecoder->setPacketReadCallback(context.packetQueue.get());
  // A post-processing stage the context already has is kept and gets its parameters applied again.
  if (!context.audioPostProcess) {
    context.audioPostProcess = m_stageFactory->createAudioPostProcess(m_playerId, index, context.trackKind);
    if (!context.audioPostProcess) return RK_ERROR_GENERAL_NO_MEMORY;
  }
  IRkAVPostProcess& post = *context.audioPostProcess;
  RkAudioPostProcessParams frameSize = postProcParam(RK_AUDIO_POSTPROC_SPEED, RK_AUDIO_POSTPROC_PARAM_SPEED_FRAME_SIZE);
  // This and the conversion target below come from the values settled in
  // createAVRendererAndMixerThreadsAndQueues, not from a fresh look at the configuration.
  frameSize.intValues[0] = m_audioOutFrameSize;
  post.applyParams(frameSize);
  RkAudioPostProcessParams keepTone = postProcParam(RK_AUDIO_POSTPROC_SPEED, RK_AUDIO_POSTPROC_PARAM_SPEED_USE_SONIC);
  keepTone.boolValue = m_keepToneOnSpeedChange;
  post.applyParams(keepTone);
  post.addPostProcessor(RK_AUDIO_POSTPROC_ALL, false);
  RkAudioPostProcessParams format =
      postProcParam(RK_AUDIO_POSTPROC_FORMAT_CONVERTER, RK_AUDIO_POSTPROC_PARAM_CONVERT_TARGET);
  // The first two slots hold the rate and the channel count. The 64-bit values start at slots 2
  // and 4, which leaves two integer slots for each, so a further value must not be put at 3.
  format.intValues[0] = m_audioOutSampleRate;
  format.intValues[1] = channelCountOf(m_audioOutChannelLayout);
  format.setInt64(2, m_audioOutSampleFormat);
  format.setInt64(4, m_audioOutChannelLayout);
  post.applyParams(format);
  post.setFrameWrite(m_audioRenderManager.get());
  context.audioDecoder->setFrameWriteCallback(&post);
  return 0;
}

// Unlike audio, video has no post-processing object in between: the decoder writes straight to the
// video render manager. createVideoDecoder therefore relies on that manager having been created
// earlier.
int32_t RkPlayerThreadWorker::createVideoDecoder(RkPlayerTrackContext& context, int32_t index) {
  context.videoDecoder = m_stageFactory->createDecoder(m_coreContext, index, context.trackKind, RK_MEDIA_TYPE_VIDEO);
  if (!context.videoDecoder) return RK_ERROR_GENERAL_NO_MEMORY;
  context.videoDecoder->setEventCallback(m_stageCallbacks.decoderEvent);
  context.videoDecoder->setPacketReadCallback(context.packetQueue.get());
  context.videoDecoder->setFrameWriteCallback(m_videoRenderManager.get());
  return 0;
}

// Records one demuxer's result and closes the prepare once none is pending. With two tracks, the
// first message only stores its result and reports the milestone; the second one also runs
// postDemuxerPrepareComplete. The message carries the error code in nParam1 and the track index in
// nParam2.
void RkPlayerThreadWorker::onDemuxerPrepareComplete(PrepareBlock& block) {
  const int32_t index = block.nParam2;
  const int32_t errorCode = block.nParam1;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onDemuxerPrepareComplete trackIndex:%d, errorCode:%d\n", index,
              errorCode);
  // A completion that arrives after the prepare has failed or ended is dropped here, so it cannot
  // revive the pipeline.
  if (m_playerWorkerApiState != RK_PLAYER_WORKER_STATE_PREPARING) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onDemuxerPrepareComplete wrong state:%s\n", stateName());
    return;
  }
  // An index the list does not hold is as unexpected as a second report.
  if (index < 0 || index >= static_cast<int32_t>(m_avThreadCtxList.size()) ||
      !m_avThreadCtxList[index].preparePending) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "onDemuxerPrepareComplete got unexpected callback for trackIndex:%d\n", index);
    return;
  }
  RkPlayerTrackContext& context = m_avThreadCtxList[index];
  // The flag is cleared before the search below, otherwise this track would count as pending
  // itself and the prepare would never close.
  context.preparePending = false;
  context.prepareResult = errorCode;
  // A failed track does not end the wait. Its code stays in the context and is judged when the
  // last demuxer has answered.
  for (const RkPlayerTrackContext& other : m_avThreadCtxList) {
    if (other.preparePending) {
      m_reports.sendDetailInfo(kDetailDemuxerPrepared, block.lParam1, block.lParam2);
      return;
    }
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "Fininsed preparing for all demuxers, calling postDemuxerPrepareComplete\n");
  const int32_t result = postDemuxerPrepareComplete(false);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "postDemuxerPrepareComplete finished with errorCode:%d\n", result);
  // For the last demuxer this report follows the closing step, so on success milestone 6 is sent
  // before this final 5.
  m_reports.sendDetailInfo(kDetailDemuxerPrepared, block.lParam1, block.lParam2);
}

// Judges the collected results, then sets up the sync and starts the decoders when frames have
// somewhere to go. Both paths end here: buildPipeline calls it directly in the synchronous case,
// the last completion message in the other.
int32_t RkPlayerThreadWorker::postDemuxerPrepareComplete(bool synchronous) {
  // The first real error in track order wins. An end of file beside a 0 is a success, while an end
  // of file on all tracks fails the prepare with that code. An empty list also ends that way,
  // because nothing clears the flag.
  int32_t failure = 0;
  bool allEof = true;
  for (const RkPlayerTrackContext& context : m_avThreadCtxList) {
    if (context.prepareResult != RK_ERROR_GENERAL_EOF) allEof = false;
    if (failure == 0 && context.prepareResult != 0 && context.prepareResult != RK_ERROR_GENERAL_EOF)
      failure = context.prepareResult;
  }
  if (failure == 0 && allEof) failure = RK_ERROR_GENERAL_EOF;
  if (failure != 0) {
    failPrepare(failure, synchronous, "postDemuxerPrepareComplete failed, hr:%d\n");
    return failure;
  }
  const int64_t startUs = rkSaturatingMsToUs(m_initConfig.getLong(rkic::startPlayingTimeMs));
  // Both positions begin at the configured start time, so they agree before the first frame has
  // been played.
  if (m_stageCallbacks.runtimeParams) {
    m_stageCallbacks.runtimeParams->setVideoPositionUs(startUs);
    m_stageCallbacks.runtimeParams->setAudioPositionUs(startUs);
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "Duration(runtime:%lld)(us), bufferPacketMinTotalDurationMs:%lld, bufferPacketMaxTotalDurationMs:%lld\n",
              rkLogInt64(m_stageCallbacks.runtimeParams ? m_stageCallbacks.runtimeParams->getDurationUs() : -1),
              rkLogInt64(m_initConfig.getLong(rkic::bufferPacketMinTotalDurationMs)),
              rkLogInt64(m_initConfig.getLong(rkic::bufferPacketMaxTotalDurationMs)));
  // The mode, the waiting times and the stream flags are in place before the sync manager starts.
  // It is paused straight after its start and is left that way by the prepare.
  initAvSyncParams();
  m_avSyncManager->start();
  m_avSyncManager->pause();
  if (m_bufferStrategy == 0) {
    // A synchronous caller gets the outcome from the return value, so nothing is reported to it
    // here. In the asynchronous case the state is still PREPARING while these reports go out;
    // PREPARED is set at the end of the method.
    if (!synchronous) {
      if (m_stageCallbacks.playerState) m_stageCallbacks.playerState->onPrepareResult(0);
      m_reports.sendASyncCallResult(ASYNC_CALL_PREPARE, 0, 0);
      postPlainEvent(kEventPrepareFinished);
    }
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onPrepare finished without buffering\n");
  }
  m_reports.sendDetailInfo(kDetailPrepareEnd, rkGetWallClockUs(), 0);
  const bool frameCallback = m_initConfig.getBool(rkic::bEnableVideoFrameCallback);
  // Decoding is started only when a surface or the frame callback can take the pictures. Without
  // either, the prepare completes with the decoders created but not started by this step.
  if (m_videoSurface || frameCallback) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "onPrepare, start decoder threads, pSurface:%p, enableVideoFrameCallback:%s\n", m_videoSurface,
                frameCallback ? "true" : "false");
    startAVDecoderThreads();
  }
  // Measures from onPrepare's acceptance up to here, including the decoder start but not the first
  // buffering.
  m_prepareCostUs = tickUs() - m_prepareStartUs;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "prepare cost time:%lldus.\n", rkLogInt64(m_prepareCostUs));
  stopTimer(m_prepareTimerId);
  if (m_bufferStrategy != 0) {
    // First buffering: the prepare result is reported when it ends.
    resetBufferingCounters();
    // The loop only adds, so it depends on the counters having been reset just before. Each
    // context with a demuxer counts once: two tracks add 2.
    for (const RkPlayerTrackContext& context : m_avThreadCtxList) m_activeBufferingDemuxers += context.demuxer ? 1 : 0;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "firset buffering active buffering ctx cnt:%d.\n",
                m_activeBufferingDemuxers);
    m_firstBuffering = true;
    m_firstBufferingStartUs = tickUs();
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Start preload stage timer.");
    m_preloadTimerId = startTimerWithThread(kPreloadTimerUs);
  }
  // A failed decoder start reported ERROR: it stays.
  if (m_playerWorkerApiState != RK_PLAYER_WORKER_STATE_ERROR) m_playerWorkerApiState = RK_PLAYER_WORKER_STATE_PREPARED;
  return 0;
}

// Without a video-only composition audio leads, so AV media waits 500000 us for audio and 2000000
// us for video. A waiting time of 0 goes to the stream that is absent.
void RkPlayerThreadWorker::initAvSyncParams() {
  RkAVSyncManager& sync = *m_avSyncManager;
  const bool audio = m_mediaComposition != RK_TRACK_TYPE_VIDEO;
  const bool video = m_mediaComposition != RK_TRACK_TYPE_AUDIO;
  RkAVSyncMode mode = m_mediaComposition == RK_TRACK_TYPE_VIDEO ? VIDEO_MASTER : AUDIO_MASTER;
  // The mode is decided in rising priority: the composition, then the external clock, and finally
  // the switch that turns sync off, which overrides both because it is written last.
  if (m_useExternalAVSyncClock) mode = EXTERNAL_CLOCK_MASTER;
  sync.setSyncMode(mode);
  if (m_mediaComposition == RK_TRACK_TYPE_VIDEO) {
    sync.setWaitFirstVideoTimeoutUs(kWaitFirstVideoUs);
    sync.setWaitFirstAudioTimeoutUs(0);
  } else {
    sync.setWaitFirstAudioTimeoutUs(kWaitFirstAudioUs);
    sync.setWaitFirstVideoTimeoutUs(video ? kWaitFirstVideoUs : 0);
  }
  sync.setAudioStreamExist(audio);
  sync.setVideoStreamExist(video);
  if (!m_initConfig.getBool(rkic::bEnableAVSync)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "m_playerConfig.isEnableAVSync is false, set sync mode to SYNC_MODE_OFF\n");
    // Only the mode changes here; the waiting times and stream flags set above stay in force.
    sync.setSyncMode(SYNC_OFF);
  }
  if (m_initConfig.getBool(rkic::bEnableDropFrameByRefreshRate)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "set sync enable drop frame by refresh rate.\n");
    // This option is only ever switched on here. When it is not configured, the manager keeps
    // whatever setting it has.
    sync.setEnableDropFrameByRefreshRate(true);
  }
}

// Starts all decoders with one shared configuration, at most once: later calls see the flag and
// return 0 without touching the decoders.
int32_t RkPlayerThreadWorker::startAVDecoderThreads() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "startAVDecoderThreads enter\n");
  if (m_decoderThreadsStarted) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "startAVDecoderThreads: already started\n");
    return 0;
  }
  m_decoderThreadsStarted = true;
  const RkPlayerInitConfig& config = m_initConfig;
  RkTrackDecoderConfig start;
  start.decoderMaxToleratedErrorCount = config.getInt(rkic::decoderMaxToleratedErrorCount);
  start.bResetDecoderOnParameterChange = config.getBool(rkic::bResetDecoderOnParameterChange);
  config.getQueueInt(rkic::audioDecoderTypes, start.audioDecoderTypes);
  config.getQueueInt(rkic::videoDecoderTypes, start.videoDecoderTypes);
  start.enableOptimizeFFmpegHevcDecode = config.getBool(rkic::bEnableHevcOptimization);
  start.bEnableNativeMediaCodec = config.getBool(rkic::bEnableNativeMediaCodec);
  start.bEnableSetOutputSurfaceApi = config.getBool(rkic::bEnableSetOutputSurfaceApi);
  start.bEnableAsyncMediaCodec = config.getBool(rkic::bEnableAsyncMediaCodec);
  // May be null, as the decoders are also started when only the video frame callback is enabled.
  start.surface = m_videoSurface;
  start.enableMultiReceiveFrames = config.getBool(rkic::enableMultiReceiveFrames);
  start.enableOnAudioPassThrough = config.getBool(rkic::enableOnAudioPassThrough);
  start.releaseMediaCodecWhenSetVideoSurface = config.getBool(rkic::releaseMediaCodecWhenSetVideoSurface);
  start.bEnableMediaCodecOperateRate = config.getBool(rkic::bEnableMediaCodecOperateRate);
  start.bEnableMediaCodecReuse = config.getBool(rkic::bEnableMediaCodecReuse);
  // Narrowed to eight bits, so settings from 0 to 255 arrive unchanged.
  start.maxNumReorderFrames = static_cast<uint8_t>(config.getInt(rkic::maxNumReorderFrames));
  start.bVideoKeepMediaCodecPts = config.getBool(rkic::bVideoKeepMediaCodecPts);
  start.bVideoEnableDropNonReference = config.getBool(rkic::bVideoEnableDropNonReference);
  start.videoDecodeThreadPriority = config.getInt(rkic::videoDecodeThreadPriority);
  start.audioDecodeThreadPriority = config.getInt(rkic::audioDecodeThreadPriority);
  int32_t result = 0;
  // All video decoders are started before any audio decoder. After the first failure the checks on
  // the result skip the remaining starts in both loops. The configuration is a local object, so
  // the pointer handed over is valid only until this method returns.
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    if (result == 0 && context.videoDecoder) result = context.videoDecoder->start(&start);
  }
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    if (result == 0 && context.audioDecoder) result = context.audioDecoder->start(&start);
  }
  if (result != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "startAVDecoderThreads failed, errorCode:%d\n", result);
    m_reports.sendError(result, -1);
    return result;
  }
  // A rate the host set before the source and the prepare found no decoder
  // and no post-process to take it: they get it now, before the first frame.
  if (m_playRate != 1.0f) applyPlayRate(m_playRate);
  updatePlayingStreamsState();
  return 0;
}

// Puts the playing state back to what the composition calls for, gives the slice state the same
// value and returns all four loopback indexes to -1.
void RkPlayerThreadWorker::updatePlayingStreamsState() {
  m_playingStreamsState = playingStateOfComposition();
  m_slicePlayingState = m_playingStreamsState;
  m_loopbackVideoStartIndex = m_loopbackAudioStartIndex = -1;
  m_loopbackVideoEndIndex = m_loopbackAudioEndIndex = -1;
}

// The timer thread is created and started by the first timer and then shared by later ones. It
// gets the same injected clock that tickUs prefers. The returned id has to be kept, since
// stopTimer needs it to remove the timer.
int32_t RkPlayerThreadWorker::startTimerWithThread(int64_t delayUs, bool repeat) {
  if (!m_timerThread) {
    m_timerThread = std::make_unique<RkPlayerTimerThread>(m_stageCallbacks.timerThread, m_clock);
    m_timerThread->StartThread();
  }
  return m_timerThread->AddTimer(delayUs, repeat);
}

// Takes the id by reference and resets it to -1, which stands for "no timer". A second call with
// the same variable therefore does nothing, and an id is not used again after its timer is gone.
void RkPlayerThreadWorker::stopTimer(int32_t& timerId) {
  if (timerId != -1 && m_timerThread) m_timerThread->RemoveTimer(timerId);
  timerId = -1;
}
