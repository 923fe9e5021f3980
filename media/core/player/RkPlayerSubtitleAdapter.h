// The subtitle tracks of one player, on the player thread: one subtitle
// thread per selected track, loaded asynchronously and selected once loaded,
// following the player's start, pause, resume and stop. When the core draws
// subtitles it also owns the one render manager that all tracks share. The
// outcome of selects and deselects goes to the host as asynchronous results.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "media/core/player/RkMediaTrackRecord.h"
#include "media/core/subtitle/RkSubtitleRenderParams.h"

class IRkPacketRead;
class IRkPlayerMessageCallback;
class IRkSubtitleParserCallback;
class IRkSubtitleRenderManager;
class IRkSubtitleSendTextCallback;
class IRkSubtitleThreadAPI;
struct RkFrame;
namespace support {
class Clock;
}

class RkPlayerSubtitleAdapter {
 public:
  enum State : int32_t { kIdle = 0, kInitialised = 1, kStarted = 2, kPaused = 3, kStopped = 4 };

  // The clocks that pace the render manager and the tracks (null: the core's
  // clock); not owned.
  explicit RkPlayerSubtitleAdapter(int32_t playerId, support::Clock* renderClock = nullptr,
                                   support::Clock* trackClock = nullptr);
  virtual ~RkPlayerSubtitleAdapter();
  RkPlayerSubtitleAdapter(const RkPlayerSubtitleAdapter&) = delete;
  RkPlayerSubtitleAdapter& operator=(const RkPlayerSubtitleAdapter&) = delete;

  // The worker's subtitle callbacks (not owned), set before Init.
  void SetWorkerCallbacks(IRkSubtitleParserCallback* eventCallback, IRkSubtitleSendTextCallback* textCallback);
  void SetMessageCallback(IRkPlayerMessageCallback* callback) { m_messageCallback = callback; }
  // The main demuxer's packets, for subtitle streams of the media itself.
  void SetPacketReader(IRkPacketRead* reader) { m_packetReader = reader; }

  // Output mode 1: the core draws subtitles; any other: text output.
  int32_t Init(int32_t outputMode);
  void Start();
  int32_t Pause();
  int32_t Resume();
  int32_t Stop();
  // Drops what the selected external tracks and the render manager hold,
  // for a seek.
  void Flush();
  // Destroys every track and the render manager, forgets the callbacks and
  // the packet reader, back to idle.
  void Reset();

  void SelectSubtitle(const RkMediaTrackRecord& track, int64_t opaque, int64_t startPositionUs, bool internalSelect);
  void DeselectSubtitle(int32_t uniqueId, int64_t opaque);
  void DrainSubtitle(int32_t uniqueId);
  void OnSubtitleLoadResult(int32_t uniqueId, int32_t result);

  void SetSubtitleSurface(void* surface);
  void SetSubtitleRenderParams(const RkSubtitleRenderParams& params);
  void SetVideoSize(int32_t width, int32_t height);
  void SetVideoGravity(int32_t gravity);
  void SendASyncCallResult(int32_t callId, int64_t opaque, int32_t errorCode);
  // The render manager's snapshot; 11000001 without a render manager.
  int32_t GetSubtitleSnapshot(RkFrame** out, int32_t pixelFormat, int32_t width, int32_t height);

  State state() const { return m_state; }
  int32_t trackCount() const { return static_cast<int32_t>(m_tracks.size()); }
  bool hasRenderManager() const { return m_renderManager != nullptr; }
  bool isInterrupted() const { return m_interruptFlag.load() != 0; }

 private:
  struct Track {
    int32_t uniqueId = -1;
    std::unique_ptr<IRkSubtitleThreadAPI> thread;
    bool loading = false;
    int32_t loadResult = 0;
    bool selecting = false;
    bool selected = false;
    int64_t selectOpaque = 0;
    bool internalSelect = false;
  };
  struct PendingSelect {
    int32_t uniqueId = -1;
    int64_t opaque = 0;
    RkMediaTrackRecord track;
  };
  class InterruptCallback;

  void selectCreated(const RkMediaTrackRecord& track, int64_t opaque, int64_t startPositionUs, bool internalSelect);
  int32_t createSubtitleThread(Track& record, const RkMediaTrackRecord& track, int64_t startPositionUs);
  void createRenderManager();
  void applySubtitleSurface();
  void applySubtitleRenderParams();
  void startTracks();
  void pauseTracks();
  void stopTracks();
  int32_t stateUnmatched();

  std::string m_logTag;
  int32_t m_playerId;
  support::Clock* m_renderClock;
  support::Clock* m_trackClock;
  int32_t m_outputMode = 1;
  IRkSubtitleParserCallback* m_eventCallback = nullptr;
  IRkSubtitleSendTextCallback* m_textCallback = nullptr;
  IRkPlayerMessageCallback* m_messageCallback = nullptr;
  std::atomic<int32_t> m_interruptFlag{0};
  std::unique_ptr<InterruptCallback> m_interruptCallback;
  std::map<int32_t, Track> m_tracks;
  std::unique_ptr<IRkSubtitleRenderManager> m_renderManager;
  PendingSelect m_pendingSelect;
  RkSubtitleRenderParams m_renderParams;
  IRkPacketRead* m_packetReader = nullptr;
  int32_t m_videoGravity = 0;
  void* m_subtitleSurface = nullptr;
  int32_t m_videoWidth = 0;
  int32_t m_videoHeight = 0;
  State m_state = kIdle;
};
