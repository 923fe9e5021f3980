// The worker ("Subtitle") of one render-mode subtitle track: drives the
// track's demuxer thread, reads its packets, decodes them, hands each
// subtitle to the render manager and paces itself against the play position.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "media/core/subtitle/IRkSubtitleDemuxerThreadAPI.h"
#include "media/core/subtitle/RkSubtitleDecoder.h"
#include "media/core/subtitle/RkSubtitleLoadParams.h"
#include "media/core/utils/RkAVDataProcessThread.h"
#include "media/core/utils/RkPacketWrapper.h"

class IRkDemuxerInterruptCallback;
class IRkPacketRead;
class IRkSubtitleParserCallback;
class IRkSubtitleRenderManager;
class IRkSubtitleSendTextCallback;
class RkDemuxerPacketQueue;
namespace support {
class Clock;
}

// Where the worker's packets come from (owned by the worker).
struct RkSubtitlePacketSource {
  int32_t playerId = -1;
  int32_t trackIndex = -1;
  int sourceType = 0;
  int32_t streamIndex = -1;  // -1 until known
  std::atomic<IRkPacketRead*> reader{nullptr};
  std::unique_ptr<RkDemuxerPacketQueue> queue;  // external sources only
  ~RkSubtitlePacketSource();
};

class RkSubtitleThreadImpl : public RkAVDataProcessThread {
 public:
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual int64_t getPlayPositionMs() = 0;
  };

  struct Params {
    IRkSubtitleParserCallback* parserCallback = nullptr;
    Callback* positionCallback = nullptr;
    IRkSubtitleRenderManager* renderManager = nullptr;
    IRkSubtitleDemuxerThreadAPI::IDemuxerCallback* demuxerCallback = nullptr;
    IRkDemuxerInterruptCallback* interruptCallback = nullptr;
    IRkSubtitleSendTextCallback* sendTextCallback = nullptr;
    int64_t startPositionUs = -1;
  };

  enum Message : int32_t {
    MSG_PREPARE = 0,
    MSG_START = 1,
    MSG_PAUSE = 2,
    MSG_FLUSH = 3,
    MSG_SEEK = 4,
    MSG_SELECT_TRACKASYNC = 5,
    MSG_DESELECT_TRACKASYNC = 6,
    MSG_DEMUXER_PREPARE_SUCCESS = 7,
    MSG_DEMUXER_PREPARE_FAILED = 8,
    MSG_DEMUXER_PAUSE_COMPLETE = 9,
    MSG_DEMUXER_SEEK_COMPLETE = 10,
    MSG_DEMUXER_EOF_REACHED = 11,
    MSG_STOP = 12,
    MSG_DRAIN = 13,
  };

  enum State : int { kIdle = 0, kPreparing, kPrepared, kStarted, kPaused, kStopped, kError };

  // Tries of a drain that meets an empty read, and the pause between them.
  static constexpr int kDrainRetries = 50;
  static constexpr int64_t kDrainRetryUs = 10000;

  // `clock` paces the waits (null: the core's clock); not owned.
  RkSubtitleThreadImpl(int32_t playerId, int32_t trackIndex, const RkSubtitleLoadParams& loadParams,
                       const Params& params, support::Clock* clock = nullptr);
  ~RkSubtitleThreadImpl() override;

  void onMessagePosted() override;
  int32_t onMessage(RkMessageQueue::MessageBlock& block) override;
  int32_t getStopMessageType() override { return MSG_STOP; }
  void doMyWork() override;

  static const char* messageName(int32_t type);
  static const char* stateName(int state);
  int state() const { return m_state.load(); }

 private:
  void OnPrepare();
  void OnStart();
  void OnPause();
  void OnSeek(int64_t positionMs);
  void OnSelectTrack(int index);
  void OnDeselectTrack();
  void OnDemuxerPrepareSuccess(int streamIndex);
  void OnDemuxerPrepareFailed(int errorCode);
  void OnDemuxerPauseComplete();
  void OnDemuxerSeekComplete();
  void OnDemuxerEofReached(int errorCode);
  void OnDrain();
  void OnStop();

  int GetOneSubtitle(std::unique_ptr<RkSubtitle>* subtitle);
  int DecodeOnePacket(std::unique_ptr<RkSubtitle>* subtitle);
  void OnProduceSubtitle(int result, std::unique_ptr<RkSubtitle> subtitle);
  // Sleeps on the wait condition until `deadlineUs` or a posted message.
  void waitUntil(int64_t deadlineUs);

  support::Clock& m_clock;
  std::unique_ptr<IRkSubtitleDemuxerThreadAPI> m_demuxer;
  RkSubtitleDecoder m_decoder;
  std::condition_variable m_waitCond;
  std::mutex m_waitMutex;
  RkPacketWrapper m_currentPacket;
  std::unique_ptr<RkSubtitlePacketSource> m_source;
  RkSubtitleLoadParams m_loadParams;
  Params m_params;
  int32_t m_playerId;
  int32_t m_trackIndex;
  bool m_seeking = false;
  int64_t m_seekPositionMs = 0;
  bool m_selected = false;
  std::atomic<int> m_state{kIdle};
  int64_t m_dropBoundUs;
  std::atomic<bool> m_wake{false};  // a posted message waits to be taken: no pacing wait now
  unsigned m_producedCount = 0;  // "bitStreamId" in the logs
};
