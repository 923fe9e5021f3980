/*
 * Runs the subtitle worker thread, which reads packets, decodes them and pushes the results to the
 * render manager. Control arrives as messages handled on this thread, and between them doMyWork
 * takes one packet through GetOneSubtitle, DecodeOnePacket and OnProduceSubtitle. An external
 * track has its own demuxer fill a queue held by m_source, while an embedded one reads from the
 * packet source given in its load parameters. A seek is a chain of messages: pause the demuxer,
 * wait for its report, seek, wait again, then resume if still started. After pushing a subtitle
 * the thread may sleep to stay only moderately ahead of playback, and a newly posted message cuts
 * that sleep short.
 */
#include "media/core/subtitle/RkSubtitleThreadImpl.h"

#include <new>

#include "media/core/queues/RkDemuxerPacketQueue.h"
#include "media/core/subtitle/IRkSubtitleParserCallback.h"
#include "media/core/subtitle/IRkSubtitleRenderManager.h"
#include "media/core/subtitle/IRkSubtitleSendTextCallback.h"
#include "media/core/subtitle/RkSubtitleDemuxerThreadAPI.h"
#include "media/core/utils/RkCodecParametersWrapper.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPlayerTimerThread.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Packet side data of this kind carries a note for the player, not a cue.
constexpr int32_t kSideDataSubtitleNote = 6;

// Gives the payload as text for the debug logs, cut at the first NUL: the four bytes "Hi", NUL,
// "x" give "Hi". A missing packet, missing data or a size of zero or less gives an empty string.
std::string packetData(const RkPacket* packet) {
  if (!packet || !packet->data || packet->size <= 0) return {};
  std::string text(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

}  // namespace

// Defined here, where RkDemuxerPacketQueue is a complete type, as destroying the owned queue
// requires.
RkSubtitlePacketSource::~RkSubtitlePacketSource() = default;

const char* RkSubtitleThreadImpl::messageName(int32_t type) {
  // Messages 9, 10 and 13 have no row of their own in the name table.
  switch (type) {
    case MSG_PREPARE: return "MSG_PREPARE";
    case MSG_START: return "MSG_START";
    case MSG_PAUSE: return "MSG_PAUSE";
    case MSG_FLUSH: return "MSG_FLUSH";
    case MSG_SEEK: return "MSG_SEEK,";
    case MSG_SELECT_TRACKASYNC: return "MSG_SELECT_TRACKASYNC";
    case MSG_DESELECT_TRACKASYNC: return "MSG_DESELECT_TRACKASYNC";
    case MSG_DEMUXER_PREPARE_SUCCESS: return "MSG_DEMUXER_PREPARE_SUCCESS";
    case MSG_DEMUXER_PREPARE_FAILED: return "MSG_DEMUXER_PREPARE_FAILED";
    case MSG_DEMUXER_EOF_REACHED: return "MSG_DEMUXER_EOF_REACHED";
    case MSG_STOP: return "MSG_STOP";
    default: return "UNKNOWN";
  }
}

const char* RkSubtitleThreadImpl::stateName(int state) {
  switch (state) {
    case kIdle: return "Idle";
    case kPreparing: return "Preparing";
    case kPrepared: return "Prepared";
    case kStarted: return "Started";
    case kPaused: return "Paused";
    case kStopped: return "Stopped";
    case kError: return "Error";
    default: return "Unknown";
  }
}

RkSubtitleThreadImpl::RkSubtitleThreadImpl(int32_t playerId, int32_t trackIndex,
                                           const RkSubtitleLoadParams& loadParams, const Params& params,
                                           support::Clock* clock)
    : RkAVDataProcessThread("Subtitle", playerId, trackIndex, RK_TRACK_TYPE_SUBTITLE, -1),
      m_clock(clock ? *clock : rkDefaultTimerClock()),
      m_decoder(tag()),
      m_loadParams(loadParams),
      m_params(params),
      m_playerId(playerId),
      m_trackIndex(trackIndex),
      m_dropBoundUs(params.startPositionUs) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "RkSubtitleThreadImpl Constructor.");
  // Neither allocation throws; a null result is caught by OnPrepare, which then reports an invalid
  // argument.
  m_demuxer.reset(new (std::nothrow) RkSubtitleDemuxerThreadAPI(loadParams.sourceType, playerId, trackIndex));
  m_source.reset(new (std::nothrow) RkSubtitlePacketSource());
  if (m_source) {
    m_source->playerId = playerId;
    m_source->trackIndex = trackIndex;
    m_source->sourceType = loadParams.sourceType;
  }
  // Has to come last, since the new thread may handle messages at once and uses the members set up
  // above.
  startThread();
}

