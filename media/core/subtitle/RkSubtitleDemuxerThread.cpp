/*
 * Reads an external subtitle input on its own thread and feeds the packets to a queue. The message
 * handlers change the state and the demuxer, while doMyWork moves one item per call through
 * m_currentPacket into stream 0 of the sink. After a prepare or a successful seek that item holds
 * the codec parameters, marked by m_pending, so they reach the queue ahead of the packets they
 * describe. Results go out through m_callback, which arrives with the prepare message.
 */
#include "media/core/subtitle/RkSubtitleDemuxerThread.h"

#include <iterator>
#include <vector>

#include "media/core/demuxer/RkFFmpegDemuxer.h"
#include "media/core/demuxer/RkStream.h"
#include "media/core/queues/RkDemuxerPacketQueue.h"
#include "media/core/utils/RkCodecParametersWrapper.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {
// Seek to the key frame at or before the position.
constexpr int32_t kSeekModePreviousKeyFrame = 1;
// Seek to the first packet at or after the position.
constexpr int32_t kSeekModeNextFrame = 4;
}  // namespace

RkSubtitleDemuxerThread::RkSubtitleDemuxerThread(int32_t playerId, int32_t trackIndex,
                                                 std::unique_ptr<RkFFmpegDemuxer> demuxer)
    : RkSubtitleDemuxerThreadBase(playerId, trackIndex), m_demuxer(std::move(demuxer)) {
  // Started in the constructor body, when all members are initialised, since the new thread may
  // use them at once.
  startThread();
}

RkSubtitleDemuxerThread::~RkSubtitleDemuxerThread() {
  // The thread has to stop here and not in the base destructor: it runs this class's handlers and
  // uses m_demuxer and m_currentPacket without a lock.
  stopThread();
  closeDemuxer();
  m_currentPacket.clear();
}

void RkSubtitleDemuxerThread::closeDemuxer() {
  // Failed prepare, stop and destruction all come through here, so a demuxer that is already gone
  // is a normal case.
  if (!m_demuxer) return;
  m_demuxer->close();
  m_demuxer.reset();
}

void RkSubtitleDemuxerThread::onMessagePosted() {
  // A write blocked on a full queue returns, so that the message is handled.
  if (RkDemuxerPacketQueue* sink = m_sink.load()) sink->unblockCurrentWrite();
}

void RkSubtitleDemuxerThread::OnPrepare(RkMessageQueue::MessageBlock& block) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "OnPrepare\n");
  auto* params = dynamic_cast<OpenParamsWrapper*>(block.pParamsObject);
  if (!params) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "OnPrepare, invalid arg\n");
    return;
  }
  // Callback and sink are stored before the arguments are checked, so that a bad URL or missing
  // sink can still be reported through OnPrepareFailed. Only a message without open parameters
  // returns with no report, as it brings no callback.
  m_callback = params->callback;
  m_sink.store(params->sink);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "[Sub]0.4 OnPrepare, subtitle url=%s\n", params->url.c_str());
  int result;
  if (!params->sink || params->url.empty()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "OnPrepare, invalid arg\n");
    result = RK_ERROR_GENERAL_INVALID_ARG;
  } else if (!m_demuxer) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "OnPrepare, demuxer_ is null\n");
    result = RK_ERROR_GENERAL_NO_MEMORY;
  } else {
    // Set before open, so that the callback is in place while the input is being opened.
    m_demuxer->setInterruptCallback(params->interruptCallback);
    IRkDemuxer::OpenParams open;
    open.url = params->url;
    for (const auto& header : params->headers) open.headers.push_back({header.first, header.second});
    result = m_demuxer->open(open);
  }
  HandlePrepareResult(result);
}

