// Stand-ins for the SDK player's adapter and download proxy, installed through
// the player's creator seam, and a recording plug-in. Both parts write one
// journal, so a test reads their calls in the order they happened, each with
// its thread. The adapter keeps what the player gives it (its listeners, the
// owner to keep alive) so that a test can report events from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/api/IRkAudioMediaAsset.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkPlayer.h"
#include "media/api/IRkPlayerAdapter.h"
#include "media/api/IRkPlayerAdapterListener.h"
#include "media/api/IRkPlayerDownloadProxy.h"
#include "media/api/IRkPlugin.h"
#include "media/api/IRkPluginManager.h"
#include "media/api/IRkSubtitleMediaAsset.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/RkPlayer.h"
#include "media/api/RkPlayerFactory.h"
#include "media/api/RkPlayerPartCreators.h"
#include "media/api/RkRoot.h"
#include "media/api/testing/RecordingEventMap.h"

namespace rk_lorvex::testing {

// The player's own parts, for the tests.
class PlayerTestAccess {
 public:
  static IRkPluginManager& plugins(IRkPlayer* player) { return *static_cast<RkPlayer*>(player)->m_pluginManager; }
  static IRkMediaAsset* currentAsset(IRkPlayer* player) { return static_cast<RkPlayer*>(player)->m_currentAsset; }
  static IRkMediaAsset* pendingAsset(IRkPlayer* player) {
    return static_cast<RkPlayer*>(player)->m_pendingDefinitionAsset;
  }
  static std::map<std::u16string, int32_t> audioTracks(IRkPlayer* player) {
    return static_cast<RkPlayer*>(player)->m_audioTrackTasks;
  }
  // The download figures the proxy's reports leave; set while the API
  // thread is idle (the next task sees them).
  static void setDownloadProgress(IRkPlayer* player, int64_t playableMs, int64_t downloaded, int64_t total) {
    auto* self = static_cast<RkPlayer*>(player);
    self->m_playableDurationMs = playableMs;
    self->m_downloadedAmount = downloaded;
    self->m_totalAmount = total;
  }
  // The download figures and the player URL; read once the API thread is idle.
  static std::vector<int64_t> downloadFigures(IRkPlayer* player) {
    auto* self = static_cast<RkPlayer*>(player);
    return {self->m_playableDurationMs, self->m_downloadedAmount, self->m_totalAmount};
  }
  static std::u16string playerUrl(IRkPlayer* player) { return static_cast<RkPlayer*>(player)->m_playerUrl; }
};

inline std::string narrowText(const char16_t* text) {
  if (!text) return "null";
  std::string out;
  for (; *text; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
  return out;
}

class PartJournal {
 public:
  struct Entry {
    std::string text;
    std::thread::id thread;
  };
  void add(std::string text) {
    std::lock_guard lock(m_lock);
    m_entries.push_back({std::move(text), std::this_thread::get_id()});
    m_changed.notify_all();
  }
  std::vector<Entry> entries() const {
    std::lock_guard lock(m_lock);
    return m_entries;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Entry& entry : entries()) out.push_back(entry.text);
    return out;
  }
  void clear() {
    std::lock_guard lock(m_lock);
    m_entries.clear();
  }
  // Until `count` entries are in; false after the guard (a hang ends the test).
  bool waitFor(size_t count) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_entries.size() >= count; });
  }

 private:
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Entry> m_entries;
};

// Names assets by their URL text (the tests' assets are URL assets).
inline std::string assetName(IRkMediaAsset* asset) {
  if (!asset) return "null";
  auto* url = dynamic_cast<IRkUrlMediaAsset*>(asset);
  return url ? narrowText(url->GetUrl()) : "asset";
}