RkSubtitleThreadImpl::~RkSubtitleThreadImpl() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "RkSubtitleThreadImpl Destructor.");
  // The thread goes first because it uses everything released below. The demuxer goes before the
  // source, as it was given a raw pointer to the queue that the source owns.
  stopThread();
  m_demuxer.reset();
  m_source.reset();
  m_currentPacket.clear();
}

// Gets the worker out of either place where it may be held up, a blocking read or the pacing wait.
// The flag is set before the mutex is taken, and waitUntil tests it with the mutex held, so the
// notification cannot fall unnoticed between that test and the sleep. The reader is atomic because
// OnStop clears it on the worker thread.
void RkSubtitleThreadImpl::onMessagePosted() {
  if (m_source) {
    if (IRkPacketRead* reader = m_source->reader.load()) reader->unblockCurrentRead();
  }
  m_wake.store(true);
  std::lock_guard<std::mutex> lock(m_waitMutex);
  m_waitCond.notify_all();
}

int32_t RkSubtitleThreadImpl::onMessage(RkMessageQueue::MessageBlock& block) {
  // The wake flag says that a message is waiting to be taken. This one has
  // been taken: were the flag kept until the next subtitle, that subtitle's
  // wait would be skipped for a message handled long before it. A message
  // posted since it was taken sets the flag again, and the loop takes it
  // before any further work.
  m_wake.store(false);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "got message(%s), bSync:%d", messageName(block.msgType),
              block.bSync ? 1 : 0);
  switch (block.msgType) {
    case MSG_PREPARE: OnPrepare(); break;
    case MSG_START: OnStart(); break;
    case MSG_PAUSE: OnPause(); break;
    case MSG_FLUSH: break;  // queued packets and subtitles stay
    case MSG_SEEK: OnSeek(block.lParam1); break;
    case MSG_SELECT_TRACKASYNC: OnSelectTrack(block.nParam2); break;
    case MSG_DESELECT_TRACKASYNC: OnDeselectTrack(); break;
    // For demuxer reports nParam2 holds the track index, which is not needed here, and nParam3 the
    // stream index or error code.
    case MSG_DEMUXER_PREPARE_SUCCESS: OnDemuxerPrepareSuccess(block.nParam3); break;
    case MSG_DEMUXER_PREPARE_FAILED: OnDemuxerPrepareFailed(block.nParam3); break;
    case MSG_DEMUXER_PAUSE_COMPLETE: OnDemuxerPauseComplete(); break;
    case MSG_DEMUXER_SEEK_COMPLETE: OnDemuxerSeekComplete(); break;
    case MSG_DEMUXER_EOF_REACHED: OnDemuxerEofReached(block.nParam3); break;
    case MSG_STOP: OnStop(); break;
    case MSG_DRAIN: OnDrain(); break;
    default: break;
  }
  return 0;
}

// Sets up the packet source for the track type and starts the demuxer's asynchronous prepare; the
// outcome arrives later as a message. If something required is missing, the load failure is
// reported straight away and the state stays Idle.
void RkSubtitleThreadImpl::OnPrepare() {
  if (m_state.load() != kIdle) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag().c_str(), "OnPrepare, api state unmatched:%s\n", stateName(m_state));
    return;
  }
  if (!m_params.positionCallback || !m_params.renderManager || !m_demuxer || !m_source) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "OnPrepare, invalid arg\n");
    if (m_params.parserCallback) m_params.parserCallback->onSubtitleLoadResult(m_trackIndex, RK_ERROR_GENERAL_INVALID_ARG);
    return;
  }
  // An external track gets its own queue, which the demuxer fills and this thread reads. Otherwise
  // the stream index is already known from the load parameters, and an embedded track reads from
  // the supplied packet source.
  if (m_loadParams.sourceType == RkSubtitleLoadParams::kExternal) {
    m_source->queue.reset(new (std::nothrow) RkDemuxerPacketQueue(
        m_playerId, m_trackIndex, RK_TRACK_TYPE_SUBTITLE, RkDemuxerPacketQueue::kSubtitleMaxBufferDurationUs,
        RkDemuxerPacketQueue::kSubtitleMaxBufferDurationLimitUs));
    m_source->reader.store(m_source->queue.get());
  } else {
    m_source->streamIndex = m_loadParams.streamIndex;
    if (m_loadParams.sourceType == RkSubtitleLoadParams::kEmbedded) m_source->reader.store(m_loadParams.packetSource);
  }
  // The queue is started before the demuxer is handed it. Without an external source the demuxer
  // receives a null queue.
  if (m_source->queue) m_source->queue->start();
  m_demuxer->PrepareAsync(m_loadParams.url, m_loadParams.httpHeaders, m_source->queue.get(), m_params.demuxerCallback,
                          m_params.interruptCallback);
  m_dropBoundUs = m_params.startPositionUs;
  m_state.store(kPreparing);
}

