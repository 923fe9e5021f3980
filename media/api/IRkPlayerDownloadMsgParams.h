// The objects that come with the download-proxy infos (1002, 1003, 1005,
// 1006 and 1008) a host receives through IRkPlayerListener::OnInfo. Like
// every message parameter object they are lent for the call: AddRef to keep
// one. A text getter's characters stay valid while the object lives and are
// never null (a missing text reads as "").
#pragma once

#include <cstdint>

#include "media/api/IRkPlayerMsgParams.h"

class IRkMap;

// Info 1002: the CDN URL the download now uses.
class IRkPlayerPlayCdnUrlUpdateMsgParams : public IRkPlayerMsgParams {
 public:
  virtual const char16_t* GetCdnUrl() = 0;
};

// Info 1003: the CDN the download uses, its address and the user's address as the CDN sees it.
class IRkPlayerPlayCdnInfoUpdateMsgParams : public IRkPlayerMsgParams {
 public:
  virtual const char16_t* GetCdnUrl() = 0;
  virtual const char16_t* GetCdnIp() = 0;
  virtual const char16_t* GetCdnUip() = 0;
};

// Info 1005: the download protocol and its version.
class IRkPlayerDownloadProtocolUpdateMsgParams : public IRkPlayerMsgParams {
 public:
  virtual const char16_t* GetProtocol() = 0;
  virtual const char16_t* GetProtocolVersion() = 0;
};

// Info 1006: download progress. The amounts are in the download proxy's own
// unit; only their ratio means something to the player.
class IRkPlayerDownloadProgressUpdateMsgParams : public IRkPlayerMsgParams {
 public:
  virtual int64_t GetPlayableDurationMs() = 0;
  virtual int64_t GetDownloadSpeed() = 0;
  virtual int64_t GetDownloadedAmount() = 0;
  virtual int64_t GetTotalAmount() = 0;
};

// Info 1008: the download has no more data to give.
class IRkPlayerNoMoreDataMsgParams : public IRkPlayerMsgParams {
 public:
  // What the download proxy said about it; may be null. No reference is added.
  virtual IRkMap* GetExtraInfo() = 0;
};