class RecordingAdapter final : public RkRoot<IRkPlayerAdapter> {
 public:
  struct Shared {
    std::shared_ptr<PartJournal> journal = std::make_shared<PartJournal>();
    std::atomic<int> destroyed{0};
    std::atomic<std::thread::id> destroyedOn;
    // Answers.
    std::atomic<int32_t> dataSourceResult{0};
    std::atomic<int64_t> positionMs{0};
    std::atomic<int64_t> durationMs{0};
    // What the download proxy's questions read.
    std::atomic<int64_t> availablePlayMs{0};
    std::atomic<int32_t> playingClipIndex{0};
    // Runs inside the named call after it was recorded.
    std::function<void(const std::string&)> hook;
    // The event path's answers: the state, and the track list (a new array
    // with one reference for the caller; none while unset or null).
    std::atomic<RkPlayerState> playerState{RK_PLAYER_STATE_IDLE};
    std::function<IRkArray*()> trackList;
    // Runs first in the adapter's destructor, on the thread that ends it.
    std::function<void()> beforeDestroyed;
    std::mutex endLock;
    std::condition_variable ended;
    // Queries and snapshots (state: playerState above): answers, and each option given.
    std::atomic<IRkPresenter*> presenter{nullptr};
    std::u16string propertyText;  // set before use; "" writes no text
    // A snapshot's answer: an image with a reference for the caller, or null.
    std::function<IRkImage*(int64_t opaque)> capture;
    std::function<void(IRkOptionalParam*)> optionSeen;

    // Until `count` adapters ended; false after the guard.
    bool waitDestroyed(int count) {
      std::unique_lock lock(endLock);
      return ended.wait_for(lock, std::chrono::seconds(60), [&] { return destroyed.load() >= count; });
    }
  };

