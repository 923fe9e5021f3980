/*
 * Runs the command side of a subtitle demuxer thread: onMessage logs each message and hands it to
 * the matching virtual handler, which does nothing here unless a derived class overrides it. An
 * unknown type is logged and ignored, and 0 is returned in every case.
 */
#include "media/core/subtitle/RkSubtitleDemuxerThreadBase.h"

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkMediaEnums.h"

RkSubtitleDemuxerThreadBase::RkSubtitleDemuxerThreadBase(int32_t playerId, int32_t trackIndex)
    : RkAVDataProcessThread("SubDMX", playerId, trackIndex, RK_TRACK_TYPE_SUBTITLE, -1), m_trackIndex(trackIndex) {}

// The derived part is already destroyed here, so virtual calls reach only this class's empty
// handlers. A class whose handlers matter must stop the thread in its own destructor, as the
// pass-through thread does.
RkSubtitleDemuxerThreadBase::~RkSubtitleDemuxerThreadBase() {
  setThreadState(kExit);
  stopThread();
}

const char* RkSubtitleDemuxerThreadBase::messageName(int32_t type) {
  switch (type) {
    case MSG_PREPARE: return "MSG_PREPARE";
    case MSG_START: return "MSG_START";
    case MSG_PAUSE: return "MSG_PAUSE";
    case MSG_SETLOOPBACK: return "MSG_SETLOOPBACK";
    case MSG_SEEK: return "MSG_SEEK";
    case MSG_STOP: return "MSG_STOP";
    default: return "UNKNOWN";
  }
}

int32_t RkSubtitleDemuxerThreadBase::onMessage(RkMessageQueue::MessageBlock& block) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "got message(%s), bSync:%d", messageName(block.msgType),
              block.bSync ? 1 : 0);
  switch (block.msgType) {
    case MSG_PREPARE: OnPrepare(block); break;
    case MSG_START: OnStart(); break;
    case MSG_PAUSE: OnPause(); break;
    case MSG_SETLOOPBACK: OnSetLoopback(block); break;
    case MSG_SEEK: OnSeek(block); break;
    case MSG_STOP: OnStop(); break;
    default: break;
  }
  return 0;
}