// Ignores a report that comes outside Preparing. Just an external track takes its stream index
// from the report, because the others had it set in OnPrepare.
void RkSubtitleThreadImpl::OnDemuxerPrepareSuccess(int streamIndex) {
  if (m_state.load() != kPreparing) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag().c_str(), "OnDemuxerPrepareSuccess, but current state is %s",
                stateName(m_state));
    return;
  }
  m_state.store(kPrepared);
  if (m_loadParams.sourceType == RkSubtitleLoadParams::kExternal) m_source->streamIndex = streamIndex;
  if (m_params.parserCallback) m_params.parserCallback->onSubtitleLoadResult(m_trackIndex, 0);
}

void RkSubtitleThreadImpl::OnDemuxerPrepareFailed(int errorCode) {
  if (m_state.load() != kPreparing) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag().c_str(), "OnDemuxerPrepareFailed, but current state is %s",
                stateName(m_state));
    return;
  }
  // The state is moved before the callback runs, so a later start is refused.
  m_state.store(kError);
  if (m_params.parserCallback) m_params.parserCallback->onSubtitleLoadResult(m_trackIndex, errorCode);
}

// While a seek is under way the demuxer must stay paused, so just the wish to play is recorded,
// and OnDemuxerSeekComplete acts on it.
void RkSubtitleThreadImpl::OnStart() {
  const int state = m_state.load();
  if (state != kPrepared && state != kPaused) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag().c_str(), "OnStart, api state unmatched:%s\n", stateName(state));
    return;
  }
  if (!m_seeking) {
    setThreadState(kRunning);
    m_demuxer->StartAsync();
  }
  m_state.store(kStarted);
}

void RkSubtitleThreadImpl::OnPause() {
  const int state = m_state.load();
  if (state != kStarted) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag().c_str(), "OnPause, api state unmatched:%s\n", stateName(state));
    return;
  }
  // A seek has already idled the thread and paused the demuxer. Recording Paused is then enough,
  // as OnDemuxerSeekComplete resumes only from Started.
  if (!m_seeking) {
    setThreadState(kIdle);
    m_demuxer->PauseAsync();
  }
  m_state.store(kPaused);
}

// First step of a seek: stop reading and ask the demuxer to pause, leaving the rest to
// OnDemuxerPauseComplete. A second seek arriving before that report overwrites the position, so
// the latest one is used.
void RkSubtitleThreadImpl::OnSeek(int64_t positionMs) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "[Sub]3.1 OnSeek, pos_ms=%lld", static_cast<long long>(positionMs));
  m_seekPositionMs = positionMs;
  m_seeking = true;
  // The start position no longer applies after a seek; kept, it would drop packets when seeking
  // back to before it.
  m_dropBoundUs = -1;
  // Counting from zero again lets the first two subtitles after the seek through without a pacing
  // wait.
  m_producedCount = 0;
  setThreadState(kIdle);
  if (m_demuxer) m_demuxer->PauseAsync();
}

void RkSubtitleThreadImpl::OnDemuxerPauseComplete() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "OnDemuxerPauseComplete");
  // An ordinary pause sends the same report and needs nothing more.
  if (!m_seeking) return;
  if (m_loadParams.sourceType == RkSubtitleLoadParams::kExternal) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "OnDemuxerPauseComplete, process seeking");
    // Flushed after the demuxer has reported its pause and before it seeks, so that packets and
    // shown subtitles of the old position do not mix with the new ones.
    if (m_source && m_source->queue) m_source->queue->flush();
    if (m_params.renderManager) m_params.renderManager->flush(m_trackIndex, true);
  }
  // The demuxer takes microseconds: 5000 ms becomes 5000000.
  m_demuxer->SeekAsync(m_seekPositionMs * 1000);
}