  explicit RecordingAdapter(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

  IRkPlayerAdapterListener* listener() const { return m_listener.load(); }
  IRkPlayerAdapterVideoFrameListener* videoListener() const { return m_video.load(); }
  IRkPlayerAdapterAudioFrameListener* audioListener() const { return m_audio.load(); }

  void SetPlayerOptionalParam(IRkOptionalParam* option) override {
    rec("SetPlayerOptionalParam(" + std::string(option ? "param" : "null") + ")");
    if (m_shared->optionSeen) m_shared->optionSeen(option);
  }
  void SetPlayerListener(IRkPlayerAdapterListener* l) override {
    m_listener = l;
    rec(std::string("SetPlayerListener(") + (l ? "player" : "null") + ")");
  }
  void SetPlayerAudioFrameListener(IRkPlayerAdapterAudioFrameListener* l) override {
    m_audio = l;
    rec(std::string("SetPlayerAudioFrameListener(") + (l ? "player" : "null") + ")");
  }
  void SetPlayerVideoFrameListener(IRkPlayerAdapterVideoFrameListener* l) override {
    m_video = l;
    rec(std::string("SetPlayerVideoFrameListener(") + (l ? "player" : "null") + ")");
  }
  void SetWindow(void* window) override {
    rec("SetWindow(" + std::to_string(reinterpret_cast<uintptr_t>(window)) + ")");
  }
  void SetVideoGravity(int32_t gravity) override { rec("SetVideoGravity(" + std::to_string(gravity) + ")"); }
  int32_t SetDataSource(IRkMediaAsset* asset) override {
    rec("SetDataSource(" + assetName(asset) + ")");
    return m_shared->dataSourceResult.load();
  }
  void AddSubtitleSource(IRkSubtitleMediaAsset* asset) override { rec("AddSubtitleSource(" + assetName(asset) + ")"); }
  void AddAudioTrackSource(IRkAudioMediaAsset* asset) override { rec("AddAudioTrackSource(" + assetName(asset) + ")"); }
  void GetTrackInfo(IRkArray** out) override {
    rec(std::string("GetTrackInfo(") + (out ? "out" : "null") + ")");
    if (out && m_shared->trackList) *out = m_shared->trackList();
  }
  void SelectTrackAsync(int32_t index, int64_t opaque) override { rec("SelectTrackAsync" + two(index, opaque)); }
  void DeselectTrackAsync(int32_t index, int64_t opaque) override { rec("DeselectTrackAsync" + two(index, opaque)); }
  void GetProgramInfo(IRkArray** out) override { rec(std::string("GetProgramInfo(") + (out ? "out" : "null") + ")"); }
  void SelectProgramAsync(int32_t index, int64_t opaque) override { rec("SelectProgramAsync" + two(index, opaque)); }
  void PrepareAsync() override { rec("PrepareAsync"); }
  void Start() override { rec("Start"); }
  void Pause() override { rec("Pause"); }
  void Stop() override { rec("Stop"); }
  void Reset() override { rec("Reset"); }
  void ReleasePlayer() override { rec("ReleasePlayer"); }
  void SeekToAsync(int64_t positionMs) override {
    rec("SeekToAsync(" + std::to_string(positionMs) + ")");
    m_shared->positionMs = positionMs;
  }
  void SeekWithModeAsync(int64_t positionMs, int32_t mode) override {
    rec("SeekWithModeAsync" + two(positionMs, mode));
    m_shared->positionMs = positionMs;
  }
  void SetAudioVolume(float volume) override { rec("SetAudioVolume(" + std::to_string(volume) + ")"); }
  void SetOutputMute(bool mute) override { rec(std::string("SetOutputMute(") + (mute ? "true" : "false") + ")"); }
  void SetAudioGainRatio(float ratio) override { rec("SetAudioGainRatio(" + std::to_string(ratio) + ")"); }
  void SetAudioNormalizeVolumeParams(const char16_t* params) override {
    rec("SetAudioNormalizeVolumeParams(" + narrowText(params) + ")");
  }
  void SetPlaySpeedRatio(float ratio) override {
    rec("SetPlaySpeedRatio(" + std::to_string(ratio) + ")");
    m_speed = ratio;
  }
  // As the real adapter: the last ratio, 1.0 at first.
  float GetPlaySpeedRatio() override {
    rec("GetPlaySpeedRatio");
    return m_speed.load();
  }
  void SetLoopback(bool loop) override { rec(std::string("SetLoopback(") + (loop ? "true" : "false") + ")"); }
  void SetLoopbackWithRange(bool loop, int64_t startMs, int64_t endMs) override {
    rec(std::string("SetLoopbackWithRange(") + (loop ? "true" : "false") + "," + std::to_string(startMs) + "," +
        std::to_string(endMs) + ")");
  }
  void SwitchDefinitionAysnc(IRkMediaAsset* asset, int32_t mode, int64_t opaque) override {
    rec("SwitchDefinitionAysnc(" + assetName(asset) + "," + std::to_string(mode) + "," + std::to_string(opaque) + ")");
  }
  int64_t GetPropertyLong(int32_t id) override {
    rec("GetPropertyLong(" + std::to_string(id) + ")");
    return 100 + id;
  }
  void GetPropertyString(int32_t id, platform::com::BSTR* out) override {
    rec("GetPropertyString(" + std::to_string(id) + ")");
    if (out && !m_shared->propertyText.empty()) *out = platform::com::SysAllocString(m_shared->propertyText.c_str());
  }
  int64_t GetDurationMs() override {
    rec("GetDurationMs");
    return m_shared->durationMs.load();
  }
  int64_t GetCurrentPositionMs() override {
    rec("GetCurrentPositionMs");
    return m_shared->positionMs.load();
  }
  int64_t GetAvailablePlayDurationMs() override {
    rec("GetAvailablePlayDurationMs");
    return m_shared->availablePlayMs.load();
  }
  RkPlayerState GetPlayerState() override {
    rec("GetPlayerState");
    return m_shared->playerState.load();
  }
  int32_t GetVideoWidth() override {
    rec("GetVideoWidth");
    return 320;
  }
  int32_t GetVideoHeight() override {
    rec("GetVideoHeight");
    return 240;
  }
  int32_t GetPlayingClipIndex() override {
    rec("GetPlayingClipIndex");
    return m_shared->playingClipIndex.load();
  }
  void CaptureVideo(int64_t opaque, IRkImage** out) override {
    rec("CaptureVideo(" + std::to_string(opaque) + ")");
    if (out && m_shared->capture) *out = m_shared->capture(opaque);
  }
  int32_t GetPlayerId() override { return -1; }
  IRkPresenter* GetPresenter() override { return m_shared->presenter.load(); }
  void SetLogTag(const char16_t*) override {}
  void KeepListenersAlive(std::shared_ptr<void> owner) override { m_owner = std::move(owner); }

 private:
  ~RecordingAdapter() override {
    if (m_shared->beforeDestroyed) m_shared->beforeDestroyed();
    std::lock_guard lock(m_shared->endLock);
    m_shared->destroyedOn = std::this_thread::get_id();
    m_shared->destroyed.fetch_add(1);
    m_shared->ended.notify_all();
  }
  template <class A, class B>
  static std::string two(A a, B b) {
    return "(" + std::to_string(a) + "," + std::to_string(b) + ")";
  }
  void rec(const std::string& text) {
    m_shared->journal->add("adapter." + text);
    if (m_shared->hook) m_shared->hook(text);
  }

  std::shared_ptr<Shared> m_shared;
  std::atomic<IRkPlayerAdapterListener*> m_listener{nullptr};
  std::atomic<IRkPlayerAdapterVideoFrameListener*> m_video{nullptr};
  std::atomic<IRkPlayerAdapterAudioFrameListener*> m_audio{nullptr};
  std::atomic<float> m_speed{1.0f};
  std::shared_ptr<void> m_owner;
};

class RecordingDownloadProxy final : public RkRoot<IRkPlayerDownloadProxy> {
 public:
  struct Shared {
    std::shared_ptr<PartJournal> journal;
    std::atomic<int> destroyed{0};
    // Handed back (with a reference for the caller) by the create-task calls.
    IRkMediaAsset* replacement = nullptr;
    int32_t trackTaskId = -1;
    bool enabled = false;
    // The library's error text for the play task (null allowed).
    const char16_t* playTaskText = u"";
    std::atomic<bool> inUse{false};
    // What the player installed, for a test that plays the library's part.
    std::atomic<IRkPlayerDownloadProxyInnerListener*> innerListener{nullptr};
  };

