// The adapter's ear on the process manager for a remote core player: the
// loss of the player host reaches the SDK player's listener at once, on the
// manager's thread, whatever the player's state. The remote core player
// reports the same loss through its broken pipe; the flag, shared with the
// adapter, lets the SDK player hear it once, from whichever comes first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "media/multiprocess/IRkProcessManagerListener.h"

class IRkPlayerAdapterListener;

// The SDK's error for a lost player host.
inline constexpr int32_t kRkHostLostErrorType = 1001;
inline constexpr int32_t kRkHostLostErrorCode = 11090101;

class RkProcessManagerListener final : public IRkProcessManagerListener,
                                       public std::enable_shared_from_this<RkProcessManagerListener> {
 public:
  explicit RkProcessManagerListener(std::shared_ptr<std::atomic<bool>> hostLossReported)
      : m_hostLossReported(std::move(hostLossReported)) {}
  // Not owned; null stops the reports.
  void SetListener(IRkPlayerAdapterListener* listener) { m_listener.store(listener, std::memory_order_release); }
  void OnSubprocessExited() override;

 private:
  std::atomic<IRkPlayerAdapterListener*> m_listener{nullptr};
  const std::shared_ptr<std::atomic<bool>> m_hostLossReported;
};