// Last step of a seek. A pause received in the meantime has set Paused, and then the demuxer and
// the thread stay at rest until OnStart.
void RkSubtitleThreadImpl::OnDemuxerSeekComplete() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "OnDemuxerSeekComplete");
  m_seeking = false;
  if (m_state.load() == kStarted) {
    m_demuxer->StartAsync();
    setThreadState(kRunning);
  }
}

void RkSubtitleThreadImpl::OnDemuxerEofReached(int errorCode) {
  // Zero is a normal end of the stream and needs no report.
  if (errorCode == 0) return;
  // Reading gave up: the track will show nothing more, so the player hears of it.
  RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "demuxer gave up reading, hr=%d", errorCode);
  if (m_params.parserCallback) m_params.parserCallback->onSubtitleLoadResult(m_trackIndex, errorCode);
}

// The render manager is told just on a change, but a repeated request still gets its select
// result, so the caller is not left waiting for one.
void RkSubtitleThreadImpl::OnSelectTrack(int index) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "[Sub]5.x OnSelectTrack, current selected:%d, track_index %d\n",
              m_selected ? 1 : 0, m_trackIndex);
  if (!m_selected) {
    m_selected = true;
    if (m_params.renderManager) m_params.renderManager->selectTrackAsync(m_trackIndex);
  }
  if (m_params.parserCallback) m_params.parserCallback->onSubtitleSelectResult(m_trackIndex, 0, index);
}

// Unlike a select, this sends no result to the parser callback, and a repeat does nothing.
void RkSubtitleThreadImpl::OnDeselectTrack() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "[Sub]5.x OnDeselectTrack, current selected:%d\n",
              m_selected ? 1 : 0);
  if (!m_selected) return;
  m_selected = false;
  if (m_params.renderManager) m_params.renderManager->deselectTrackAsync(m_trackIndex);
}

// Returns 0 with a decoded subtitle, or "try again" when a packet was used up without giving one:
// a note, codec parameters alone, or a packet before the start position. The packet stays in
// m_currentPacket, because OnProduceSubtitle needs its timestamp.
int RkSubtitleThreadImpl::GetOneSubtitle(std::unique_ptr<RkSubtitle>* subtitle) {
  m_currentPacket.clear();
  IRkPacketRead* reader = m_source ? m_source->reader.load() : nullptr;
  if (!reader) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  const int result = reader->readSubtitlePacket(m_source->streamIndex, m_currentPacket);
  if (result != 0) return result;
  const RkPacket* packet = m_currentPacket.packet;
  if (packet) {
    if (rkCoreLogEnabled(RK_LOG_LEVEL_DEBUG)) {
      // The pair in brackets is minutes and seconds of the microsecond timestamp: 125000000 logs
      // as 2:5.
      RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, tag().c_str(),
                  "[Sub]2.0 GetOneSubtitle ID %d, pts %lld (%lld:%lld),type %d, streamIndex %d, data %s\n",
                  m_trackIndex, static_cast<long long>(packet->pts), static_cast<long long>(packet->pts / 60000000),
                  static_cast<long long>((packet->pts / 1000000) % 60), packet->mediaType, packet->streamIndex,
                  packetData(packet).c_str());
    }
    for (int32_t i = 0; i < packet->sideDataCount; ++i) {
      const RkSideDataEntry& entry = packet->sideData[i];
      if (entry.type != kSideDataSubtitleNote || !entry.data) continue;
      // A size of zero or less gives an empty note, which is still delivered.
      std::string note(reinterpret_cast<const char*>(entry.data), static_cast<size_t>(entry.size > 0 ? entry.size : 0));
      const size_t nul = note.find('\0');
      if (nul != std::string::npos) note.resize(nul);
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "[Sub]2.0 GetOneSubtitle NOTE:%s", note.c_str());
      if (m_params.sendTextCallback) m_params.sendTextCallback->onSubtitleNote(note);
      // The first note ends the handling of this packet, so its payload is not decoded as a cue.
      return RK_ERROR_GENERAL_TRY_AGAIN;
    }
  }
  // Parameters may come alone or together with a packet. They are applied before the packet is
  // decoded and before the drop test below, so a dropped packet still updates the decoder.
  if (RkCodecParametersWrapper* params = m_currentPacket.getCodecParametersWrapper(false)) {
    const int set = m_decoder.SetCodecParametersWrapper(params);
    if (set != 0) return set;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "[Sub]2.0 GetOneSubtitle ID %d codecParameter packet",
                m_trackIndex);
    if (!packet) return RK_ERROR_GENERAL_TRY_AGAIN;
  }
  // Drops cues that end before the start position; -1 turns the test off. With a bound of
  // 10000000, a packet at 7000000 lasting 2000000 ends at 9000000 and is dropped, while one
  // lasting 3000000 ends exactly on the bound and is kept.
  if (packet && m_dropBoundUs != -1 && packet->dts + packet->duration < m_dropBoundUs) {
    RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, tag().c_str(), "[Sub]2.0 GetOneSubtitle ID %d drop packet (%lld) before start time (%lld)",
                m_trackIndex, static_cast<long long>(packet->dts), static_cast<long long>(m_dropBoundUs));
    return RK_ERROR_GENERAL_TRY_AGAIN;
  }
  return DecodeOnePacket(subtitle);
}