  explicit RecordingDownloadProxy(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

  void SetProxyCode(int32_t) override {}
  void SetIsActive(bool) override {}
  void SetProxyServiceType(int32_t) override {}
  void SetSecondaryListener(IRkDownloadProxySecondaryListener*) override {}
  void SetInnerListener(IRkPlayerDownloadProxyInnerListener* listener) override {
    m_shared->innerListener = listener;
    rec("SetInnerListener");
  }
  void SetLogTag(const char16_t* tag) override { rec("SetLogTag(" + narrowText(tag) + ")"); }
  void PauseDownload() override { rec("PauseDownload"); }
  void ResumeDownload() override { rec("ResumeDownload"); }
  bool IsProxyEnabled() override { return m_shared->enabled; }
  void SetOptionalParam(IRkOptionalParam*) override { rec("SetOptionalParam"); }
  void SetProxyPlayState(int32_t state) override { rec("SetProxyPlayState(" + std::to_string(state) + ")"); }
  const char16_t* GetPlayTaskText() override { return m_shared->playTaskText; }
  void CreatePlayTask(IRkMediaAsset* asset, IRkMediaAsset** out) override {
    rec("CreatePlayTask(" + assetName(asset) + ")");
    handBack(out);
  }
  void StopDownload() override { rec("StopDownload"); }
  void CreateSwitchDefinitionTask(IRkMediaAsset* asset, int64_t opaque, IRkMediaAsset** out) override {
    rec("CreateSwitchDefinitionTask(" + assetName(asset) + "," + std::to_string(opaque) + ")");
    handBack(out);
  }
  void FinishSwitchDefinition(int64_t opaque) override {
    rec("FinishSwitchDefinition(" + std::to_string(opaque) + ")");
  }
  int32_t CreateTrackDownloadTask(IRkMediaAsset* asset, IRkMediaAsset** out) override {
    rec("CreateTrackDownloadTask(" + assetName(asset) + ")");
    if (!asset || m_shared->trackTaskId < 1) return -1;
    handBack(out);
    return m_shared->trackTaskId;
  }
  void PauseTrackDownloadTask(int32_t id) override { rec("PauseTrackDownloadTask(" + std::to_string(id) + ")"); }
  void ResumeTrackDownloadTask(int32_t id) override { rec("ResumeTrackDownloadTask(" + std::to_string(id) + ")"); }
  void UpdateMediaAsset(IRkMediaAsset* asset) override { rec("UpdateMediaAsset(" + assetName(asset) + ")"); }
  bool IsProxyInUse() override { return m_shared->inUse.load(); }

 private:
  ~RecordingDownloadProxy() override { m_shared->destroyed.fetch_add(1); }
  void handBack(IRkMediaAsset** out) {
    if (out && m_shared->replacement) {
      m_shared->replacement->AddRef();
      *out = m_shared->replacement;
    }
  }
  void rec(const std::string& text) {
    if (m_shared->journal) m_shared->journal->add("proxy." + text);
  }

  std::shared_ptr<Shared> m_shared;
};

// Keeps every event's map (its own reference) for the test to read.
class EventMapPlugin final : public IRkPlugin {
 public:
  struct Event {
    int32_t id;
    IRkMap* map;
    std::thread::id thread;
  };
  ~EventMapPlugin() {
    for (Event& event : m_events)
      if (event.map) event.map->Release();
  }
  void OnAttach() override {}
  void OnDetach() override {}
  void OnEvent(int32_t eventId, IRkMap* info) override {
    if (info) info->AddRef();
    std::lock_guard lock(m_lock);
    m_events.push_back({eventId, info, std::this_thread::get_id()});
  }
  std::vector<Event> events() {
    std::lock_guard lock(m_lock);
    return m_events;
  }
  std::vector<int32_t> ids() {
    std::vector<int32_t> out;
    for (const Event& event : events()) out.push_back(event.id);
    return out;
  }

