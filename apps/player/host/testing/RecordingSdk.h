// A recording stand-in for the media SDK's player side, for the player
// host's tests: players, their presenters, the player factory and the SDK's
// set-up object write every call, with its arguments, as one line of a
// shared journal, together with the calling thread. Options are written
// with their type and value ("Option 203 array [101,106,105]"), sources with
// their URL. Assets come from the real asset factory.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/player/host/SdkEntry.h"
#include "media/api/IRkPlayer.h"
#include "media/api/IRkPlayerFactory.h"
#include "media/api/IRkPlayerManager.h"
#include "media/api/IRkPresenter.h"

namespace player_host::testing {

class Journal {
 public:
  struct Entry {
    std::string text;
    std::thread::id thread;
  };
  void add(std::string text);
  std::vector<std::string> lines() const;
  std::vector<Entry> entries() const;
  // The lines that start with `prefix`.
  std::vector<std::string> linesStartingWith(const std::string& prefix) const;
  void clear();
  // Also prints each line as it comes, with "main" or "other" for the
  // thread that wrote it (a test program's standard output).
  void printLines(bool on) { m_print = on; }

 private:
  std::atomic<bool> m_print{false};
  mutable std::mutex m_mutex;
  std::vector<Entry> m_entries;
};

class RecordingPlayer;

class RecordingPresenter : public IRkPresenter {
 public:
  explicit RecordingPresenter(RecordingPlayer& player) : m_player(player) {}
  bool SetMode(int32_t) override { return true; }
  void SetAdapter(int32_t) override {}
  void SetFPS(uint32_t) override {}
  bool StartRenderThread() override;
  bool AddLayer(int32_t) override { return true; }
  void RemoveLayer(int32_t) override {}
  bool ShowLayer(int32_t) override { return true; }
  bool HideLayer(int32_t) override { return true; }
  void Resize() override;
  bool RePaint() override;
  bool SetLayerBlend(int32_t, int32_t) override { return true; }
  bool SetLayerVideoGravity(int32_t, int32_t) override { return true; }
  bool SetLayerDisplayRect(int32_t, const int32_t*) override { return true; }
  bool SetLayerRotation(int32_t, uint32_t) override { return true; }
  bool SetLayerFilterParam0(int32_t, int32_t) override { return true; }
  bool SetLayerFilterParam1(int32_t, int32_t) override { return true; }
  bool SetLayerFilterParam2(int32_t, int32_t) override { return true; }
  bool SetLayerFilterParam3(int32_t, int32_t) override { return true; }
  bool AddLayerFilter(int32_t, int32_t) override { return true; }
  bool RemoveLayerFilter(int32_t, int32_t) override { return false; }
  bool SetLayerFilterParam(int32_t, int32_t, int32_t, int32_t) override { return true; }
  bool UpdateLayerData(int32_t, IRkVideoFrameBuffer*) override { return false; }

 private:
  RecordingPlayer& m_player;
};

// Lines start with "P<n> " (n counts the players the factory made, from 1).
class RecordingPlayer : public IRkPlayer {
 public:
  RecordingPlayer(Journal& journal, int number);

  int32_t AddRef() override { return ++m_refs; }
  int32_t Release() override;
  int32_t refs() const { return m_refs; }

  // What the queries answer.
  std::atomic<int32_t> state{RK_PLAYER_STATE_IDLE};
  std::atomic<int64_t> durationMs{0};
  std::atomic<int64_t> positionMs{0};
  std::atomic<bool> hasPresenter{true};
  std::atomic<int32_t> setDataSourceResult{0};
  // Sees each asset SetDataSource is given (a test may keep a reference).
  std::function<void(IRkMediaAsset*)> dataSourceHook;
  // The duration and position queries throw.
  std::atomic<bool> queriesThrow{false};
  IRkPlayerListener* listener() const { return m_listener; }
  IRkVideoFrameOutListener* videoListener() const { return m_video; }

  void record(const std::string& text);

