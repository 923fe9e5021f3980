// The player's listener for what the download-proxy library reports about the
// player's play task. Each event takes its own reference on the maps it is
// given and hands the event to the player's scheduler; the two position
// questions wait, with a time limit, for the player's answer.
#pragma once

#include <cstdint>

class IRkMap;

class IRkPlayerDownloadProxyInnerListener {
 public:
  virtual ~IRkPlayerDownloadProxyInnerListener() = default;
  virtual void OnDownloadProgressUpdate(int32_t playableMs, int32_t speed, int64_t downloaded, int64_t total,
                                        IRkMap* extra) = 0;
  virtual void OnDownloadFinish() = 0;
  virtual void OnProxyNotice(int32_t first, int32_t second, void* extra) = 0;
  // Kind 1 to 5, or 0 for a kind the player does not know.
  virtual void OnNoMoreData(int32_t kind, IRkMap* info) = 0;
  virtual void OnPlayCdnUrlUpdate(const char16_t* cdnUrl) = 0;
  virtual void OnPlayCdnInfoUpdate(const char16_t* cdnUrl, const char16_t* cdnIp, const char16_t* userIp,
                                   const char16_t* extra) = 0;
  virtual void OnMediaAssetExpired(IRkMap* info) = 0;
  virtual void OnDownloadStatusUpdate(int32_t status) = 0;
  virtual void OnDownloadProtocolUpdate(const char16_t* protocol, const char16_t* version) = 0;
  virtual int64_t GetPlayerBufferLength() = 0;
  virtual int64_t GetCurrentPositionMs() = 0;
  virtual int32_t GetCurrentClipIndex() = 0;
};
