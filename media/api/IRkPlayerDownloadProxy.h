// A player's bridge to the outside download-proxy library: it starts the
// library's play tasks for what the player plays and hands back assets whose
// URLs are the library's local proxy URLs. The player owns it; the host
// reaches it through the player without a reference of its own.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkDownloadProxySecondaryListener;
class IRkMediaAsset;
class IRkOptionalParam;
class IRkPlayerDownloadProxyInnerListener;

class IRkPlayerDownloadProxy : public IRkRoot {
 public:
  virtual void SetProxyCode(int32_t code) = 0;
  virtual void SetIsActive(bool active) = 0;
  virtual void SetProxyServiceType(int32_t serviceType) = 0;
  virtual void SetSecondaryListener(IRkDownloadProxySecondaryListener* listener) = 0;
  virtual void SetInnerListener(IRkPlayerDownloadProxyInnerListener* listener) = 0;
  virtual void SetLogTag(const char16_t* tag) = 0;
  virtual void PauseDownload() = 0;
  virtual void ResumeDownload() = 0;
  virtual bool IsProxyEnabled() = 0;
  virtual void SetOptionalParam(IRkOptionalParam* param) = 0;
  virtual void SetProxyPlayState(int32_t state) = 0;
  // Never null.
  virtual const char16_t* GetPlayTaskText() = 0;
  // *out receives an asset with one reference for the caller, or stays as it
  // was when the player is to play its own asset.
  virtual void CreatePlayTask(IRkMediaAsset* asset, IRkMediaAsset** out) = 0;
  virtual void StopDownload() = 0;
  virtual void CreateSwitchDefinitionTask(IRkMediaAsset* asset, int64_t opaque, IRkMediaAsset** out) = 0;
  virtual void FinishSwitchDefinition(int64_t opaque) = 0;
  // The task's play id; below 1 when none was started.
  virtual int32_t CreateTrackDownloadTask(IRkMediaAsset* asset, IRkMediaAsset** out) = 0;
  virtual void PauseTrackDownloadTask(int32_t playId) = 0;
  virtual void ResumeTrackDownloadTask(int32_t playId) = 0;
  virtual void UpdateMediaAsset(IRkMediaAsset* asset) = 0;
  // True while the player's download goes through the bound outside library;
  // unlike IsProxyEnabled, asking binds nothing.
  virtual bool IsProxyInUse() = 0;
};