// On failure the demuxer is dropped before the callback runs; from then on doMyWork just goes
// idle. On success the queue and the parameter item are ready before OnPrepareSuccess is called.
void RkSubtitleDemuxerThread::HandlePrepareResult(int result) {
  if (result != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "[Sub]0.5 OnPrepare, prepare failed, hr=%d\n", result);
    closeDemuxer();
    if (m_callback) m_callback->OnPrepareFailed(m_trackIndex, result);
    return;
  }
  const std::vector<RkStream*>& streams = m_demuxer->getStreams();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "[Sub]0.5 OnPrepare, prepare success, hr=%d,streams=%d\n", result,
              static_cast<int>(streams.size()));
  // The sink is not null here: OnPrepare turns a missing one into an error result.
  m_sink.load()->allocateSubtitleQueue(0);
  PrepareCodingParamsPacket();
  // Every packet goes to subtitle stream 0 of the sink, so the tracks are
  // numbered from the one id that stream has.
  static const int32_t kTrackIds[] = {0};
  std::vector<RkDemuxerTrackInfo> tracks;
  // The id table has one entry, so an input with three streams still reports one track, described
  // by streams[0]. The codec parameters come from that same stream.
  for (size_t i = 0; i < streams.size() && i < std::size(kTrackIds); ++i) {
    RkDemuxerTrackInfo info;
    info.streamIndex = kTrackIds[i];
    info.comment = streams[i]->comment;
    info.language = streams[i]->language;
    info.mediaType = RK_MEDIA_TYPE_SUBTITLE;
    tracks.push_back(info);
  }
  // `tracks` is a local vector, so a receiver that needs the list after the call must copy it.
  if (m_callback) m_callback->OnPrepareSuccess(m_trackIndex, &tracks);
}

// Replaces the current item, so a packet still waiting to be written is discarded. Setting
// m_pending last makes the next doMyWork skip its read and write the parameters first. If the
// wrapper cannot be created, m_pending stays false and reading goes on without them.
void RkSubtitleDemuxerThread::PrepareCodingParamsPacket() {
  if (!m_demuxer) return;
  const std::vector<RkStream*>& streams = m_demuxer->getStreams();
  if (streams.empty()) return;
  m_currentPacket.clear();
  m_pending = false;
  RkCodecParametersWrapper* params = m_currentPacket.getCodecParametersWrapper(true);
  if (!params) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "failed to create codec_params_wrapper");
    return;
  }
  params->setSubtitleCodecParams(streams[0]->codecParams);
  params->extraInfos.codecParamsId = streams[0]->streamIndex;
  m_currentPacket.mediaType = RK_MEDIA_TYPE_SUBTITLE;
  m_pending = true;
}

void RkSubtitleDemuxerThread::OnStart() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "[Sub]0.9 OnStart\n");
  setThreadState(kRunning);
}

// Leaves m_currentPacket and m_pending alone, so an item still waiting is the first to be written
// after the next OnStart.
void RkSubtitleDemuxerThread::OnPause() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "OnPause\n");
  setThreadState(kIdle);
  if (m_callback) m_callback->OnPauseComplete(m_trackIndex);
}

// Reports OnSeekComplete whatever happened, even without a demuxer, so the receiver must not take
// it as proof of success. The thread state is not touched: a thread that went idle at the end of
// the input reads again only after OnStart.
void RkSubtitleDemuxerThread::OnSeek(RkMessageQueue::MessageBlock& block) {
  const int64_t positionUs = block.lParam1;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "[Sub]3.2 OnSeek, pos=%lld\n", static_cast<long long>(positionUs));
  if (m_demuxer) {
    int result = m_demuxer->seek(positionUs, kSeekModePreviousKeyFrame);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "[Sub]3.3 Subtitle seek ret=%d\n", result);
    if (result != 0) {
      // Before the first cue there is no earlier one to go back to; without
      // a forward seek the track would stay at its end and show nothing more.
      result = m_demuxer->seek(positionUs, kSeekModeNextFrame);
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "[Sub]3.3 Subtitle forward seek ret=%d\n", result);
    }
    // The parameters are queued again ahead of the packets from the new position. When both seeks
    // failed, the current item stays as it was.
    if (result == 0) {
      if (RkDemuxerPacketQueue* sink = m_sink.load()) sink->allocateSubtitleQueue(0);
      PrepareCodingParamsPacket();
    }
    m_packetCount = 0;
  }
  if (m_callback) m_callback->OnSeekComplete(m_trackIndex);
}

