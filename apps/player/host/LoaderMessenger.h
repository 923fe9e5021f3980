// What the download-proxy loader callback asks of the messenger: three
// notices, sent without waiting, and the one synchronous question of how
// much of the file is downloaded.
#pragma once

#include <cstdint>
#include <string>

namespace player_host {

class LoaderMessenger {
 public:
  virtual ~LoaderMessenger() = default;
  // "ipc_ProxyStart" (media id).
  virtual void proxyStart(const std::u16string& mediaId) = 0;
  // "ipc_PushStartRequestMsg" (media id, start, end).
  virtual void pushStartRequest(const std::u16string& mediaId, int64_t start, int64_t end) = 0;
  // "ipc_PushCloseRequestMsg" (media id).
  virtual void pushCloseRequest(const std::u16string& mediaId) = 0;
  // "ipc_PollingData" (media id, offset, length): the number of bytes of the
  // file present, as the messenger answers it; 0 when the call fails.
  virtual int32_t pollingData(const std::u16string& mediaId, int64_t offset, int32_t length) = 0;
};

}  // namespace player_host