  void SetPlayerOptionalParam(IRkOptionalParam* param) override;
  IRkPlayerDownloadProxy* GetPlayerDownloadProxy() override { return nullptr; }
  int32_t ReservedQuery() override { return 0; }
  void SetPlayerListener(IRkPlayerListener* listener) override;
  void SetVideoFrameOutListener(IRkVideoFrameOutListener* listener) override;
  void SetAudioFrameOutListener(IRkAudioFrameOutListener* listener) override;
  void SetCaptureVideoListener(IRkCaptureVideoListener* listener) override;
  void SetMediaAssetExpiredListener(IRkMediaAssetExpiredListener*) override {}
  void SetWindow(void* window) override;
  void SetVideoGravity(int32_t gravity) override;
  int32_t SetDataSource(IRkMediaAsset* asset) override;
  void AddSubtitleSource(IRkMediaAsset*) override {}
  void AddAudioTrackSource(IRkMediaAsset*) override {}
  void GetTrackInfo(IRkArray**) override {}
  void SelectTrackAsync(int32_t, int64_t) override {}
  void DeselectTrackAsync(int32_t, int64_t) override {}
  void GetProgramInfo(IRkArray**) override {}
  void SelectProgramAsync(int32_t, int64_t) override {}
  void PrepareAsync() override { record("PrepareAsync"); }
  void Start() override { record("Start"); }
  void Pause() override { record("Pause"); }
  void Stop() override { record("Stop"); }
  void StopAsync() override { record("StopAsync"); }
  void Reset() override { record("Reset"); }
  void ReleasePlayer() override { record("ReleasePlayer"); }
  void SeekToAsync(int64_t positionMs) override;
  void SeekWithModeAsync(int64_t positionMs, int32_t mode) override;
  void SetAudioVolume(float volume) override;
  void SetOutputMute(bool mute) override;
  void SetAudioGainRatio(float) override {}
  void SetAudioNormalizeVolumeParams(const char16_t*) override {}
  void SetPlaySpeedRatio(float ratio) override;
  float GetPlaySpeedRatio() override { return 1.0f; }
  void SetLoopback(bool loop) override;
  void SetLoopbackWithRange(bool, int64_t, int64_t) override {}
  void SwitchDefinitionAysnc(IRkMediaAsset*, int64_t) override {}
  void SwitchDefinitionWithModeAysnc(IRkMediaAsset*, int32_t, int64_t) override {}
  int64_t GetPropertyLong(int32_t) override { return 0; }
  void GetPropertyString(int32_t, platform::com::BSTR*) override {}
  int64_t GetDurationMs() override;
  int64_t GetCurrentPositionMs() override;
  int64_t GetBufferedDurationMs() override { return 0; }
  RkPlayerState GetPlayerState() override { return static_cast<RkPlayerState>(state.load()); }
  int32_t GetVideoWidth() override { return 0; }
  int32_t GetVideoHeight() override { return 0; }
  void CaptureVideo(int64_t) override {}
  IRkPresenter* GetPresenter() override { return hasPresenter ? &m_presenter : nullptr; }
  void PauseDownload() override { record("PauseDownload"); }
  void ResumeDownload() override { record("ResumeDownload"); }

 private:
  Journal& m_journal;
  const std::string m_prefix;
  std::atomic<int32_t> m_refs{1};
  RecordingPresenter m_presenter{*this};
  IRkPlayerListener* m_listener = nullptr;
  IRkVideoFrameOutListener* m_video = nullptr;
};

class RecordingSdk : public IRkPlayerFactory, public IRkPlayerManager {
 public:
  // Becomes the SDK that entry() reaches; one at a time.
  RecordingSdk();
  ~RecordingSdk() override;

  // Getters that reach this object, and the real asset factory.
  SdkEntry entry() const;

  Journal journal;
  // The next CreatePlayer answers null (and uses up no player number).
  std::atomic<bool> failNextCreation{false};
  std::atomic<int32_t> runModeResult{0};
  // The players made so far, in order; each keeps one reference of the
  // SDK's own until this object ends, so a test may look at released ones.
  RecordingPlayer* player(int number) const;
  int playersMade() const;

  IRkPlayer* CreatePlayer() override;

  void InitLorviPlayer(const char16_t* text, int32_t platform) override;
  int32_t SetPlayerRunModeParams(const RkPlayerRunModeParams* params) override;
  const char16_t* GetSDKVersion() override { return u""; }
  const char16_t* GetDownloadProxyVersion() override { return u""; }
  const char16_t* GetBuildVersion() override { return u""; }
  void SetLogCallback(IRkLogCallback* callback) override;
  void SetLogLevel(RkPlayerLogLevel level) override;
  void SetDownloadProxyServiceType(uint32_t serviceType) override;
  void SetUseP2pProxy(bool) override {}
  void SetDownloadProxyConfig(int32_t platform, const char16_t* text1, const char16_t* text2,
                              const char16_t* text3) override;
  void SetUserInfo(const char16_t*, bool) override {}
  void SetAppInfo(const char16_t* appName, const char16_t* version, const char16_t* buildVersion) override;
  void SetExternalNetworkIp(const char16_t*) override {}

 private:
  mutable std::mutex m_mutex;
  std::vector<RecordingPlayer*> m_players;
};

}  // namespace player_host::testing
