// What the player's download-proxy inner listener tells it and asks it. Each
// runs on the API thread, inside the listener's task, so the download figures
// and the player URL need no lock.
#include "media/api/IRkMap.h"
#include "media/api/IRkPlayerAdapter.h"
#include "media/api/RkPlayer.h"

namespace {

// The plug-ins' events of the download reports.
constexpr int32_t kEventDownloadProgress = 200;
constexpr int32_t kEventCdnInfo = 201;
constexpr int32_t kEventDownloadProtocol = 202;

}  // namespace

void RkPlayer::OnDownloadProgressUpdate(int32_t playableMs, int32_t speed, int64_t downloaded, int64_t total,
                                        IRkMap* extra) {
  m_playableDurationMs = playableMs;
  m_downloadedAmount = downloaded;
  m_totalAmount = total;
  DispatchPluginEvent(kEventDownloadProgress, [speed, extra](IRkMap& map) {
    map.SetInt32(u"RkEventInfoKeySpeed", speed);
    map.SetInterface(u"RkEventInfoKeyExtraInfo", extra);
  });
}

void RkPlayer::OnPlayCdnUrlUpdate(const char16_t* cdnUrl) { m_playerUrl = cdnUrl ? cdnUrl : u""; }

void RkPlayer::OnPlayCdnInfoUpdate(const char16_t* cdnUrl, const char16_t* cdnIp, const char16_t* userIp) {
  DispatchPluginEvent(kEventCdnInfo, [cdnUrl, cdnIp, userIp](IRkMap& map) {
    map.SetString(u"RkEventInfoKeyCdnUrl", cdnUrl);
    map.SetString(u"RkEventInfoKeyCdnIp", cdnIp);
    map.SetString(u"RkEventInfoKeyCdnUip", userIp);
  });
}

void RkPlayer::OnDownloadProtocolUpdate(const char16_t* protocol, const char16_t* version) {
  DispatchPluginEvent(kEventDownloadProtocol, [protocol, version](IRkMap& map) {
    map.SetString(u"RkEventInfoKeyProtocol", protocol);
    map.SetString(u"RkEventInfoKeyProtocolVer", version);
  });
}

int64_t RkPlayer::GetBufferedAheadMs() {
  // Asked in this order, one after the other.
  const int64_t availableMs = m_adapter->GetAvailablePlayDurationMs();
  const int64_t positionMs = m_adapter->GetCurrentPositionMs();
  return availableMs > positionMs ? availableMs - positionMs : 0;
}

int32_t RkPlayer::GetCurrentClipIndex() { return m_adapter->GetPlayingClipIndex(); }
