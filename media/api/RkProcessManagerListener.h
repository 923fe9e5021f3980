// The adapter's ear on the process manager for a remote core player: the
// loss of the player host reaches the SDK player's listener at once, on the
// manager's thread, whatever the player's state.
#pragma once

#include <atomic>
#include <memory>

#include "media/multiprocess/IRkProcessManagerListener.h"

class IRkPlayerAdapterListener;

class RkProcessManagerListener final : public IRkProcessManagerListener,
                                       public std::enable_shared_from_this<RkProcessManagerListener> {
 public:
  // Not owned; null stops the reports.
  void SetListener(IRkPlayerAdapterListener* listener) { m_listener.store(listener, std::memory_order_release); }
  void OnSubprocessExited() override;

 private:
  std::atomic<IRkPlayerAdapterListener*> m_listener{nullptr};
};