int RkSubtitleThreadImpl::DecodeOnePacket(std::unique_ptr<RkSubtitle>* subtitle) {
  bool got = false;
  int result = m_decoder.DecodeSubtitle(m_currentPacket.packet, subtitle, &got);
  // A successful call that yields no subtitle becomes "try again", so a result of 0 guarantees a
  // non-null subtitle. OnDrain relies on this when it dereferences it.
  if (result == 0 && (!got || !*subtitle)) result = RK_ERROR_GENERAL_TRY_AGAIN;
  if (const RkPacket* packet = m_currentPacket.packet) {
    if (rkCoreLogEnabled(RK_LOG_LEVEL_DEBUG)) {
      RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, tag().c_str(), "[Sub]2.1 DecodeOnePacket, hr=%d,bitStreamId=%u, ptsUs=%lld, size=%d, data=%s\n",
                  result, m_producedCount, static_cast<long long>(packet->pts), packet->size,
                  packetData(packet).c_str());
    }
  }
  return result;
}

void RkSubtitleThreadImpl::doMyWork() {
  std::unique_ptr<RkSubtitle> subtitle;
  const int result = GetOneSubtitle(&subtitle);
  OnProduceSubtitle(result, std::move(subtitle));
  // Cleared after OnProduceSubtitle, which still reads the packet's timestamp and size.
  m_currentPacket.clear();
}

// Pushes a good subtitle and then paces the thread. "Try again" leaves the thread running, so the
// next pass reads on.
void RkSubtitleThreadImpl::OnProduceSubtitle(int result, std::unique_ptr<RkSubtitle> subtitle) {
  if (result == RK_ERROR_GENERAL_TRY_AGAIN) {
    RK_CORE_LOG(RK_LOG_LEVEL_VERBOSE, tag().c_str(), "[Sub]2.2 OnProduceSubtitle, try again\n");
    return;
  }
  if (result != 0) {
    if (result == RK_ERROR_GENERAL_EOF) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "[Sub]2.2 OnProduceSubtitle, got EOF\n");
    } else if (result == RK_ERROR_GENERAL_USER_INTERRUPT) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "[Sub]2.2 OnProduceSubtitle, user interrupt\n");
    } else {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "[Sub]2.2 OnProduceSubtitle failed, hr:%d", result);
    }
    // End of stream, an interrupt and real errors alike put the thread at rest. OnStart or a
    // completed seek sets it running again.
    setThreadState(kIdle);
    return;
  }
  const RkPacket* packet = m_currentPacket.packet;
  const int64_t ptsUs = packet ? packet->pts : RK_NOPTS;
  RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, tag().c_str(), "[Sub]2.2 OnProduceSubtitle, hr=%d,bitStreamId=%u, ptsUs=%lld, size=%d\n",
              result, m_producedCount, static_cast<long long>(ptsUs), packet ? packet->size : 0);
  // Pushed before the wait, so the render manager already holds the subtitle while this thread
  // sleeps.
  if (m_params.renderManager) m_params.renderManager->pushSubtitle(m_trackIndex, std::move(subtitle), false);
  if (m_params.positionCallback) {
    // Pacing needs a known position, so 0 skips it. The first two subtitles, counts 0 and 1, are
    // also let through to fill up quickly after a start or seek.
    const int64_t nowMs = m_params.positionCallback->getPlayPositionMs();
    // Run ahead of the play position by at most a third of the distance, so
    // that the queue is read lazily but a subtitle is never late.
    if (ptsUs != RK_NOPTS && nowMs > 0 && ptsUs > nowMs * 1000 && m_producedCount > 1) {
      // The difference is in microseconds, so dividing by 3000 gives a third of it in
      // milliseconds. For a cue at 16000000 and a position of 10000 ms, the wait is 6000000 / 3000
      // = 2000 ms. Distances under 3000 microseconds round down to no wait.
      const int64_t waitMs = (ptsUs - nowMs * 1000) / 3000;
      if (waitMs > 0 && !m_wake.load()) {
        RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, tag().c_str(), "[Sub]2.2 bitStreamId %u wait_for %lld, current_pos_ms %lld\n",
                    m_producedCount, static_cast<long long>(waitMs), static_cast<long long>(nowMs));
        waitUntil(m_clock.nowUs() + waitMs * 1000);
      }
    }
  }
  ++m_producedCount;
}

