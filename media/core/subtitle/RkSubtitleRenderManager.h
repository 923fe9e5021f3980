// The subtitle compositor of one player ("SubRend"): keeps the decoded
// subtitles of every track, follows the play position every 50 ms, works out
// which subtitles are on screen, has the painter draw them into one RGBA
// canvas and hands that frame to the player; answers snapshots.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/subtitle/IRkSubtitleRenderManager.h"
#include "media/core/subtitle/RkSubtitleRenderParams.h"
#include "media/core/utils/RkAVDataProcessThread.h"

class IRkSubtitleSendTextCallback;
class RkSubtitlePainter;
namespace support {
class Clock;
}

class RkSubtitleRenderManager : public IRkSubtitleRenderManager, public RkAVDataProcessThread {
 public:
  enum Message : int32_t {
    MSG_PUSH_SUBTITLE = 0,
    MSG_START = 1,
    MSG_PAUSE = 2,
    MSG_STOP = 3,
    MSG_FLUSH = 4,
    MSG_FLUSH_ALL = 5,
    MSG_SET_RENDER_TARGET = 6,
    MSG_SET_RENDER_PARAMS = 7,
    MSG_SET_GRAVITY = 8,
    MSG_SELECT_TRACKASYNC = 9,
    MSG_DESELECT_TRACKASYNC = 10,
    MSG_SET_INTERRUPT_CALLBACK = 11,
    MSG_GET_SUBTITLE_SNAPSHOT = 12,
  };

  // The parameter of MSG_SET_RENDER_PARAMS.
  class RkSubtitleRenderParamsWrapper : public IRkMessageParamsObject {
   public:
    explicit RkSubtitleRenderParamsWrapper(const RkSubtitleRenderParams& p) : params(p) {}
    RkSubtitleRenderParams params;
  };

  // The longest pause between two evaluations of the play position.
  static constexpr int64_t kEvaluationIntervalUs = 50000;

  // `output` (not owned) gives the play position and takes the frames;
  // `clock` (not owned, null: the core's clock) paces the evaluations.
  RkSubtitleRenderManager(int32_t playerId, IRkSubtitleSendTextCallback* output, support::Clock* clock = nullptr);
  ~RkSubtitleRenderManager() override;

  void addEventCallback(IEventCallback* callback) override;
  void removeEventCallback(IEventCallback* callback) override;
  int setInterruptCallback(void* callback) override;
  int pushSubtitle(int trackId, std::unique_ptr<RkSubtitle> subtitle, bool sync) override;
  int flush() override;
  int flush(int trackId, bool release) override;
  int start() override;
  int pause() override;
  int stop() override;
  int setSubtitleRenderTarget(void* target) override;
  int setRenderParams(const RkSubtitleRenderParams& params) override;
  int setSubtitleGravity(int gravity) override;
  int getSubtitleSnapshot(RkFrame** out, int format, int width, int height) override;
  int selectTrackAsync(int trackId) override;
  int deselectTrackAsync(int trackId) override;

  void onMessagePosted() override;
  int32_t onMessage(RkMessageQueue::MessageBlock& block) override;
  int32_t getStopMessageType() override { return MSG_STOP; }
  void doMyWork() override;

  static const char* messageName(int32_t type);

 private:
  struct TrackEntry {
    uint32_t startIndex = 0;
    std::vector<std::unique_ptr<RkSubtitle>> subtitles;
    std::vector<uint32_t> lastHits;
    int64_t lastPosition = INT64_MIN;
  };

  int post(int32_t type, bool sync, const char* refusal, int32_t n1 = 0, int64_t l1 = 0, bool b = false,
           void* p = nullptr, IRkMessageParamsObject* params = nullptr, int32_t mode = RkMessageQueue::kAppend,
           int32_t n2 = 0);
  void onPushSubtitle(int trackId, std::unique_ptr<RkSubtitle> subtitle);
  void onFlush(int trackId, bool release);
  void onFlushAll();
  void onSelectTrack(int trackId);
  void onDeselectTrack(int trackId);
  void onSetRenderParams(const RkSubtitleRenderParams& params);
  int onGetSubtitleSnapshot(RkFrame** out, int format, int width, int height);
  void renderAtPosition(int64_t positionMs, bool force);
  void getHittedSubtitleList(int64_t positionMs, TrackEntry& entry, std::vector<const RkSubtitle*>& hits,
                             std::vector<uint32_t>& hitIndices);
  void output(RkFrame* frame);
  RkFrame* allocFrame(int width, int height);
  bool ensureCanvasFrame();

  support::Clock& m_clock;
  bool m_started = false;
  std::mutex m_waitMutex;
  std::condition_variable m_waitCond;
  bool m_messagePosted = false;  // guarded by m_waitMutex
  std::recursive_mutex m_callbackMutex;
  std::vector<IEventCallback*> m_eventCallbacks;
  std::map<int, TrackEntry> m_tracks;
  std::vector<int32_t> m_selectedTracks;
  IRkSubtitleSendTextCallback* m_output;
  void* m_renderTarget = nullptr;
  int32_t m_gravity = 0;
  void* m_interruptCallback = nullptr;
  std::unique_ptr<RkSubtitlePainter> m_painter;
  RkSubtitleRenderParams m_renderParams;
  RkFrame* m_currentFrame = nullptr;  // no reference of its own
  RkFrame* m_canvasFrame = nullptr;   // owned reference
  RkFrame* m_blankFrame = nullptr;    // owned reference
  int64_t m_lastPosition = -1;
  bool m_needsRedraw = false;
  std::string m_logTag;
};
