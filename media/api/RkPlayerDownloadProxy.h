// A player's bridge to the outside download-proxy library: starts the
// library's play tasks for what the player plays and hands back assets whose
// URLs are the library's local proxy URLs, forwards the play state, and
// pauses, resumes and stops the downloads of its tasks. No lock: the player
// calls it from its serial tasks; the library's callbacks reach only the
// embedded listener.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "media/api/IRkPlayerDownloadProxy.h"
#include "media/api/RkDownloadProxyListenerImpl.h"
#include "media/api/RkRoot.h"

class IRkArray;
class IRkMediaComposition;
class IRkMediaCompositionTrackClip;
class IRkUrlMediaAsset;

namespace rkdlproxy {
class IRkDLProxy;
}

class RkPlayerDownloadProxy final : public RkRoot<IRkPlayerDownloadProxy> {
 public:
  RkPlayerDownloadProxy() = default;

  void SetProxyCode(int32_t code) override;
  void SetIsActive(bool active) override;
  void SetProxyServiceType(int32_t serviceType) override;
  void SetSecondaryListener(IRkDownloadProxySecondaryListener* listener) override;
  void SetInnerListener(IRkPlayerDownloadProxyInnerListener* listener) override;
  void SetLogTag(const char16_t* tag) override;
  void PauseDownload() override;
  void ResumeDownload() override;
  bool IsProxyEnabled() override;
  void SetOptionalParam(IRkOptionalParam* param) override;
  void SetProxyPlayState(int32_t state) override;
  const char16_t* GetPlayTaskText() override;
  void CreatePlayTask(IRkMediaAsset* asset, IRkMediaAsset** out) override;
  void StopDownload() override;
  void CreateSwitchDefinitionTask(IRkMediaAsset* asset, int64_t opaque, IRkMediaAsset** out) override;
  void FinishSwitchDefinition(int64_t opaque) override;
  int32_t CreateTrackDownloadTask(IRkMediaAsset* asset, IRkMediaAsset** out) override;
  void PauseTrackDownloadTask(int32_t playId) override;
  void ResumeTrackDownloadTask(int32_t playId) override;
  void UpdateMediaAsset(IRkMediaAsset* asset) override;
  bool IsProxyInUse() override;

  // The upper-case hexadecimal MD5 of the URL's UTF-8 text; "" for none.
  static std::u16string MakeKeyIdFromUrl(const char16_t* url);

 private:
  ~RkPlayerDownloadProxy() override;

  struct RkSwitchDefinitionTask {
    int32_t playId;
    int64_t opaque;
  };

  bool InitializeProxyIfNeeded();
  void InitializeProxy();
  int32_t StartUrlPlay(IRkUrlMediaAsset* asset);
  // A task for a URL asset or a composition; 0 for other assets.
  int32_t CreateAssetPlayTask(IRkMediaAsset* asset, IRkMediaAsset** out);
  void SetClipInfo(int32_t playId, int32_t clipNo, IRkMediaCompositionTrackClip* clip);
  int32_t CreateUrlMediaAssetPlayTask(IRkUrlMediaAsset* asset, IRkMediaAsset** out);
  int32_t CreateCompositionPlayTask(IRkMediaComposition* composition, IRkMediaAsset** out);
  // The first audio-video track's clips (a new list), or null.
  static IRkArray* GetFirstTrackClips(IRkMediaComposition* composition);
  void GetTrackProxyUrl(int32_t playId, IRkUrlMediaAsset* asset, IRkMediaAsset** out);
  void StopCurrentPlayingTask();
  void PauseDownloadInternal(int32_t playId);
  void ResumeDownloadInternal(int32_t playId);
  void StopDownloadInternal(int32_t playId);
  void DestroyTaskParam(rkdlproxy::IRkDLPlayTaskParam* param);

  int32_t m_serviceType = -1;
  int32_t m_playId = 0;
  int32_t m_initFailCount = 0;
  bool m_useProxy = true;
  std::u16string m_logTag;
  rkdlproxy::IRkDLProxy* m_proxy = nullptr;
  RkDownloadProxyListenerImpl m_playListener;
  std::list<RkSwitchDefinitionTask> m_switchTasks;
  std::list<int32_t> m_trackPlayIds;
};
