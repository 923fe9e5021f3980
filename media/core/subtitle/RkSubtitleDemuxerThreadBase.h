// The thread ("SubDMX") behind one render-mode subtitle track's demuxer:
// message handling shared by the FFmpeg subtitle demuxer and the
// pass-through one used for tracks embedded in the main media.
#pragma once

#include <cstdint>
#include <string>

#include "media/core/subtitle/IRkSubtitleDemuxerThreadAPI.h"
#include "media/core/utils/RkAVDataProcessThread.h"

class RkSubtitleDemuxerThreadBase : public RkAVDataProcessThread {
 public:
  enum Message : int32_t {
    MSG_PREPARE = 1,
    MSG_START = 2,
    MSG_PAUSE = 3,
    MSG_SETLOOPBACK = 4,
    MSG_SEEK = 5,
    MSG_STOP = 6,
  };

  // The parameters of MSG_PREPARE (owned by the message block).
  class OpenParamsWrapper : public IRkMessageParamsObject {
   public:
    std::string url;
    IRkSubtitleDemuxerThreadAPI::HttpHeaders headers;
    RkDemuxerPacketQueue* sink = nullptr;
    IRkSubtitleDemuxerThreadAPI::IDemuxerCallback* callback = nullptr;
    IRkDemuxerInterruptCallback* interruptCallback = nullptr;
  };

  RkSubtitleDemuxerThreadBase(int32_t playerId, int32_t trackIndex);
  ~RkSubtitleDemuxerThreadBase() override;

  void onMessagePosted() override {}
  int32_t onMessage(RkMessageQueue::MessageBlock& block) override;
  int32_t getStopMessageType() override { return MSG_STOP; }
  void doMyWork() override {}

  static const char* messageName(int32_t type);

 protected:
  virtual void OnPrepare(RkMessageQueue::MessageBlock& block) { (void)block; }
  virtual void OnStart() {}
  virtual void OnPause() {}
  virtual void OnSeek(RkMessageQueue::MessageBlock& block) { (void)block; }
  virtual void OnSetLoopback(RkMessageQueue::MessageBlock& block) { (void)block; }
  virtual void OnStop() {}

  IRkSubtitleDemuxerThreadAPI::IDemuxerCallback* m_callback = nullptr;
  int32_t m_trackIndex;
  int32_t m_packetCount = 0;  // "bitStreamid" in the logs
};
