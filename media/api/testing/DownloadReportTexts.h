// Texts of what the download reports hand the host, read during its callback,
// so that a test compares them with one line: a message parameter object by
// its type and getters, an information map by the text under "name".
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "media/api/IRkMap.h"
#include "media/api/IRkPlayerDownloadMsgParams.h"
#include "media/api/testing/RecordingHostListeners.h"
#include "media/api/testing/RecordingPlayerParts.h"

namespace rk_lorvex::testing {

// "null" for none, "?" for a map without a name.
inline std::string mapName(IRkMap* map) {
  if (!map) return "null";
  const char16_t* name = nullptr;
  return map->GetString(u"name", &name) == 0 ? narrowText(name) : "?";
}

// "null" for none; "<type> unknown" for an object of another kind.
inline std::string describeDownloadParams(IRkPlayerMsgParams* params) {
  if (!params) return "null";
  const std::string type = std::to_string(params->GetMsgType());
  if (auto* p = dynamic_cast<IRkPlayerDownloadProgressUpdateMsgParams*>(params)) {
    return type + " playable=" + std::to_string(p->GetPlayableDurationMs()) +
           " speed=" + std::to_string(p->GetDownloadSpeed()) +
           " downloaded=" + std::to_string(p->GetDownloadedAmount()) + " total=" + std::to_string(p->GetTotalAmount());
  }
  if (auto* p = dynamic_cast<IRkPlayerPlayCdnUrlUpdateMsgParams*>(params))
    return type + " url=" + narrowText(p->GetCdnUrl());
  if (auto* p = dynamic_cast<IRkPlayerPlayCdnInfoUpdateMsgParams*>(params)) {
    return type + " url=" + narrowText(p->GetCdnUrl()) + " ip=" + narrowText(p->GetCdnIp()) +
           " uip=" + narrowText(p->GetCdnUip());
  }
  if (auto* p = dynamic_cast<IRkPlayerDownloadProtocolUpdateMsgParams*>(params))
    return type + " protocol=" + narrowText(p->GetProtocol()) + " version=" + narrowText(p->GetProtocolVersion());
  if (auto* p = dynamic_cast<IRkPlayerNoMoreDataMsgParams*>(params))
    return type + " info=" + mapName(p->GetExtraInfo());
  return type + " unknown";
}

// A recording host that also keeps the text of each info's parameters, read
// inside the callback (the object is lent for the call only).
class DescribingHost {
 public:
  DescribingHost() {
    host.hook = [this](const RecordingHostListeners::Call& call) {
      if (call.text.rfind("OnInfo", 0) != 0) return;
      const std::string text = describeDownloadParams(static_cast<IRkPlayerMsgParams*>(const_cast<void*>(call.object)));
      std::lock_guard lock(m_lock);
      m_params.push_back(text);
      m_infos.push_back(call.text + " " + text);
    };
  }
  DescribingHost(const DescribingHost&) = delete;
  DescribingHost& operator=(const DescribingHost&) = delete;

  // Complete up to the last callback that returned.
  std::vector<std::string> params() {
    std::lock_guard lock(m_lock);
    return m_params;
  }

  // Each info's callback text, a space and its parameters' text.
  std::vector<std::string> infos() {
    std::lock_guard lock(m_lock);
    return m_infos;
  }

  RecordingHostListeners host;

 private:
  std::mutex m_lock;
  std::vector<std::string> m_params;
  std::vector<std::string> m_infos;
};

}  // namespace rk_lorvex::testing
