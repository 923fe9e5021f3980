// The loader callbacks' messenger over the RPC client of the process's
// connection: the notices go through the client's one sender, the poll is a
// synchronous call. Before the client exists nothing is sent and every poll
// reads 0.
#pragma once

#include "apps/player/host/LoaderMessenger.h"

namespace player_host {

class RpcLoaderMessenger : public LoaderMessenger {
 public:
  void proxyStart(const std::u16string& mediaId) override;
  void pushStartRequest(const std::u16string& mediaId, int64_t start, int64_t end) override;
  void pushCloseRequest(const std::u16string& mediaId) override;
  // A failed call, a time-out included, answers 0: that the messenger is
  // gone is the keep-alive's to decide, not a slow poll's.
  int32_t pollingData(const std::u16string& mediaId, int64_t offset, int32_t length) override;
};

}  // namespace player_host