void RkSubtitleDemuxerThread::OnStop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "RkSubtitleDemuxerThread onstop\n");
  // Closing here makes the later call in the destructor a no-op.
  closeDemuxer();
  setThreadState(kExit);
}

// Handles one item per call. A pending item skips the read, which is how a write that was told to
// try again is repeated without losing the packet.
void RkSubtitleDemuxerThread::doMyWork() {
  RkDemuxerPacketQueue* sink = m_sink.load();
  if (!m_demuxer || !sink) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "not init\n");
    // Nothing can be read: wait for the next message instead of spinning.
    setThreadState(kIdle);
    return;
  }
  if (!m_pending) {
    m_currentPacket.clear();
    RkPacket* packet = nullptr;
    const int result = m_demuxer->readOnePacket(&packet);
    m_currentPacket.packet = packet;
    if (packet) {
      m_currentPacket.mediaType = RK_MEDIA_TYPE_SUBTITLE;
      RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, tag().c_str(),
                  "[Sub]2.0 GetNextSubtitle ret=%d,bitStreamid=%d, ptsUs=%lld, size=%d", result, m_packetCount,
                  static_cast<long long>(packet->pts), packet->size);
    }
    if (result == RK_ERROR_GENERAL_EOF) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "getNextSubtitle return EOF\n");
      // Code 0 marks the regular end; the thread then idles but keeps its demuxer, so a seek
      // followed by a start can read again.
      if (m_callback) m_callback->OnDemuxerEofReached(m_trackIndex, 0);
      setThreadState(kIdle);
      return;
    }
    if (result == RK_ERROR_GENERAL_USER_INTERRUPT) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "getNextSubtitle return INTERRUPT\n");
      setThreadState(kIdle);
      return;
    }
    if (result == RK_ERROR_GENERAL_TRY_AGAIN) {
      RK_CORE_LOG(RK_LOG_LEVEL_VERBOSE, tag().c_str(), "GetNextSubtitle return TRY_AGAIN\n");
      // The state stays unchanged and m_failureCount is not raised, so waiting for data never
      // counts towards giving up.
      return;
    }
    if (result != 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "Failed to GetNextSubtitle, hr:%d, cnt:%d\n", result,
                  m_failureCount);
      // The count is compared before it is raised: failures 1 to 10 see 0 to 9 and return for
      // another try, and the 11th in a row sees 10 and is reported. A packet read successfully
      // sets the count back to 0.
      if (m_failureCount++ < kMaxReadFailures) return;
      // Giving up silently would leave the track without subtitles and the
      // player none the wiser: report it like the end, with the code.
      m_failureCount = 0;
      if (m_callback) m_callback->OnDemuxerEofReached(m_trackIndex, result);
      setThreadState(kIdle);
      return;
    }
    ++m_packetCount;
    m_failureCount = 0;
  }
  OutputCurrentPacket();
}

// Needs a sink, which doMyWork has checked. The write result decides through m_pending whether the
// next call repeats this item or reads a new one.
void RkSubtitleDemuxerThread::OutputCurrentPacket() {
  RkDemuxerPacketQueue* sink = m_sink.load();
  const int result = sink->writeSubtitlePacket(0, m_currentPacket);
  if (result == 0) {
    m_pending = false;
  } else if (result == RK_ERROR_GENERAL_USER_INTERRUPT) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "write packet return RK_ERROR_GENERAL_USER_INTERRUPT");
    m_pending = false;
    setThreadState(kIdle);
  } else if (result == RK_ERROR_GENERAL_TRY_AGAIN) {
    RK_CORE_LOG(RK_LOG_LEVEL_VERBOSE, tag().c_str(), "write packet return RK_ERROR_GENERAL_TRY_AGAIN");
    m_pending = true;
  } else {
    // The item is given up, but the thread keeps its state, so the next call goes on with the
    // following packet.
    m_pending = false;
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "write packet return unexpect error:%d", result);
  }
}