// Sleeps until the deadline or until a message sets m_wake. The loop tests the flag again after
// each return, so a spurious wakeup does not end the wait early.
void RkSubtitleThreadImpl::waitUntil(int64_t deadlineUs) {
  std::unique_lock<std::mutex> lock(m_waitMutex);
  while (!m_wake.load()) {
    if (m_clock.waitUntil(m_waitCond, lock, deadlineUs)) break;
  }
}

// Pushes what is still waiting in the reader without any pacing, within the handling of one
// message. It ends when the count reaches zero, the retries run out, or a read or decode returns
// something other than success; a "try again" from the decoder ends it too.
void RkSubtitleThreadImpl::OnDrain() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "OnDrain enter");
  int retries = kDrainRetries;
  for (;;) {
    IRkPacketRead* reader = m_source ? m_source->reader.load() : nullptr;
    if (!reader || reader->getSubtitlePacketCnt(m_source->streamIndex) <= 0 || retries <= 0) break;
    m_currentPacket.clear();
    const int read = reader->readSubtitlePacket(m_source->streamIndex, m_currentPacket);
    if (read == RK_ERROR_GENERAL_TRY_AGAIN) {
      RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, tag().c_str(), "OnDrain try again subtitle %lld, subtitle_ID_ %d",
                  static_cast<long long>(m_currentPacket.packet ? m_currentPacket.packet->dts : -1), m_trackIndex);
      // The budget covers the whole drain and is not refilled by a successful read, which bounds
      // the total time spent waiting.
      --retries;
      std::unique_lock<std::mutex> lock(m_waitMutex);
      const int64_t deadline = m_clock.nowUs() + kDrainRetryUs;
      // Only the deadline ends this wait. A notification for a newly posted message just goes
      // round the loop, as m_wake is not looked at here.
      while (!m_clock.waitUntil(m_waitCond, lock, deadline)) {
      }
      continue;
    }
    if (read != 0) break;
    std::unique_ptr<RkSubtitle> subtitle;
    if (DecodeOnePacket(&subtitle) != 0) break;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "OnDrain subtitle time(%lld-%lld), subtitle_ID_ %d",
                static_cast<long long>(subtitle->av()->start_display_time),
                static_cast<long long>(subtitle->av()->end_display_time), m_trackIndex);
    // The last argument is true for drained subtitles and false for those pushed by
    // OnProduceSubtitle.
    if (m_params.renderManager) m_params.renderManager->pushSubtitle(m_trackIndex, std::move(subtitle), true);
  }
  m_currentPacket.clear();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "OnDrain exit");
}

// Shuts down reading from this side first and the demuxer after it. A second stop returns early,
// so the steps run once.
void RkSubtitleThreadImpl::OnStop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "OnStop");
  if (m_state.load() == kStopped) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag().c_str(), "OnStop, api state unmatched:%s\n", stateName(kStopped));
    return;
  }
  setThreadState(kExit);
  if (m_source) {
    // The queue is stopped but not destroyed, because the demuxer still holds a pointer to it
    // until it has been stopped itself.
    if (m_source->queue) m_source->queue->stop();
    // From here on onMessagePosted, GetOneSubtitle and OnDrain find no reader and leave the packet
    // source alone.
    m_source->reader.store(nullptr);
  }
  if (m_demuxer) m_demuxer->Stop();
  m_wake.store(false);
  m_state.store(kStopped);
}
