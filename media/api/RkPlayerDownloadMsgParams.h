// The message parameter objects of the download-proxy infos: each keeps its
// own copy of the report's values, so the host may read them after the
// library's call returned.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "media/api/IRkMap.h"
#include "media/api/IRkPlayerDownloadMsgParams.h"
#include "media/api/RkRoot.h"

// Carries one changed CDN URL. The string is moved in, so the object does not depend on the
// report's own buffer.
class RkPlayerPlayCdnUrlUpdateMsgParams final : public RkRoot<IRkPlayerPlayCdnUrlUpdateMsgParams> {
 public:
  explicit RkPlayerPlayCdnUrlUpdateMsgParams(std::u16string cdnUrl) : m_cdnUrl(std::move(cdnUrl)) {}
  // The number tells a host which parameter interface it was handed; each class in this header
  // returns a different one.
  int32_t GetMsgType() override { return 1002; }
  const char16_t* GetCdnUrl() override { return m_cdnUrl.c_str(); }

 private:
  // Constant for the object's life, so a pointer from GetCdnUrl stays valid for as long as a
  // reference is held, and no longer.
  const std::u16string m_cdnUrl;
};

// Like the URL update, but with three strings; all three come from one report and cannot change
// separately afterwards.
class RkPlayerPlayCdnInfoUpdateMsgParams final : public RkRoot<IRkPlayerPlayCdnInfoUpdateMsgParams> {
 public:
  RkPlayerPlayCdnInfoUpdateMsgParams(std::u16string cdnUrl, std::u16string cdnIp, std::u16string cdnUip)
      : m_cdnUrl(std::move(cdnUrl)), m_cdnIp(std::move(cdnIp)), m_cdnUip(std::move(cdnUip)) {}
  int32_t GetMsgType() override { return 1003; }
  const char16_t* GetCdnUrl() override { return m_cdnUrl.c_str(); }
  const char16_t* GetCdnIp() override { return m_cdnIp.c_str(); }
  const char16_t* GetCdnUip() override { return m_cdnUip.c_str(); }

 private:
  const std::u16string m_cdnUrl;
  const std::u16string m_cdnIp;
  const std::u16string m_cdnUip;
};

// Both strings are fixed at construction, so protocol and version match each other.
class RkPlayerDownloadProtocolUpdateMsgParams final : public RkRoot<IRkPlayerDownloadProtocolUpdateMsgParams> {
 public:
  RkPlayerDownloadProtocolUpdateMsgParams(std::u16string protocol, std::u16string version)
      : m_protocol(std::move(protocol)), m_version(std::move(version)) {}
  int32_t GetMsgType() override { return 1005; }
  const char16_t* GetProtocol() override { return m_protocol.c_str(); }
  const char16_t* GetProtocolVersion() override { return m_version.c_str(); }

 private:
  const std::u16string m_protocol;
  const std::u16string m_version;
};

// A snapshot of one progress report: the values do not move on with the download, and a newer
// report needs a new object.
class RkPlayerDownloadProgressUpdateMsgParams final : public RkRoot<IRkPlayerDownloadProgressUpdateMsgParams> {
 public:
  RkPlayerDownloadProgressUpdateMsgParams(int64_t playableMs, int64_t speed, int64_t downloaded, int64_t total)
      : m_playableMs(playableMs), m_speed(speed), m_downloaded(downloaded), m_total(total) {}
  int32_t GetMsgType() override { return 1006; }
  int64_t GetPlayableDurationMs() override { return m_playableMs; }
  int64_t GetDownloadSpeed() override { return m_speed; }
  int64_t GetDownloadedAmount() override { return m_downloaded; }
  int64_t GetTotalAmount() override { return m_total; }

 private:
  const int64_t m_playableMs;
  const int64_t m_speed;
  const int64_t m_downloaded;
  const int64_t m_total;
};

// Holds a counted reference to the map instead of copying it, so the map's contents are shared
// with whoever else holds it.
class RkPlayerNoMoreDataMsgParams final : public RkRoot<IRkPlayerNoMoreDataMsgParams> {
 public:
  // Takes its own reference on `info` (may be null).
  explicit RkPlayerNoMoreDataMsgParams(IRkMap* info) : m_info(info) {
    if (m_info) m_info->AddRef();
  }
  int32_t GetMsgType() override { return 1008; }
  // Returns the pointer without adding a reference: it may be null, and a caller that keeps it
  // past this object's life must call AddRef itself.
  IRkMap* GetExtraInfo() override { return m_info; }

 private:
  // Private, so outside code cannot delete the object through this class or put it on the stack;
  // it ends through its reference count, and the map's reference goes with it.
  ~RkPlayerNoMoreDataMsgParams() override {
    if (m_info) m_info->Release();
  }

  IRkMap* const m_info;
};