 private:
  std::mutex m_lock;
  std::vector<Event> m_events;
};

// Installs the stand-ins for the players it makes; the real parts come back
// when it ends.
class PlayerBench {
 public:
  PlayerBench() {
    proxyShared->journal = adapterShared->journal;
    rkSetPlayerPartCreators(RkPlayerPartCreators{
        [this](std::shared_ptr<pplx::scheduler_interface>, const RkLogContext&) -> IRkPlayerAdapter* {
          auto* adapter = new RecordingAdapter(adapterShared);
          lastAdapter = adapter;
          return adapter;
        },
        [this]() -> IRkPlayerDownloadProxy* { return new RecordingDownloadProxy(proxyShared); },
        // A manual wall clock: each reading is a millisecond later.
        [this]() -> int64_t { return ++wallMs; },
        // Maps that remember their puts, for the event-path tests.
        []() -> IRkMap* { return new RecordingEventMap(); }});
  }
  ~PlayerBench() { rkSetPlayerPartCreators({}); }
  PlayerBench(const PlayerBench&) = delete;
  PlayerBench& operator=(const PlayerBench&) = delete;

  IRkPlayer* create() { return RkPlayerFactory().CreatePlayer(); }
  PartJournal& journal() { return *adapterShared->journal; }
  // The wall time the players' next reading follows.
  int64_t wallNowMs() const { return wallMs.load(); }

  std::shared_ptr<RecordingAdapter::Shared> adapterShared = std::make_shared<RecordingAdapter::Shared>();
  std::shared_ptr<RecordingDownloadProxy::Shared> proxyShared = std::make_shared<RecordingDownloadProxy::Shared>();
  // The last adapter made: valid while its player lives.
  std::atomic<RecordingAdapter*> lastAdapter{nullptr};
  std::atomic<int64_t> wallMs{1700000000000};
};

}  // namespace rk_lorvex::testing
