// Receives the download-proxy library's per-play callbacks for one player and
// forwards them to the player's inner listener. It owns neither listener;
// callbacks that come before the player set its listener are dropped.
#pragma once

#include <atomic>

#include "media/api/IRkDLProxyFactory.h"

class IRkDownloadProxySecondaryListener;
class IRkPlayerDownloadProxyInnerListener;

class RkDownloadProxyListenerImpl final : public rkdlproxy::IRkPlayListener {
 public:
  RkDownloadProxyListenerImpl() = default;
  ~RkDownloadProxyListenerImpl() = default;

  void OnDownloadProgressUpdate(int32_t playableMs, int32_t speed, int64_t downloaded, int64_t total,
                                void* extra) override;
  void OnDownloadFinish() override;
  void OnProxyNotice(int32_t first, int32_t second, void* extra) override;
  void OnPlayNotice(int32_t first, int32_t second, int32_t third, int32_t fourth) override;
  void OnNoMoreData(int32_t kind, rkdlproxy::IRkDLMap* info) override;
  void OnPlayCdnUrlUpdate(const char16_t* cdnUrl) override;
  void OnPlayCdnInfoUpdate(const char16_t* cdnUrl, const char16_t* cdnIp, const char16_t* userIp,
                           const char16_t* extra) override;
  void OnMediaAssetExpired(rkdlproxy::IRkDLMap* info) override;
  void OnDownloadStatusUpdate(int32_t status) override;
  void OnDownloadProtocolUpdate(const char16_t* protocol, const char16_t* version) override;
  int64_t GetPlayerBufferLength() override;
  int64_t GetCurrentPositionMs() override;
  int32_t GetCurrentClipIndex() override;
  int64_t OnSecondaryRequest() override;
  const char16_t* GetPlayText(int32_t what) override;
  const char16_t* GetPlayTextEx(int32_t what, int32_t which) override;

  // Set by the player download proxy; read on the library's threads.
  std::atomic<IRkDownloadProxySecondaryListener*> secondaryListener{nullptr};
  std::atomic<IRkPlayerDownloadProxyInnerListener*> innerListener{nullptr};
};
