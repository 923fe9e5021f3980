// One render-mode subtitle track as the player sees it: the API state
// machine over the track's worker, and the callbacks the worker's demuxer
// thread and the shared render manager report through.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/subtitle/IRkSubtitleThreadAPI.h"
#include "media/core/subtitle/RkSubtitleLoadParams.h"

class IRkSubtitleParserCallback;
class IRkSubtitleRenderManager;
class IRkSubtitleSendTextCallback;
class RkSubtitleThreadImpl;
class RkSubtitleDemuxerCallback;
class RkSubtitleDemuxerInterruptCallback;
class RkSubtitleRenderManagerEventCallback;
class RkSubtitleThreadCallback;
struct RkDemuxerTrackInfo;
namespace support {
class Clock;
}

struct RkSubtitleThreadAPIParams {
  IRkSubtitleParserCallback* parserCallback = nullptr;
  IRkSubtitleSendTextCallback* sendTextCallback = nullptr;
  IRkSubtitleRenderManager* renderManager = nullptr;
  int64_t startPositionUs = -1;
};

class RkSubtitleThreadAPI : public IRkSubtitleThreadAPI {
 public:
  enum State : int { kIdle = 0, kPreparing, kPrepared, kStarted, kPaused, kStopping, kStopped, kError };

  // A play position this far behind the last one, or this far ahead of it,
  // is still normal playback; anything beyond is a seek.
  static constexpr int64_t kSeekBackwardToleranceMs = 100;
  static constexpr int64_t kSeekForwardToleranceMs = 400;

  // `clock` paces the worker's waits (null: the core's clock); not owned.
  RkSubtitleThreadAPI(int32_t playerId, int32_t trackIndex, const RkSubtitleLoadParams& loadParams,
                      const RkSubtitleThreadAPIParams& params, support::Clock* clock = nullptr);
  ~RkSubtitleThreadAPI() override;
  RkSubtitleThreadAPI(const RkSubtitleThreadAPI&) = delete;
  RkSubtitleThreadAPI& operator=(const RkSubtitleThreadAPI&) = delete;

  int loadAsync() override;
  std::vector<RkMediaTrackInfo> getTrackInfoList() override;
  std::string getSubtitleTrackText(int64_t positionMs) override;
  std::string getSubtitleTrackTextFromUser(int64_t positionMs) override;
  int selectSubtitleTrackAsync(int index) override;
  int deselectSubtitleTrackAsync() override;
  int flush() override;
  void drain() override;
  int start() override;
  int pause() override;
  int stop() override;

  static const char* stateName(int state);
  int state();
  const std::string& tag() const { return m_tag; }
  RkSubtitleThreadImpl* worker() const { return m_worker.get(); }

  // Reports of the demuxer thread and the render manager (their threads).
  void OnPrepareSuccess(int trackIndex, std::vector<RkDemuxerTrackInfo>* tracks);
  void OnPrepareFailed(int trackIndex, int errorCode);
  void OnPauseComplete(int trackIndex);
  void OnSeekComplete(int trackIndex);
  void OnDemuxerEofReached(int trackIndex, int errorCode);
  void OnPlayPositionUpdate(int64_t positionMs);
  bool isStopping() const { return m_stopFlag.load(); }
  int64_t lastPositionMs() const { return m_lastPositionMs.load(); }

 private:
  int SendMessage(int32_t type, bool sync, int32_t n2 = 0, int32_t n3 = 0, int64_t l1 = 0);
  void DoSeek(int64_t positionMs);
  // Posts `type` when the state is one of `allowed`, else logs the mismatch.
  int postInStates(const char* name, std::initializer_list<int> allowed, int32_t type, bool sync, int newState = -1,
                   int32_t n2 = 0);
  bool demuxerReportAllowed(const char* name);

  std::unique_ptr<RkSubtitleDemuxerCallback> m_demuxerCallback;
  std::unique_ptr<RkSubtitleDemuxerInterruptCallback> m_interruptCallback;
  IRkSubtitleRenderManager* m_renderManager;
  std::unique_ptr<RkSubtitleRenderManagerEventCallback> m_renderEventCallback;
  std::unique_ptr<RkSubtitleThreadImpl> m_worker;
  std::unique_ptr<RkSubtitleThreadCallback> m_positionCallback;
  std::atomic<bool> m_stopFlag{false};
  std::recursive_mutex m_mutex;
  std::vector<RkMediaTrackInfo> m_tracks;
  std::string m_tag;
  std::atomic<int64_t> m_lastPositionMs{0};
  int m_sourceType;
  int m_state = kIdle;
  bool m_eventCallbackAdded = false;
};
